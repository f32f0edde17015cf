// OpenSSL's lock callbacks over the mutex array. OpenSSL 3 never calls them,
// so they are exercised directly; the start-up has already set them up.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cerrno>

#include "openssl_locks.h"

namespace {

// True when the mutex of index is held (by anyone, this thread included).
bool held(int index) {
  const int result = pthread_mutex_trylock(&lock_cs[index]);
  if (result == 0) pthread_mutex_unlock(&lock_cs[index]);
  return result == EBUSY;
}

TEST(OpenSslLocks, StartupInstallsCallbacksOverOneMutexPerIndex) {
  ASSERT_NE(lock_cs, nullptr);
  EXPECT_GE(tarv_openssl_lock_count(), 33);
  EXPECT_GE(tarv_openssl_lock_count(), CRYPTO_num_locks());
  EXPECT_EQ(tarv_openssl_installed_locking_callback(), &pthreads_locking_callback);
  EXPECT_EQ(tarv_openssl_installed_id_callback(), &pthreads_thread_id);
  for (int i = 0; i < tarv_openssl_lock_count(); i++) EXPECT_FALSE(held(i)) << i;
}

// Bit 1 locks whatever the read and write bits say; its absence unlocks.
TEST(OpenSslLocks, ModeBitOneLocksAndItsAbsenceUnlocks) {
  ASSERT_NE(lock_cs, nullptr);
  const int lock_modes[] = {CRYPTO_LOCK, CRYPTO_LOCK | CRYPTO_READ, CRYPTO_LOCK | CRYPTO_WRITE};
  const int unlock_modes[] = {CRYPTO_UNLOCK, CRYPTO_UNLOCK | CRYPTO_READ,
                              CRYPTO_UNLOCK | CRYPTO_WRITE, CRYPTO_READ, CRYPTO_WRITE, 0};
  for (int lock_mode : lock_modes) {
    for (int unlock_mode : unlock_modes) {
      pthreads_locking_callback(lock_mode, 5, __FILE__, __LINE__);
      EXPECT_TRUE(held(5)) << "mode " << lock_mode;
      pthreads_locking_callback(unlock_mode, 5, __FILE__, __LINE__);
      EXPECT_FALSE(held(5)) << "mode " << unlock_mode;
    }
  }
}

TEST(OpenSslLocks, EveryIndexHasItsOwnMutex) {
  ASSERT_NE(lock_cs, nullptr);
  const int count = tarv_openssl_lock_count();
  for (int locked = 0; locked < count; locked++) {
    pthreads_locking_callback(CRYPTO_LOCK | CRYPTO_WRITE, locked, __FILE__, __LINE__);
    for (int other = 0; other < count; other++)
      EXPECT_EQ(held(other), other == locked) << "locked " << locked << ", tried " << other;
    pthreads_locking_callback(CRYPTO_UNLOCK | CRYPTO_WRITE, locked, __FILE__, __LINE__);
  }
}

TEST(OpenSslLocks, IndexOutsideTheArrayIsIgnored) {
  ASSERT_NE(lock_cs, nullptr);
  pthreads_locking_callback(CRYPTO_LOCK, -1, __FILE__, __LINE__);
  pthreads_locking_callback(CRYPTO_LOCK, tarv_openssl_lock_count(), __FILE__, __LINE__);
  for (int i = 0; i < tarv_openssl_lock_count(); i++) EXPECT_FALSE(held(i)) << i;
}

// The tear-down removes the locking callback and the array but keeps the
// thread-id callback; setting up again restores both.
TEST(OpenSslLocks, CleanupRemovesTheLockingCallbackOnly) {
  tarv_openssl_cleanup();
  EXPECT_EQ(tarv_openssl_installed_locking_callback(), nullptr);
  EXPECT_EQ(tarv_openssl_installed_id_callback(), &pthreads_thread_id);
  EXPECT_EQ(lock_cs, nullptr);
  pthreads_locking_callback(CRYPTO_LOCK, 0, __FILE__, __LINE__);  // no array: nothing to do
  tarv_openssl_cleanup();                                          // a second clean-up is harmless

  tarv_openssl_init();
  ASSERT_NE(lock_cs, nullptr);
  EXPECT_EQ(tarv_openssl_installed_locking_callback(), &pthreads_locking_callback);
  pthreads_locking_callback(CRYPTO_LOCK, 0, __FILE__, __LINE__);
  EXPECT_TRUE(held(0));
  pthreads_locking_callback(CRYPTO_UNLOCK, 0, __FILE__, __LINE__);
}

TEST(OpenSslLocks, ThreadIdIsPthreadSelf) {
  EXPECT_EQ(pthreads_thread_id(), static_cast<unsigned long>(pthread_self()));
}

}  // namespace
