// The transaction record's helpers: status names, the failure report and the
// check of the process-wide resources every transaction makes first.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "startup.h"
#include "transaction.h"
#include "xml_helpers.h"

namespace {

TEST(StatusToString, NamesEveryStatusAndNothingElse) {
  const struct {
    int status;
    const char* name;
  } cases[] = {
      {0, "TARV_S_OK"},
      {1, "TARV_S_PRE_SEND_ERROR"},
      {2, "TARV_S_SEND_ERROR"},
      {3, "TARV_S_RECEIVE_ERROR"},
      {4, "TARV_S_POST_RECEIVE_ERROR"},
      {5, "TARV_S_CRITICAL_SERVER_FAULT"},
      {6, "TARV_S_SERVER_FAULT"},
      {7, "TARV_S_OTHER_FAULT"},
      {8, "TARV_S_HTTP_ERROR"},
      {9, "(unknown)"},
      {-1, "(unknown)"},
      {INT_MAX, "(unknown)"},
      {INT_MIN, "(unknown)"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(status_to_string(static_cast<TarvStatus>(c.status)), c.name) << c.status;
}

// A transaction record with an empty reply map, as the driver sets it up.
class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&transaction, 0, sizeof transaction);
    reply = tarv_create_map();
    ASSERT_NE(reply, nullptr);
    transaction.reply = &reply;
  }
  void TearDown() override { tarv_destroy_map(reply); }

  TarvTransaction transaction;
  TarvMap* reply = nullptr;
};

TEST_F(TransactionTest, FailureReportAddsOneErrorInfoPairPerReport) {
  report_failure(&transaction, "first failure");
  EXPECT_EQ(tarv_get_count(reply), 1);
  EXPECT_STREQ(tarv_get(reply, "_errorInfo"), "first failure");

  // A second report adds a pair of its own; the newest is found first.
  report_failure(&transaction, "second failure");
  EXPECT_EQ(tarv_get_count(reply), 2);
  EXPECT_STREQ(tarv_get(reply, "_errorInfo"), "second failure");
}

TEST_F(TransactionTest, FailureReportKeepsItsOwnCopyOfTheText) {
  char message[] = "built in a buffer";
  report_failure(&transaction, message);
  memset(message, 'x', sizeof message - 1);
  EXPECT_STREQ(tarv_get(reply, "_errorInfo"), "built in a buffer");
}

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(TransactionTest, FailureReportWritesAnErrorEntryOnlyOnceTheLogIsReady) {
  char path[] = "/tmp/tarv_report_logXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  transaction.settings.enable_log = 1;
  transaction.settings.log_maximum_size = 10;
  snprintf(transaction.settings.log_file_path, sizeof transaction.settings.log_file_path, "%s", path);

  report_failure(&transaction, "before the log is ready");
  EXPECT_EQ(read_file(path).find("before the log is ready"), std::string::npos);

  transaction.log_ready = true;
  report_failure(&transaction, "once the log is ready");
  const std::string log = read_file(path);
  EXPECT_NE(log.find("ERROR     "), std::string::npos) << log;
  EXPECT_NE(log.find("once the log is ready"), std::string::npos) << log;
  EXPECT_EQ(log.find("before the log is ready"), std::string::npos) << log;
  EXPECT_EQ(tarv_get_count(reply), 2);
  unlink(path);
}

// Replaces the three process-wide results of the start-up for one test and
// puts the real ones back afterwards.
class GlobalInitsTest : public TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    saved_mutex = gTarvLogMutex;
    saved_curl = gGlobalInitResult;
    saved_dom = gpTarvDOMImplementation;
    make_all_present();
  }
  // Stand-ins for usable resources: only their presence is checked.
  void make_all_present() {
    gTarvLogMutex = &stand_in;
    gGlobalInitResult = CURLE_OK;
    gpTarvDOMImplementation = reinterpret_cast<xercesc::DOMImplementation*>(&stand_in);
  }
  void fresh_reply() {
    tarv_destroy_map(reply);
    reply = tarv_create_map();
    ASSERT_NE(reply, nullptr);
  }
  void TearDown() override {
    gTarvLogMutex = saved_mutex;
    gGlobalInitResult = saved_curl;
    gpTarvDOMImplementation = saved_dom;
    TransactionTest::TearDown();
  }

  int stand_in = 0;
  void* saved_mutex = nullptr;
  CURLcode saved_curl = CURLE_OK;
  xercesc::DOMImplementation* saved_dom = nullptr;
};

TEST_F(GlobalInitsTest, AllPresentPassesWithoutReport) {
  EXPECT_EQ(check_global_inits(&transaction), 0);
  EXPECT_EQ(tarv_get_count(reply), 0);
}

TEST_F(GlobalInitsTest, EachMissingResourceIsReportedWithItsMessage) {
  const struct {
    const char* what;
    void (*fail)();
    const char* message;
  } cases[] = {
      {"log mutex", [] { gTarvLogMutex = nullptr; }, "Failed to create log mutex."},
      {"libcurl", [] { gGlobalInitResult = CURLE_FAILED_INIT; }, "curl_global_init() failed with 2"},
      {"libcurl, out of memory", [] { gGlobalInitResult = CURLE_OUT_OF_MEMORY; },
       "curl_global_init() failed with 27"},
      {"DOM implementation", [] { gpTarvDOMImplementation = nullptr; },
       "Failed to get DOM implementation."},
  };
  for (const auto& c : cases) {
    make_all_present();
    fresh_reply();
    c.fail();
    EXPECT_EQ(check_global_inits(&transaction), 1) << c.what;
    EXPECT_EQ(tarv_get_count(reply), 1) << c.what;
    EXPECT_STREQ(tarv_get(reply, "_errorInfo"), c.message) << c.what;
  }
}

TEST_F(GlobalInitsTest, OnlyTheFirstMissingResourceIsReported) {
  gGlobalInitResult = CURLE_FAILED_INIT;
  gpTarvDOMImplementation = nullptr;
  EXPECT_EQ(check_global_inits(&transaction), 1);
  EXPECT_EQ(tarv_get_count(reply), 1);
  EXPECT_STREQ(tarv_get(reply, "_errorInfo"), "curl_global_init() failed with 2");

  fresh_reply();
  gTarvLogMutex = nullptr;
  EXPECT_EQ(check_global_inits(&transaction), 1);
  EXPECT_EQ(tarv_get_count(reply), 1);
  EXPECT_STREQ(tarv_get(reply, "_errorInfo"), "Failed to create log mutex.");
}

}  // namespace
