// The kit's allocator: plain malloc/free, so blocks it hands out can be
// released with free by their receivers; and the wipe of secrets before
// their memory is freed.
#include <openssl/crypto.h>

#include <cstdlib>

#include "cert_kit.h"

void* T_malloc(unsigned int size) { return std::malloc(size == 0 ? 1 : size); }

void T_free(void* block) { std::free(block); }

void T_wipe(void* block, unsigned int len) {
  if (block != nullptr) OPENSSL_cleanse(block, len);
}
