// Signatures on many threads at once: each signature initialises and
// terminates the XML platform through the kit's parser plug-in, and the
// process-wide counts must stay consistent. Every output must verify.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <xsec/utils/XSECPlatformUtils.hpp>

#include "signer_test_support.h"

using namespace signertest;

namespace {

constexpr int THREADS = 8;
constexpr int SIGNATURES_PER_THREAD = 50;

TEST(SignerConcurrency, EightThreadsSignFiftyEnvelopesEachAndAllVerify) {
  // Each thread signs its own envelope; signatures are deterministic, so all
  // fifty outputs of a thread must be the same text, and that text verifies.
  std::vector<std::vector<Signed>> results(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t, &results] {
      std::string document = envelope("<p>thread " + std::to_string(t) + "</p>");
      const char* key = t % 2 == 0 ? "modern.p12" : "legacy.p12";
      for (int i = 0; i < SIGNATURES_PER_THREAD; ++i) results[t].push_back(sign(document, key));
    });
  }
  for (std::thread& thread : threads) thread.join();
  // XML-Security-C was initialised once, by the first signature, and kept.
  EXPECT_EQ(1, XSECPlatformUtils::initCount);

  for (int t = 0; t < THREADS; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    ASSERT_EQ(static_cast<size_t>(SIGNATURES_PER_THREAD), results[t].size());
    const Signed& first = results[t][0];
    ASSERT_EQ(0, first.rc);
    for (const Signed& result : results[t]) {
      ASSERT_EQ(0, result.rc);
      ASSERT_EQ(first.text, result.text);
    }
    EXPECT_TRUE(parse_strictly(first.text));
    EXPECT_TRUE(verifies(first.text));
  }
}

// Tearing the signer down (as the library does at unload) terminates
// XML-Security-C, which signatures keep initialised; a signature after a new
// start-up initialises it again.
TEST(SignerConcurrency, TearDownReleasesXmlSecurityAndTheNextSignatureWorks) {
  const std::string document = envelope("<p>tear-down</p>");
  ASSERT_EQ(0, sign(document, "modern.p12").rc);
  ASSERT_EQ(1, XSECPlatformUtils::initCount);
  wssecurityInit();  // balanced by the tear-down below
  wssecurityFini();
  EXPECT_EQ(0, XSECPlatformUtils::initCount);
  const Signed again = sign(document, "modern.p12");
  ASSERT_EQ(0, again.rc);
  EXPECT_TRUE(verifies(again.text));
  EXPECT_EQ(1, XSECPlatformUtils::initCount);
}

}  // namespace
