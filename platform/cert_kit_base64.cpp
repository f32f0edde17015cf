// Base64 in the kit's line layout: 64 characters per line, every line (the
// last one too) ending with CR LF.
#include <openssl/evp.h>

#include "cert_kit.h"

namespace {

constexpr unsigned int kBytesPerLine = 48;  // 48 bytes give 64 characters

unsigned long encodedLength(unsigned int in_len) {
  unsigned long lines = (in_len + kBytesPerLine - 1) / kBytesPerLine;
  return 4ul * ((in_len + 2ul) / 3) + 2 * lines;
}

}  // namespace

int C_EncodeBase64(unsigned char* out, unsigned int* out_len, const unsigned char* in,
                   unsigned int in_len) {
  if (in == nullptr || out_len == nullptr) return CERTKIT_E_ARGUMENT;
  unsigned long needed = encodedLength(in_len);
  if (needed > 0xFFFFFFFEul) return CERTKIT_E_ARGUMENT;
  if (out == nullptr) {
    *out_len = static_cast<unsigned int>(needed);
    return 0;
  }
  if (*out_len < needed) return CERTKIT_E_ARGUMENT;
  unsigned char* pos = out;
  for (unsigned int done = 0; done < in_len; done += kBytesPerLine) {
    unsigned int chunk = in_len - done < kBytesPerLine ? in_len - done : kBytesPerLine;
    pos += EVP_EncodeBlock(pos, in + done, static_cast<int>(chunk));
    *pos++ = '\r';
    *pos++ = '\n';
  }
  *pos = '\0';
  *out_len = static_cast<unsigned int>(needed);
  return 0;
}
