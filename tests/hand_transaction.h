// A transaction record filled in by hand, as the driver would have left it
// before the HTTP exchange and the reply handling: settings computed from a
// configuration map, a ready signed request, an empty reply map, and a log
// file of its own in a fresh directory. Unlike the stage tests' fixture it is
// a plain object, so that one test can run a table of transactions.
#ifndef TARV_TESTS_HAND_TRANSACTION_H
#define TARV_TESTS_HAND_TRANSACTION_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "settings.h"
#include "transaction.h"
#include "transaction_test_support.h"
#include "xml_helpers.h"

namespace handtx {

inline const char kNamespace[] = "urn:schemas-tarvelon-com:transaction-data-1.9";
// An override with this value leaves the key out of the configuration.
inline const char kOmit[] = "(omit)";
using Config = std::map<std::string, std::string>;

// A directory for a log that several transactions share.
class TempLog {
 public:
  std::string dir() const { return dir_.file(""); }

 private:
  signertest::ScratchDir dir_;
};

class HandTransaction {
 public:
  // The configuration's keys over a base that computes: a merchant, the keys
  // directory, the namespace's version and the log in the temporary
  // directory (enabled; the tests decide whether it is ready).
  explicit HandTransaction(const Config& overrides = {}) {
    memset(&record, 0, sizeof record);
    config = tarv_create_map();
    request = tarv_create_map();
    reply = tarv_create_map();
    std::map<std::string, std::string> settings = {
        {"merchantID", "handmerchant"},     {"keysDirectory", dir.file("")},
        {"targetAPIVersion", "1.9"},        {"serverURL", "https://127.0.0.1:1/never"},
        {"enableLog", "true"},              {"logDirectory", dir.file("")},
        {"timeout", "10"}};
    for (const auto& pair : overrides) settings[pair.first] = pair.second;
    for (const auto& pair : settings) {
      if (pair.second != kOmit) tarv_add(config, pair.first.c_str(), pair.second.c_str());
    }
    record.config = config;
    record.request = request;
    record.reply = &reply;
    computed = get_effective_settings(&record) == 0;
  }
  ~HandTransaction() {
    free(record.signed_request);
    free(record.response.data);
    free(record.settings.xml_namespace_uri);
    if (record.request_document != nullptr) record.request_document->release();
    tarv_destroy_map(reply);
    tarv_destroy_map(request);
    tarv_destroy_map(config);
  }
  HandTransaction(const HandTransaction&) = delete;
  HandTransaction& operator=(const HandTransaction&) = delete;

  void set_signed_request(const std::string& text) {
    free(record.signed_request);
    record.signed_request = strdup(text.c_str());
  }
  // The body as the exchange would have stored it (bytes and one NUL).
  void set_response(const std::string& body) {
    free(record.response.data);
    record.response.data = static_cast<char*>(malloc(body.size() + 1));
    memcpy(record.response.data, body.data(), body.size());
    record.response.data[body.size()] = '\0';
    record.response.length = body.size();
  }
  // Makes the transaction one of the XML form.
  void set_request_document(const char* text) {
    char* error = nullptr;
    char allocated = 0;
    tarv_parse_xml(text, &record.request_document, &error, &allocated);
    if (allocated) free(error);
  }
  std::string log() const { return txtest::read_file(record.settings.log_file_path); }
  const char* reply_value(const char* name) { return tarv_get(reply, name); }

  signertest::ScratchDir dir;
  TarvMap* config = nullptr;
  TarvMap* request = nullptr;
  TarvMap* reply = nullptr;
  TarvTransaction record;
  bool computed = false;
};

}  // namespace handtx

#endif
