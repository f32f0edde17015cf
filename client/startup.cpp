// Start-up and tear-down of the process-wide resources. Every step runs
// whatever the outcome of the others, and nothing may escape: a library
// whose start-up failed must still load, and its transactions then report
// which resource is missing.
#include "startup.h"

#include <xalanc/XPath/XPathEvaluator.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "openssl_locks.h"
#include "wssecurity.h"
#include "xml_helpers.h"

using xalanc::XPathEvaluator;
using xercesc::XMLPlatformUtils;

void* gTarvLogMutex = nullptr;
// Until the start-up has run libcurl counts as not initialised.
CURLcode gGlobalInitResult = CURLE_FAILED_INIT;

namespace {

// What the start-up achieved, so the tear-down undoes only that (the public
// globals above are what transactions read; these are ours alone).
bool gXPathReady = false;
bool gCurlReady = false;

// Every Xerces-C call below needs an initialised platform; when the signer's
// initialisation failed the mutex, the XPath evaluator and the DOM
// implementation are left missing instead of crashing the load.
bool xerces_platform_ready() { return XMLPlatformUtils::fgMemoryManager != nullptr; }

template <typename Step>
void run_step(Step step) noexcept {
  try {
    step();
  } catch (...) {
    // Left as failed: the globals tell the transactions.
  }
}

}  // namespace

TARVCPP_BEGIN_END::TARVCPP_BEGIN_END() {
  run_step([] { wssecurityInit(); });
  run_step([] {
    if (xerces_platform_ready()) {
      XPathEvaluator::initialize();
      gXPathReady = true;
    }
  });
  run_step([] {
    if (xerces_platform_ready()) gTarvLogMutex = XMLPlatformUtils::makeMutex();
  });
  run_step([] {
    gGlobalInitResult = curl_global_init(CURL_GLOBAL_ALL);
    gCurlReady = gGlobalInitResult == CURLE_OK;
  });
  run_step([] { tarv_openssl_init(); });
  // Stores the implementation in gpTarvDOMImplementation.
  run_step([] {
    if (xerces_platform_ready()) tarv_get_dom_implementation();
  });
}

// The reverse of the first five steps; the DOM implementation belongs to
// Xerces-C and is not released.
TARVCPP_BEGIN_END::~TARVCPP_BEGIN_END() {
  run_step([] { tarv_openssl_cleanup(); });
  run_step([] {
    if (gCurlReady) curl_global_cleanup();
    gCurlReady = false;
  });
  run_step([] {
    // Reset so nothing can lock a closed mutex after the unload.
    void* mutex = gTarvLogMutex;
    gTarvLogMutex = nullptr;
    if (mutex != nullptr && xerces_platform_ready()) XMLPlatformUtils::closeMutex(mutex);
  });
  run_step([] {
    if (gXPathReady) XPathEvaluator::terminate();
    gXPathReady = false;
  });
  run_step([] { wssecurityFini(); });
}

// The safe-fields table (gSafeFields, priority 150) is constructed before this
// object and destroyed after it; it needs only the map functions, and this
// object does not use it. Lower priorities are constructed first and destroyed
// last, so the two priorities must stay in this order.
__attribute__((init_priority(200))) TARVCPP_BEGIN_END gTarvBeginEnd;

unsigned long tarv_get_thread_id() { return pthreads_thread_id(); }
