// The signer's face: code texts, the diagnostic line on standard error and
// when it is written, getVersion, and what a failed signature leaves behind.
#include <gtest/gtest.h>
#include <pthread.h>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstdlib>
#include <sstream>
#include <vector>
#include <string>

#include "signer_test_support.h"
#include "wssecurity.h"
#include "wssecurity_internal.h"

using namespace signertest;

namespace {

// The colon-separated fields of one diagnostic line without its newline;
// empty unless the text is exactly one line ending with a newline.
std::vector<std::string> lineFields(const std::string& text) {
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) return {};
  std::vector<std::string> fields;
  std::stringstream stream(text.substr(0, text.size() - 1));
  for (std::string field; std::getline(stream, field, ':');) fields.push_back(field);
  return fields;
}

bool isDecimal(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

constexpr char kEnvelope[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soap:Body><request>1</request></soap:Body></soap:Envelope>";
constexpr char kEnvelopeWithoutBody[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>";

class SignerDiagnostics : public testing::Test {
 protected:
  static void SetUpTestSuite() { wssecurityInit(); }
  static void TearDownTestSuite() { wssecurityFini(); }

  // Signs with stderr captured; the result pointer starts as a sentinel.
  int sign(const char* envelope, const std::string& key_file, const char* password) {
    char sentinel = 0;
    result_ = &sentinel;
    testing::internal::CaptureStderr();
    int rc = signDocument(envelope, keyFile(key_file).c_str(), password, &result_);
    stderr_ = testing::internal::GetCapturedStderr();
    if (rc != 0) {
      EXPECT_EQ(result_, &sentinel) << "a failed signature must not write the result";
      result_ = nullptr;
    }
    return rc;
  }

  void TearDown() override { std::free(result_); }

  // Checks that stderr holds exactly one line with these fields.
  void expectOneLine(const std::string& text, const std::string& label, const std::string& code) {
    std::vector<std::string> fields = lineFields(stderr_);
    ASSERT_EQ(fields.size(), 8u) << stderr_;
    EXPECT_EQ(fields[0], text);
    EXPECT_EQ(fields[1], label);
    EXPECT_TRUE(isDecimal(fields[2])) << fields[2];
    ASSERT_TRUE(isDecimal(fields[3])) << fields[3];
    EXPECT_LE(std::stoi(fields[3]), 999);
    EXPECT_EQ(std::stoi(fields[4]), static_cast<int>(static_cast<unsigned int>(pthread_self())));
    EXPECT_EQ(fields[5], "wssecurity");
    EXPECT_TRUE(isDecimal(fields[6])) << fields[6];
    EXPECT_EQ(fields[7], " 0x" + code);
  }

  char* result_ = nullptr;
  std::string stderr_;
};

TEST_F(SignerDiagnostics, MissingKeyFile) {
  EXPECT_EQ(sign(kEnvelope, "absent.p12", kPassword), 1862);
  expectOneLine("IO error", "C_ImportPKCS12", "746");
}

TEST_F(SignerDiagnostics, WrongPasswordShowsTheKitCodeAndReturnsItsOwn) {
  EXPECT_EQ(sign(kEnvelope, "modern.p12", "wrong"), 3334);
  expectOneLine("HMAC failed. Incorrect password.", "C_ImportPKCS12", "7A6");
}

TEST_F(SignerDiagnostics, KeyFileWithoutCertificate) {
  EXPECT_EQ(sign(kEnvelope, "key_only.p12", kPassword), 3333);
  expectOneLine("Unknown error code", "C_SelectFirstCert", "708");
}

TEST_F(SignerDiagnostics, CertificatesWithoutKeyGiveOneLineForTheLastOnly) {
  EXPECT_EQ(sign(kEnvelope, "certs_only.p12", kPassword), 1800);
  expectOneLine("Unknown error code", "C_SelectPrivateKeyByCert", "708");
}

TEST_F(SignerDiagnostics, KeyFileIsReadBeforeTheEnvelopeIsLookedAt) {
  EXPECT_EQ(sign(kEnvelopeWithoutBody, "modern.p12", "wrong"), 3334);
  expectOneLine("HMAC failed. Incorrect password.", "C_ImportPKCS12", "7A6");
}

TEST_F(SignerDiagnostics, OwnChecksWriteNoLine) {
  EXPECT_EQ(sign(kEnvelopeWithoutBody, "modern.p12", kPassword), 3330);
  EXPECT_EQ(stderr_, "");
}

TEST_F(SignerDiagnostics, SuccessHandsOutTextTheCallerFrees) {
  ASSERT_EQ(sign(kEnvelope, "modern.p12", kPassword), 0);
  ASSERT_NE(result_, nullptr);
  EXPECT_NE(std::string(result_).find("MsgBody"), std::string::npos);
  EXPECT_EQ(stderr_, "");
}

TEST(SignerDiagnosticLine, FormatsEveryField) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(printErrorMessage("Doc_AddSignature", 42u, "wssecurity", 123, 3334), 0);
  std::vector<std::string> fields = lineFields(testing::internal::GetCapturedStderr());
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[0], "Password is not valid for PKCS12 import");
  EXPECT_EQ(fields[1], "Doc_AddSignature");
  ASSERT_TRUE(isDecimal(fields[2]) && isDecimal(fields[3]));
  EXPECT_NEAR(std::stol(fields[2]), static_cast<long>(time(nullptr)), 5);
  EXPECT_LE(std::stoi(fields[3]), 999);
  EXPECT_EQ(fields[4], "42");
  EXPECT_EQ(fields[5], "wssecurity");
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
  for (int code : {0, -1, 1800, 2962, 3331, 3332, 3333, 3336, int{CERTKIT_E_BAD_FILE}})
    EXPECT_STREQ(getErrorMessage(code), "Unknown error code") << code;
}

TEST(SignerVersion, IsOneConstantText) {
  const char* first = getVersion();
  EXPECT_STREQ(first, "1.0.0");
  EXPECT_EQ(getVersion(), first);
}

}  // namespace
