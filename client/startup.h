// Process-wide resources set up when the library is loaded and released when
// it is unloaded. Nothing is reported at load time: every transaction checks
// these globals first (check_global_inits).
#ifndef TARV_STARTUP_H
#define TARV_STARTUP_H

#include <curl/curl.h>

// The log mutex: a handle made by xercesc::XMLPlatformUtils::makeMutex, NULL
// when none could be made. Lock it with XMLPlatformUtils::lockMutex and
// unlockMutex. It is re-entrant: the Xerces-C 3.2 build we use (Debian's, with
// the standard-library mutex manager) backs every such handle with a
// recursive mutex, so the thread that holds it may lock it again; a test of the
// start-up checks this, so a Xerces-C whose mutexes stop being re-entrant is
// caught there. Closed at unload, after which it is NULL again.
extern void* gTarvLogMutex;
// The result of curl_global_init at load; CURLE_OK on success.
extern CURLcode gGlobalInitResult;

// Its one instance, gTarvBeginEnd, performs the start-up when the library is
// loaded and the tear-down when it is unloaded.
class TARVCPP_BEGIN_END {
 public:
  TARVCPP_BEGIN_END();
  ~TARVCPP_BEGIN_END();
  TARVCPP_BEGIN_END(const TARVCPP_BEGIN_END&) = delete;
  TARVCPP_BEGIN_END& operator=(const TARVCPP_BEGIN_END&) = delete;
};

// The thread id every log entry prints.
unsigned long tarv_get_thread_id();

#endif
