// The signer's face: code texts, the diagnostic line on standard error and
// when it is written, getVersion, and what a failed signature leaves behind.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "signer_test_support.h"
#include "wssecurity.h"
#include "wssecurity_internal.h"
#include "xml_signature_kit.h"

using namespace signertest;

namespace {

// The colon-separated fields of one diagnostic line without its newline;
// empty unless the text is exactly one line ending with a newline.
std::vector<std::string> lineFields(const std::string& text) {
  // A text that is empty, lacks a final newline or has a newline before its last character yields
  // no fields. "a:b\n" gives {"a", "b"}, while "a\n" plus "b\n" gives nothing, so any count other
  // than one line fails the callers' check for eight fields.
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) return {};
  std::vector<std::string> fields;
  std::stringstream stream(text.substr(0, text.size() - 1));
  // getline drops nothing between colons but adds no empty field after a trailing colon. A leading
  // space stays in its field, which is why the code field is compared with " 0x".
  for (std::string field; std::getline(stream, field, ':');) fields.push_back(field);
  return fields;
}

// True only for one or more ASCII digits, so "-1", " 7" and "" are refused. It is checked before
// stoi, which would throw on text that holds no digits.
bool isDecimal(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Line `number` (from 1) of a source file of the library; empty when the
// file has no such line.
std::string sourceLine(const std::string& file, int number) {
  // The client directory is tried first. A file that opens but has fewer lines than asked falls
  // through to the platform directory.
  for (const char* directory : {"/../client/", "/../platform/"}) {
    std::ifstream source(std::string(TARV_TEST_SOURCE_DIR) + directory + file);
    if (!source) continue;
    std::string line;
    // Stops at end of file. A number of zero or below never matches, so it also ends with the
    // empty result.
    for (int at = 1; at <= number && std::getline(source, line); ++at)
      if (at == number) return line;
  }
  // With an empty statement, the caller's search for the quoted label fails and prints the file
  // and line it was given.
  return "";
}

constexpr char kEnvelope[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soap:Body><request>1</request></soap:Body></soap:Envelope>";
// Signing this with the right password gives 3330 and no line. With a wrong password the key file
// fails first.
constexpr char kEnvelopeWithoutBody[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>";
// The decoy carries the Id value that preparation gives the Body, so the Body's reference has two
// targets.
constexpr char kEnvelopeWithDecoy[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soap:Body><request>1</request><decoy Id=\"MsgBody\"/></soap:Body></soap:Envelope>";

// Signs with stderr captured; the result pointer starts as a sentinel, which
// a failed signature must leave in place.
struct Signing {
  int rc = 0;
  char* result = nullptr;
  std::string lines;
  Signing(const char* envelope, const std::string& key, const char* password) {
    // The sentinel's address shows whether signDocument wrote the result. Resetting to nullptr on
    // failure keeps the destructor from freeing a stack address, because free(nullptr) does
    // nothing.
    char sentinel = 0;
    result = &sentinel;
    // A key starting with '/' is a path as given, such as /dev/zero. Any other key is resolved
    // through keyFile.
    const std::string path = key[0] == '/' ? key : keyFile(key);
    // Capture starts before the call, so every line the signature writes lands in lines.
    testing::internal::CaptureStderr();
    rc = signDocument(envelope, path.c_str(), password, &result);
    lines = testing::internal::GetCapturedStderr();
    if (rc != 0) {
      EXPECT_EQ(result, &sentinel) << "a failed signature must not write the result";
      result = nullptr;
    }
  }
  ~Signing() { std::free(result); }
};

// A failure that writes exactly one line: the signer's result, and the
// line's text, label and kit code.
struct LineCase {
  const char* what;
  const char* envelope;
  const char* key;
  const char* password;
  int rc;
  const char* text;
  const char* label;
  // Hex digits without "0x", as the eighth field prints them after " 0x".
  const char* code;
};

// Lets gtest print the case's name instead of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class SignerDiagnostics : public testing::TestWithParam<LineCase> {
 protected:
  // Init once for the suite, balanced by Fini after its last case.
  static void SetUpTestSuite() { wssecurityInit(); }
  static void TearDownTestSuite() { wssecurityFini(); }
};

TEST_P(SignerDiagnostics, OneLineWithTheKitCodeNamingTheReportingStatement) {
  const LineCase& c = GetParam();
  Signing signing(c.envelope, c.key, c.password);
  EXPECT_EQ(signing.rc, c.rc);
  std::vector<std::string> fields = lineFields(signing.lines);
  // Eight fields: text, label, a decimal, a decimal of at most 999, thread number, file, line and
  // kit code.
  ASSERT_EQ(fields.size(), 8u) << signing.lines;
  EXPECT_EQ(fields[0], c.text);
  EXPECT_EQ(fields[1], c.label);
  EXPECT_TRUE(isDecimal(fields[2])) << fields[2];
  ASSERT_TRUE(isDecimal(fields[3])) << fields[3];
  EXPECT_LE(std::stoi(fields[3]), 999);
  // pthread_self is cut to 32 bits and read as a signed int, so it matches what the line prints.
  EXPECT_EQ(std::stoi(fields[4]), static_cast<int>(static_cast<unsigned int>(pthread_self())));
  EXPECT_EQ(fields[7], std::string(" 0x") + c.code);
  // File and line lead a reader to the statement that wrote the line.
  ASSERT_TRUE(isDecimal(fields[6])) << fields[6];
  // The file and line the line names must hold the label in quotes, i.e. the statement that
  // reported it.
  const std::string statement = sourceLine(fields[5], std::stoi(fields[6]));
  EXPECT_NE(statement.find(std::string("\"") + c.label + "\""), std::string::npos)
      << fields[5] << ":" << fields[6] << ": " << statement;
}

// The second argument names each case by `what`. The wrong-password case returns 3334 while the
// line shows the kit's 7A6. The case without a Body still gives 3334, which shows the key file is
// read before the envelope.
INSTANTIATE_TEST_SUITE_P(
    Failures, SignerDiagnostics,
    testing::Values(
        LineCase{"MissingKeyFile", kEnvelope, "absent.p12", kPassword, 1862, "IO error",
                 "C_ImportPKCS12", "746"},
        LineCase{"KeyPathNotARegularFile", kEnvelope, "/dev/zero", kPassword, 1862, "IO error",
                 "C_ImportPKCS12", "746"},
        LineCase{"WrongPasswordShowsTheKitCodeAndReturnsItsOwn", kEnvelope, "modern.p12", "wrong",
                 3334, "HMAC failed. Incorrect password.", "C_ImportPKCS12", "7A6"},
        LineCase{"KeyFileWithoutCertificate", kEnvelope, "key_only.p12", kPassword, 3333,
                 "Unknown error code", "C_SelectFirstCert", "708"},
        LineCase{"CertificatesWithoutKeyGiveOneLineForTheLastOnly", kEnvelope, "certs_only.p12",
                 kPassword, 1800, "Unknown error code", "C_SelectPrivateKeyByCert", "708"},
        LineCase{"KeyFileIsReadBeforeTheEnvelopeIsLookedAt", kEnvelopeWithoutBody, "modern.p12",
                 "wrong", 3334, "HMAC failed. Incorrect password.", "C_ImportPKCS12", "7A6"},
        LineCase{"BodyIdentifierAlsoOnAnotherElement", kEnvelopeWithDecoy, "modern.p12",
                 kPassword, R_XML_ERR_AMBIGUOUS_REFERENCE, "Unknown error code",
                 "Doc_AddSignature", "5B0C"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.what); });

TEST(SignerDiagnosticsWithoutLine, OwnChecksWriteNoLine) {
  Signing signing(kEnvelopeWithoutBody, "modern.p12", kPassword);
  // The signer's own envelope checks return a code but write no line, unlike failures reported by
  // the kit.
  EXPECT_EQ(signing.rc, 3330);
  EXPECT_EQ(signing.lines, "");
}

TEST(SignerDiagnosticsWithoutLine, SuccessHandsOutTextTheCallerFrees) {
  Signing signing(kEnvelope, "modern.p12", kPassword);
  ASSERT_EQ(signing.rc, 0);
  ASSERT_NE(signing.result, nullptr);
  // "MsgBody" is the Id that preparation puts on the Body, so finding it shows the output is the
  // prepared envelope.
  EXPECT_NE(std::string(signing.result).find("MsgBody"), std::string::npos);
  EXPECT_EQ(signing.lines, "");
}

TEST(SignerDiagnosticLine, FormatsEveryField) {
  testing::internal::CaptureStderr();
  // 3334 is 13·256+6, so it prints as D06.
  EXPECT_EQ(printErrorMessage("Doc_AddSignature", 42u, "wssecurity_signature.cpp", 123, 3334), 0);
  std::vector<std::string> fields = lineFields(testing::internal::GetCapturedStderr());
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[0], "Password is not valid for PKCS12 import");
  EXPECT_EQ(fields[1], "Doc_AddSignature");
  ASSERT_TRUE(isDecimal(fields[2]) && isDecimal(fields[3]));
  // The first decimal is within five seconds of time(nullptr).
  EXPECT_NEAR(std::stol(fields[2]), static_cast<long>(time(nullptr)), 5);
  EXPECT_LE(std::stoi(fields[3]), 999);
  // The thread number passed in is printed unchanged.
  EXPECT_EQ(fields[4], "42");
  EXPECT_EQ(fields[5], "wssecurity_signature.cpp");
  EXPECT_EQ(fields[6], "123");
  EXPECT_EQ(fields[7], " 0xD06");  // upper case, no leading zeros
}

TEST(SignerCodes, TextsOfTheTable) {
  const std::pair<int, const char*> table[] = {
      {1795, "Input data not in proper format"},
      {1810, "Length of given attribute value incorrect"},
      {1822, "Private key error"},
      {1829, "Signature cannot be verified"},
      {1838, "Signature cannot be verified"},
      {1862, "IO error"},
      {1864, "Log provider error"},
      {1958, "HMAC failed. Incorrect password."},
      {2920, "Input Document is not valid"},
      {3328, "Document not in proper format, Header element not found"},
      {3329, "Document not in proper format, Signature element not found"},
      {3330, "Document not in proper format, Body element not found"},
      {3334, "Password is not valid for PKCS12 import"},
      {3335, "Document not in proper format, Envelope element not found"},
  };
  for (const auto& [code, text] : table) EXPECT_STREQ(getErrorMessage(code), text) << code;
  // Codes missing from the table, including 0, negatives and codes the signer itself returns such
  // as 1800 and 3333, all give the fallback text.
  for (int code : {0, -1, 1800, 2962, 3331, 3332, 3333, 3336, int{CERTKIT_E_BAD_FILE}})
    EXPECT_STREQ(getErrorMessage(code), "Unknown error code") << code;
}

TEST(SignerVersion, IsOneConstantText) {
  const char* first = getVersion();
  EXPECT_STREQ(first, "1.0.0");
  // The same pointer twice shows each call hands out one stored text rather than a new copy.
  EXPECT_EQ(getVersion(), first);
}

}  // namespace
