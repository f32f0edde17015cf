// Reading the merchant key file: which certificate and key come out of real
// PKCS#12 files made by openssl, the password's BMPString form, and the
// codes of every failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "signer_test_support.h"
#include "wssecurity_internal.h"

using namespace signertest;

namespace {

// The two items of one reading, freed as signDocument frees them.
struct ReadResult {
  int rc = -1;
  ITEM certificate{nullptr, 0};
  ITEM key{nullptr, 0};
  ~ReadResult() {
    std::free(certificate.data);
    std::free(key.data);
  }
};

void readKeyFile(const std::string& name, const char* password, ReadResult& result) {
  testing::internal::CaptureStderr();  // the diagnostic lines are tested elsewhere
  result.rc = readCertDataKeyInfo(keyFile(name).c_str(), password, &result.certificate, &result.key);
  testing::internal::GetCapturedStderr();
}

struct GoodFile {
  const char* file;
  const char* password;
  const char* certificate;  // PEM the certificate item must equal
  const char* key;          // PEM the key item must equal
};

void PrintTo(const GoodFile& c, std::ostream* os) { *os << c.file; }

class ReadsPair : public testing::TestWithParam<GoodFile> {};

TEST_P(ReadsPair, YieldsTheFirstCertificateWithItsKey) {
  const GoodFile& c = GetParam();
  ReadResult result;
  readKeyFile(c.file, c.password, result);
  ASSERT_EQ(result.rc, 0);
  EXPECT_EQ(bytesOf(result.certificate), certificateDer(c.certificate));
  EXPECT_TRUE(keyItemMatches(result.key, c.key));
}

INSTANTIATE_TEST_SUITE_P(
    KeyFiles, ReadsPair,
    testing::Values(GoodFile{"modern.p12", kPassword, "merchant.cert.pem", "merchant.key.pem"},
                    GoodFile{"legacy.p12", kPassword, "merchant.cert.pem", "merchant.key.pem"},
                    GoodFile{"ca_first.p12", kPassword, "merchant.cert.pem", "merchant.key.pem"},
                    GoodFile{"two_pairs.p12", kPassword, "merchant.cert.pem", "merchant.key.pem"},
                    GoodFile{"no_password.p12", nullptr, "merchant.cert.pem", "merchant.key.pem"},
                    GoodFile{"empty_password.p12", "", "merchant.cert.pem", "merchant.key.pem"},
                    GoodFile{"latin1.p12", kLatin1Password, "merchant.cert.pem", "merchant.key.pem"},
                    GoodFile{"latin1_legacy.p12", kLatin1Password, "merchant.cert.pem",
                             "merchant.key.pem"}),
    [](const testing::TestParamInfo<GoodFile>& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

struct BadFile {
  const char* label;
  const char* file;
  const char* password;
  int rc;
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.label; }

class RejectsFile : public testing::TestWithParam<BadFile> {};

TEST_P(RejectsFile, WithItsCodeAndNoBytes) {
  const BadFile& c = GetParam();
  ReadResult result;
  readKeyFile(c.file, c.password, result);
  EXPECT_EQ(result.rc, c.rc);
  EXPECT_EQ(result.certificate.data, nullptr);
  EXPECT_EQ(result.key.data, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    KeyFiles, RejectsFile,
    testing::Values(
        BadFile{"WrongPassword", "modern.p12", "wrong", WSS_E_BAD_PASSWORD},
        BadFile{"WrongPasswordLegacy", "legacy.p12", "wrong", WSS_E_BAD_PASSWORD},
        BadFile{"NoPasswordForProtectedFile", "modern.p12", nullptr, WSS_E_BAD_PASSWORD},
        BadFile{"MissingFile", "absent.p12", kPassword, CERTKIT_E_IO},
        BadFile{"DirectoryInsteadOfFile", "", kPassword, CERTKIT_E_IO},
        BadFile{"KeyWithoutCertificate", "key_only.p12", kPassword, WSS_E_NO_CERTIFICATE},
        BadFile{"CertificatesWithoutKey", "certs_only.p12", kPassword, CERTKIT_E_NOT_FOUND},
        BadFile{"DamagedFile", "damaged.p12", kPassword, CERTKIT_E_BAD_FILE},
        // No password means no BMPString bytes, an empty one two zero bytes:
        // each opens only its own file.
        BadFile{"EmptyPasswordForNoPasswordFile", "no_password.p12", "", WSS_E_BAD_PASSWORD},
        BadFile{"NoPasswordForEmptyPasswordFile", "empty_password.p12", nullptr,
                WSS_E_BAD_PASSWORD},
        // Bytes are code units, so the UTF-8 form of the same text differs.
        BadFile{"Utf8FormOfLatin1Password", "latin1.p12", "caf\xc3\xa9", WSS_E_BAD_PASSWORD}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.label); });

TEST(KeyFileReading, RepeatsAfterAFailureAsTheFirstTime) {
  for (int round = 0; round < 2; ++round) {
    ReadResult bad;
    readKeyFile("modern.p12", "wrong", bad);
    EXPECT_EQ(bad.rc, WSS_E_BAD_PASSWORD);
    ReadResult good;
    readKeyFile("modern.p12", kPassword, good);
    EXPECT_EQ(good.rc, 0);
  }
}

// What is not a regular file of at most 1 MiB is refused as an I/O error
// without reading it: a FIFO with no writer (which blocks an ordinary open),
// a device, and a file just over the bound (sparse, so it costs no disk).
TEST(KeyFileReading, ReadsOnlyARegularFileOfBoundedSize) {
  ScratchDir dir;
  const std::string fifo = dir.file("fifo.p12");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir.file("large.p12");
  ASSERT_EQ(truncate(large.c_str(), 0), -1);  // absent so far
  write_file(large, "");
  ASSERT_EQ(truncate(large.c_str(), 1024 * 1024 + 1), 0);

  for (const std::string& path : {fifo, std::string("/dev/null"), large}) {
    auto reading = std::async(std::launch::async, [&path] {
      ReadResult result;
      testing::internal::CaptureStderr();
      result.rc = readCertDataKeyInfo(path.c_str(), kPassword, &result.certificate, &result.key);
      testing::internal::GetCapturedStderr();
      return result.rc;
    });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << path << ": the reading blocks";
      // Release a reader blocked on the FIFO so the test can end.
      int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    EXPECT_EQ(reading.get(), CERTKIT_E_IO) << path;
  }
}

struct PasswordCase {
  const char* password;
  std::vector<unsigned char> bytes;
};

TEST(Pkcs12Password, EveryByteBecomesOneBigEndianCodeUnitThenATerminator) {
  const PasswordCase cases[] = {
      {"", {0, 0}},
      {"ab", {0, 'a', 0, 'b', 0, 0}},
      {"\xe9", {0, 0xE9, 0, 0}},
      {"\xc3\xa9", {0, 0xC3, 0, 0xA9, 0, 0}},  // UTF-8 is not decoded
  };
  for (const PasswordCase& c : cases) {
    ITEM item{nullptr, 0};
    EXPECT_EQ(FormatPkcs12Password(c.password, &item), 0);
    EXPECT_EQ(bytesOf(item), c.bytes) << c.password;
    EXPECT_EQ(item.len, c.bytes.size());
    T_free(item.data);
  }
}

TEST(KeyFileCheck, ReportsTheFirstMissingItem) {
  unsigned char byte = 0;
  ITEM empty{nullptr, 0};
  ITEM filled{&byte, 1};
  EXPECT_EQ(validateCertDataKeyInfo(&empty, &empty), WSS_E_NO_CERT_DATA);
  EXPECT_EQ(validateCertDataKeyInfo(nullptr, &filled), WSS_E_NO_CERT_DATA);
  EXPECT_EQ(validateCertDataKeyInfo(&filled, &empty), WSS_E_NO_KEY_DATA);
  EXPECT_EQ(validateCertDataKeyInfo(&filled, nullptr), WSS_E_NO_KEY_DATA);
  EXPECT_EQ(validateCertDataKeyInfo(&filled, &filled), 0);
}

}  // namespace
