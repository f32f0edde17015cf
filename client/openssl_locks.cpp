// OpenSSL's locking and thread-id callbacks over an array of POSIX mutexes.
#include "openssl_locks.h"

#include <openssl/crypto.h>

#include <algorithm>

pthread_mutex_t* lock_cs = nullptr;

namespace {

// Lock indices of the OpenSSL versions that use locking callbacks.
constexpr int kMinimumLockCount = 33;

TarvLockingCallback gInstalledLockingCallback = nullptr;
TarvThreadIdCallback gInstalledIdCallback = nullptr;

// The array is sized once and freed with that same size.
int gLockCount = 0;

}  // namespace

int tarv_openssl_lock_count() { return std::max(static_cast<int>(CRYPTO_num_locks()), kMinimumLockCount); }

void tarv_openssl_init() {
  if (lock_cs != nullptr) return;  // already set up
  const int count = tarv_openssl_lock_count();
  lock_cs = static_cast<pthread_mutex_t*>(
      CRYPTO_malloc(static_cast<size_t>(count) * sizeof(pthread_mutex_t), "openssl", 289));
  // Without the array there is nothing to lock: install no callback at all.
  if (lock_cs == nullptr) return;
  gLockCount = count;
  for (int i = 0; i < count; i++) pthread_mutex_init(&lock_cs[i], nullptr);
  CRYPTO_set_id_callback(pthreads_thread_id);
  gInstalledIdCallback = pthreads_thread_id;
  CRYPTO_set_locking_callback(pthreads_locking_callback);
  gInstalledLockingCallback = pthreads_locking_callback;
}

// The thread-id callback stays installed.
void tarv_openssl_cleanup() {
  CRYPTO_set_locking_callback(nullptr);
  gInstalledLockingCallback = nullptr;
  if (lock_cs == nullptr) return;
  for (int i = 0; i < gLockCount; i++) pthread_mutex_destroy(&lock_cs[i]);
  CRYPTO_free(lock_cs, "openssl", 289);
  lock_cs = nullptr;
  gLockCount = 0;
}

// Read and write locks are not told apart: every index is one exclusive mutex.
void pthreads_locking_callback(int mode, int type, const char*, int) {
  if (lock_cs == nullptr || type < 0 || type >= gLockCount) return;
  if (mode & CRYPTO_LOCK)
    pthread_mutex_lock(&lock_cs[type]);
  else
    pthread_mutex_unlock(&lock_cs[type]);
}

unsigned long pthreads_thread_id() { return static_cast<unsigned long>(pthread_self()); }

TarvLockingCallback tarv_openssl_installed_locking_callback() { return gInstalledLockingCallback; }
TarvThreadIdCallback tarv_openssl_installed_id_callback() { return gInstalledIdCallback; }
