// The signer under allocation failure: every C++ allocation of a signature
// is made to fail in turn (fail the nth, for every n until the signature no
// longer reaches it). Each failure must give a code, release every block and
// descriptor the signature took, and leave the process able to sign again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <openssl/crypto.h>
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

// What a child process reports after a plug-in set-up with the nth
// allocation failing and a signature after it.
enum SetUpOutcome {
  kFailureNotReached = 0,  // the set-up made fewer than n allocations
  kSignedAfterFailure = 10,
  kSignatureFailed = 11,
  kFailureNotReported = 12,
};

SetUpOutcome fail_set_up_then_sign(long n) {
  const R_XMLP_FUNCS* functions = nullptr;
  allocfail::fail_nth(n);
  int rc = R_XMLP_InitApacheDOM(&functions);
  bool reached = allocfail::disarm();
  if (rc == 0) R_XMLP_TerminateApacheDOM();
  if (!reached) return rc == 0 ? kFailureNotReached : kFailureNotReported;
  if (rc != R_XMLP_ERR_PLATFORM) return kFailureNotReported;
  Signed again = clean_signature();
  return again.rc == 0 && again.text.find("SignatureValue") != std::string::npos
             ? kSignedAfterFailure
             : kSignatureFailed;
}

}  // namespace

// The parser plug-in's first set-up in a process initialises Xerces-C and
// XML-Security-C. When an allocation inside it fails, it reports the failure
// and leaves both as they were, so the next signature in the process works.
// Each case runs in a child process of its own, which has not signed yet.
TEST(SignerAllocationFailure, AFailedPlugInSetUpLeavesTheProcessAsItFoundIt) {
  long failures = 0;
  for (long n = 1;; ++n) {
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
      QuietStderr quiet;
      _exit(fail_set_up_then_sign(n));
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the signature after a failure at allocation " << n
                                   << " ended with signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == kFailureNotReached) break;
    ASSERT_EQ(kSignedAfterFailure, WEXITSTATUS(status)) << "allocation " << n;
    ++failures;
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

// What a child process found after signatures with the nth allocation
// failing (bits).
enum : int {
  kReached = 1,            // the signature made at least n allocations
  kHeapGrew = 2,           // it left blocks behind
  kDescriptorsLeft = 4,    // it left descriptors open
  kNoRecovery = 8,         // the signature after it failed or differed
};

// OpenSSL keeps a per-thread error queue whose buffers it reuses; it is
// released before each reading of the heap, so that only what the signature
// itself kept counts.
void release_error_queue() {
  ERR_clear_error();
  OPENSSL_thread_stop();
}

// One signature with the nth allocation failing; whether it was reached.
bool sign_failing(long n) {
  char* out = nullptr;
  allocfail::fail_nth(n);
  signDocument(kEnvelope.c_str(), kKeyFile.c_str(), kPassword, &out);
  bool reached = allocfail::disarm();
  std::free(out);
  return reached;
}

// The failure is made twice and the second one measured: the first may
// build state that the libraries keep for good on that error path (message
// catalogues, transcoders), which the second then finds.
int sign_with_failure(long n, const std::string& reference) {
  if (!sign_failing(n)) return clean_signature().text == reference ? 0 : kNoRecovery;
  allocfail::report_failures_to(-1);  // the first report is the one read
  release_error_queue();
  const int descriptors = allocfail::open_descriptors();
  const size_t heap = allocfail::live_heap_bytes();
  sign_failing(n);
  release_error_queue();
  int found = kReached;
  if (allocfail::open_descriptors() != descriptors) found |= kDescriptorsLeft;
  if (allocfail::live_heap_bytes() != heap) found |= kHeapGrew;
  Signed again = clean_signature();
  if (again.rc != 0 || again.text != reference) found |= kNoRecovery;
  return found;
}

// The whole signature: key file, preparation, the kit's signature and the
// final serialisation, each failure in a child process forked after a first
// signature has filled the libraries' one-time caches (so that what a failed
// signature leaves behind shows as heap growth). Every failure must leave no
// descriptor open and the next signature working. It must leave no block
// behind either, unless the failing allocation was made inside Xerces-C or
// XML-Security-C: their own clean-up under allocation failure is incomplete
// (Xerces-C's parser constructor leaks its partial members, the signature
// library's buffer assignment can free a block twice and end the process),
// which no caller can mend.
TEST(SignerAllocationFailure, EveryFailedAllocationReleasesAllAndTheNextSignatureWorks) {
  ASSERT_TRUE(allocfail::heap_measure_is_exact())
      << "run with GLIBC_TUNABLES=glibc.malloc.tcache_count=0, as ctest does";
  const Signed reference = clean_signature();
  ASSERT_EQ(0, reference.rc);
  // A failing signature fills the libraries' one-time state of their error paths too.
  QuietStderr quiet;
  EXPECT_EQ(WSS_E_BAD_PASSWORD, sign(kEnvelope, "modern.p12", "wrong").rc);
  long failures = 0, library_leaks = 0, library_crashes = 0;
  for (long n = 1;; ++n) {
    const allocfail::ChildRun run = allocfail::run_in_child(
        n,
        [](long nth, const void* text) {
          return sign_with_failure(nth, *static_cast<const std::string*>(text));
        },
        &reference.text);
    ASSERT_NE(-1, run.status) << "allocation " << n;
    const int status = run.status;
    const bool in_library = run.reported && allocfail::inside_xml_libraries(run.caller);
    if (WIFSIGNALED(status)) {
      EXPECT_TRUE(in_library) << "allocation " << n << ": signal " << WTERMSIG(status);
      ++library_crashes;
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status));
    const int found = WEXITSTATUS(status);
    if (found == 0) break;
    ASSERT_TRUE(found & kReached) << "allocation " << n << ": the signature failed without it";
    ++failures;
    EXPECT_EQ(0, found & kDescriptorsLeft) << "allocation " << n;
    EXPECT_EQ(0, found & kNoRecovery) << "allocation " << n;
    if (in_library)
      library_leaks += (found & kHeapGrew) != 0;
    else
      EXPECT_EQ(0, found & kHeapGrew) << "allocation " << n;
  }
  EXPECT_GT(failures, 0);
  std::printf("%ld allocations failed in turn; inside the XML libraries %ld left blocks behind, "
              "%ld ended the process\n",
              failures + library_crashes, library_leaks, library_crashes);
}
