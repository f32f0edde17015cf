// Process-wide resources set up when the library is loaded and released when
// it is unloaded. Nothing is reported at load time: every transaction checks
// these globals first.
#ifndef TARV_STARTUP_H
#define TARV_STARTUP_H

#include <curl/curl.h>

extern void* gTarvLogMutex;           // re-entrant log mutex; NULL when it could not be made
extern CURLcode gGlobalInitResult;    // result of curl_global_init

class TARVCPP_BEGIN_END {
 public:
  TARVCPP_BEGIN_END();
  ~TARVCPP_BEGIN_END();
};

// The thread id every log entry prints.
unsigned long tarv_get_thread_id();

#endif
