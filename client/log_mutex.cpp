// The scope guard of the log mutex. The mutex is re-entrant, so a thread that
// holds it (the log preparation) may write entries that take it again.
#include <xercesc/util/PlatformUtils.hpp>

#include "log.h"

using xercesc::XMLPlatformUtils;

namespace {

// The guards through which this thread holds the log mutex: the outermost,
// and how many there are.
thread_local TARVCPP_MUTEX* tOuterGuard = nullptr;
thread_local int tGuards = 0;

}  // namespace

// A lock that fails (the platform reports it by an exception) leaves the
// guard holding nothing: the entry is still written, and no exception leaves
// the logging functions. A NULL handle means there is no mutex to take.
TARVCPP_MUTEX::TARVCPP_MUTEX(void* handle) : mutex(handle) {
  if (mutex == nullptr) return;
  try {
    XMLPlatformUtils::lockMutex(mutex);
  } catch (...) {
    mutex = nullptr;
    return;
  }
  if (tGuards++ == 0) tOuterGuard = this;
}

TARVCPP_MUTEX::~TARVCPP_MUTEX() {
  if (mutex == nullptr) return;
  if (--tGuards == 0) tOuterGuard = nullptr;
  try {
    XMLPlatformUtils::unlockMutex(mutex);
  } catch (...) {
  }
}

TarvLogMutexPause::TarvLogMutexPause() {
  if (tGuards != 1 || tOuterGuard == nullptr) return;
  try {
    XMLPlatformUtils::unlockMutex(tOuterGuard->mutex);
    released = tOuterGuard->mutex;
  } catch (...) {
  }
}

// Should the mutex not be had again, the guard no longer holds it and
// releases nothing at its end.
TarvLogMutexPause::~TarvLogMutexPause() {
  if (released == nullptr) return;
  try {
    XMLPlatformUtils::lockMutex(released);
  } catch (...) {
    tOuterGuard->mutex = nullptr;
    tOuterGuard = nullptr;
    tGuards = 0;
  }
}
