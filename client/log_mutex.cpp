// The scope guard of the log mutex. The mutex is re-entrant, so a thread that
// holds it (the log preparation) may write entries that take it again.
#include <xercesc/util/PlatformUtils.hpp>

#include "log.h"

using xercesc::XMLPlatformUtils;

// A lock that fails (the platform reports it by an exception) leaves the
// guard holding nothing: the entry is still written, and no exception leaves
// the logging functions. A NULL handle means there is no mutex to take.
TARVCPP_MUTEX::TARVCPP_MUTEX(void* handle) : mutex(handle) {
  if (mutex == nullptr) return;
  try {
    XMLPlatformUtils::lockMutex(mutex);
  } catch (...) {
    mutex = nullptr;
  }
}

TARVCPP_MUTEX::~TARVCPP_MUTEX() {
  if (mutex == nullptr) return;
  try {
    XMLPlatformUtils::unlockMutex(mutex);
  } catch (...) {
  }
}
