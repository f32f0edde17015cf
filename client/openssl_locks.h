// Thread-safety callbacks for OpenSSL: one mutex per OpenSSL lock index.
#ifndef TARV_OPENSSL_LOCKS_H
#define TARV_OPENSSL_LOCKS_H

void tarv_openssl_init();
void tarv_openssl_cleanup();
void pthreads_locking_callback(int mode, int type, const char* file, int line);
unsigned long pthreads_thread_id();

#endif
