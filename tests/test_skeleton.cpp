#include <gtest/gtest.h>

#include "wssecurity.h"

// The public header publishes only what callers may use: the library's own
// diagnostic and transport keys stay internal.
#if defined(TARV_C_PROXY_TYPE) || defined(TARV_C_CURL_VERBOSE) || defined(TARV_C_NO_SSL_VERIFY) || \
    defined(TARV_C_LOG_SIGNED_DATA)
#error "an internal configuration key is in the public header"
#endif

TEST(Skeleton, SignerReportsItsVersion) { EXPECT_STREQ(getVersion(), "1.0.0"); }
