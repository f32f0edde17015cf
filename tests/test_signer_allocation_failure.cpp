// The signer under allocation failure: every C++ allocation of a signature
// is made to fail in turn (fail the nth, for every n until the signature no
// longer reaches it). Each failure must give a code, release every block and
// descriptor the signature took, and leave the process able to sign again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <openssl/err.h>

#include "allocation_failure.h"
#include "signer_test_support.h"
#include "wssecurity_internal.h"
#include "xml_parser_plugin.h"

using namespace signertest;

namespace {

// Standard error sent to /dev/null for the life of the object: a sweep
// writes thousands of diagnostic lines.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDERR_FILENO);
    close(null);
  }
  ~QuietStderr() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

const std::string kEnvelope = envelope(SAMPLE_BODY);
const std::string kKeyFile = keyFile("modern.p12");

// A signature of the sample envelope, without any failure.
Signed clean_signature() { return sign(kEnvelope); }

}  // namespace

// The parser plug-in's set-up raises the process-wide counts of Xerces-C and
// XML-Security-C. When an allocation inside it fails, it reports the failure
// and leaves both counts and the libraries' state as they were, so the next
// signature in the process works.
TEST(SignerAllocationFailure, AFailedPlugInSetUpLeavesTheProcessAsItFoundIt) {
  const Signed reference = clean_signature();
  ASSERT_EQ(0, reference.rc);
  long failures = 0;
  for (long n = 1;; ++n) {
    const R_XMLP_FUNCS* functions = nullptr;
    allocfail::Armed armed(n);
    int rc = R_XMLP_InitApacheDOM(&functions);
    bool reached = armed.reached();
    if (rc == 0) R_XMLP_TerminateApacheDOM();
    if (!reached) {
      ASSERT_EQ(0, rc);
      break;
    }
    ++failures;
    EXPECT_EQ(R_XMLP_ERR_PLATFORM, rc) << "allocation " << n;
    Signed again = clean_signature();
    ASSERT_EQ(0, again.rc) << "after a failure at allocation " << n;
    ASSERT_EQ(reference.text, again.text) << "after a failure at allocation " << n;
  }
  EXPECT_GT(failures, 0);
}

// A failure of the first certificate selection other than "none found" (an
// allocation failure) is reported on its line and ends the listing empty,
// which the final check turns into 3331.
TEST(SignerAllocationFailure, AFirstSelectionFailingOtherwiseListsNothing) {
  int selections_failed = 0;
  for (long n = 1;; ++n) {
    ITEM certificate{nullptr, 0};
    ITEM key{nullptr, 0};
    testing::internal::CaptureStderr();
    allocfail::Armed armed(n);
    int rc = readCertDataKeyInfo(kKeyFile.c_str(), kPassword, &certificate, &key);
    bool reached = armed.reached();
    std::string lines = testing::internal::GetCapturedStderr();
    std::free(certificate.data);
    std::free(key.data);
    if (!reached) break;
    if (lines.find(":C_SelectFirstCert:") == std::string::npos) continue;
    ++selections_failed;
    EXPECT_EQ(WSS_E_NO_CERT_DATA, rc) << lines;
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), '\n')) << lines;
  }
  EXPECT_GT(selections_failed, 0);
}

// The whole signature: key file, preparation, the kit's signature and the
// final serialisation. The first signature before the sweep fills the
// libraries' one-time caches, so that what a failed signature leaves behind
// shows as heap growth.
TEST(SignerAllocationFailure, EveryFailedAllocationReleasesAllAndTheNextSignatureWorks) {
  const Signed reference = clean_signature();
  ASSERT_EQ(0, reference.rc);
  QuietStderr quiet;
  long failures = 0;
  for (long n = 1;; ++n) {
    ERR_clear_error();
    const int descriptors = allocfail::open_descriptors();
    const size_t heap = allocfail::live_heap_bytes();
    char* out = nullptr;
    allocfail::Armed armed(n);
    int rc = signDocument(kEnvelope.c_str(), kKeyFile.c_str(), kPassword, &out);
    bool reached = armed.reached();
    std::free(out);
    if (!reached) {
      ASSERT_EQ(0, rc);
      break;
    }
    ++failures;
    ERR_clear_error();
    EXPECT_EQ(descriptors, allocfail::open_descriptors()) << "allocation " << n;
    EXPECT_EQ(heap, allocfail::live_heap_bytes()) << "allocation " << n << ", code " << rc;
    Signed again = clean_signature();
    ASSERT_EQ(0, again.rc) << "after a failure at allocation " << n;
    ASSERT_EQ(reference.text, again.text) << "after a failure at allocation " << n;
  }
  EXPECT_GT(failures, 0);
}
