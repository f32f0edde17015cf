// Thread-safety callbacks for OpenSSL: one mutex per OpenSSL lock index.
//
// OpenSSL 3 locks internally and never calls these callbacks (its callback
// setters are no-ops), but they are still installed and removed as for the
// OpenSSL versions that do call them.
#ifndef TARV_OPENSSL_LOCKS_H
#define TARV_OPENSSL_LOCKS_H

#include <pthread.h>

typedef void (*TarvLockingCallback)(int mode, int type, const char* file, int line);
typedef unsigned long (*TarvThreadIdCallback)();

// One exclusive mutex per lock index; NULL when not set up.
extern pthread_mutex_t* lock_cs;

// The number of lock indices lock_cs covers: what OpenSSL reports, but never
// fewer than the 33 indices of the OpenSSL versions that call the callbacks
// (OpenSSL 3 reports 1).
int tarv_openssl_lock_count();

void tarv_openssl_init();
void tarv_openssl_cleanup();
void pthreads_locking_callback(int mode, int type, const char* file, int line);
unsigned long pthreads_thread_id();

// The callbacks this library last installed in OpenSSL (NULL for none).
// OpenSSL 3 cannot report its callbacks, so they are recorded here.
TarvLockingCallback tarv_openssl_installed_locking_callback();
TarvThreadIdCallback tarv_openssl_installed_id_callback();

#endif
