#include <gtest/gtest.h>

#include "wssecurity.h"

TEST(Skeleton, SignerReportsItsVersion) { EXPECT_STREQ(getVersion(), "1.0.0"); }
