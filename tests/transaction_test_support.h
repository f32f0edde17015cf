// A transaction record on real maps and settings, for the tests of the
// transaction's stages: configuration and request maps, an empty reply map,
// settings computed by get_effective_settings from a configuration that
// reads the signer_keys fixture's key file, and a log file in a scratch
// directory. The fixture releases what the stages leave in the record.
#ifndef TARV_TESTS_TRANSACTION_TEST_SUPPORT_H
#define TARV_TESTS_TRANSACTION_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_hook.h"
#include "log.h"
#include "settings.h"
#include "signer_test_support.h"
#include "transaction.h"
#include "xml_test_support.h"

namespace txtest {

inline const char* const MERCHANT = "merchant7";
inline const char* const API_VERSION = "1.50";
inline const char* const NS = "urn:schemas-tarvelon-com:transaction-data-1.50";

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every pair of a map with that name, in iteration order.
inline std::vector<std::string> values_of(TarvMap* map, const char* wanted) {
  std::vector<std::string> values;
  const char* name = nullptr;
  const char* value = nullptr;
  for (tarv_get_first(map, &name, &value); name != nullptr; tarv_get_next(map, &name, &value))
    if (strcmp(name, wanted) == 0) values.push_back(value);
  return values;
}

class TransactionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    config = tarv_create_map();
    request = tarv_create_map();
    reply = tarv_create_map();
    ASSERT_TRUE(config != nullptr && request != nullptr && reply != nullptr);
    memset(&transaction, 0, sizeof transaction);
    transaction.config = config;
    transaction.request = request;
    transaction.reply = &reply;
    tarv_add(config, TARV_C_MERCHANT_ID, MERCHANT);
    tarv_add(config, TARV_C_TARGET_API_VERSION, API_VERSION);
    tarv_add(config, TARV_C_KEYS_DIRECTORY, (std::string(TARV_TEST_BINARY_DIR) + "/keys").c_str());
    tarv_add(config, TARV_C_KEY_FILENAME, "modern.p12");
    tarv_add(config, TARV_C_PASSWORD, signertest::kPassword);
  }

  void TearDown() override {
    tarv_fail_nth_allocation(0);
    if (transaction.request_document != nullptr) transaction.request_document->release();
    free(transaction.signed_request);
    free(transaction.settings.xml_namespace_uri);
    free(transaction.response.data);
    tarv_destroy_map(config);
    tarv_destroy_map(request);
    tarv_destroy_map(reply);
    if (!log_dir.empty()) std::system(("rm -rf '" + log_dir + "'").c_str());
  }

  // A fresh record and maps, for the next case of a table.
  void restart() {
    TearDown();
    SetUp();
  }

  // The XML form: the text as the request's _xmlDocument, parsed as the
  // request document.
  void use_xml(const std::string& text) {
    tarv_add(request, TARV_SK_XML_DOCUMENT, text.c_str());
    char* error = nullptr;
    char allocated = 0;
    tarv_parse_xml(text.c_str(), &transaction.request_document, &error, &allocated);
    ASSERT_EQ(error, nullptr) << error;
  }

  // Only the namespace of the settings, for stages that need nothing else.
  void use_namespace(const char* ns = NS) {
    snprintf(transaction.settings.namespace_uri, sizeof transaction.settings.namespace_uri, "%s", ns);
    ASSERT_EQ(tarv_ascii_to_xmlstring(ns, &transaction.settings.xml_namespace_uri), 0);
  }

  // Computes the settings from the configuration, as the driver does.
  void settle() {
    ASSERT_EQ(get_effective_settings(&transaction), 0) << error_info();
  }

  // Turns the log on in the configuration; call before settle().
  void enable_log(bool signed_messages = false) {
    char pattern[] = "/tmp/tarv-stage-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    log_dir = pattern;
    tarv_add(config, TARV_C_ENABLE_LOG, "true");
    tarv_add(config, TARV_C_LOG_DIRECTORY, log_dir.c_str());
    if (signed_messages) tarv_add(config, TARV_C_LOG_SIGNED_DATA, "true");
  }

  // After settle(): prepares the log as the driver does once initialised.
  void make_log_ready() {
    ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);
    transaction.log_ready = true;
  }

  std::string log_text() const { return read_file(transaction.settings.log_file_path); }

  std::string error_info() {
    const char* text = tarv_get(reply, TARV_SK_ERROR_INFO);
    return text != nullptr ? text : "";
  }

  TarvMap* config = nullptr;
  TarvMap* request = nullptr;
  TarvMap* reply = nullptr;
  TarvTransaction transaction;
  std::string log_dir;
};

}  // namespace txtest

#endif
