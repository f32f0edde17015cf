// Running whole transactions through the public interface against the
// gateway simulator: configuration and request maps from name-value lists,
// and the reply map read back by name.
#ifndef TARV_TESTS_END_TO_END_SUPPORT_H
#define TARV_TESTS_END_TO_END_SUPPORT_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gateway_simulator_process.h"
#include "tarvelon.h"

namespace e2e {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct MapRelease {
  void operator()(TarvMap* map) const { tarv_destroy_map(map); }
};
using MapPtr = std::unique_ptr<TarvMap, MapRelease>;

constexpr char KEY_PASSWORD[] = "merchant-pass";
constexpr char API_VERSION[] = "1.101";
constexpr char NAMESPACE[] = "urn:schemas-tarvelon-com:transaction-data-1.101";

inline MapPtr make_map(const Pairs& pairs) {
  MapPtr map(tarv_create_map());
  for (const auto& [name, value] : pairs) tarv_add(map.get(), name.c_str(), value.c_str());
  return map;
}

// A configuration that signs with the merchant's key file and posts to the
// simulator with its CA bundle.
inline Pairs simulator_config(const simtest::GatewaySimulator& simulator) {
  return {{"merchantID", "testMerchant"},
          {"keysDirectory", std::string(TARV_TEST_BINARY_DIR) + "/keys"},
          {"keyFilename", "modern.p12"},
          {"password", KEY_PASSWORD},
          {"targetAPIVersion", API_VERSION},
          {"serverURL", simulator.url()},
          {"sslCertFile", simulator.ca_file()},
          {"timeout", "20"}};
}

inline Pairs with(Pairs pairs, const Pairs& more) {
  pairs.insert(pairs.end(), more.begin(), more.end());
  return pairs;
}

struct Outcome {
  int status = -100;
  MapPtr reply;

  // The newest reply pair of that name, as the caller reads it.
  std::string get(const std::string& name) const {
    const char* value = reply ? tarv_get(reply.get(), name.c_str()) : nullptr;
    return value != nullptr ? value : "";
  }
  bool has(const std::string& name) const {
    return reply && tarv_get(reply.get(), name.c_str()) != nullptr;
  }
  int count() const { return reply ? tarv_get_count(reply.get()) : 0; }
  // Every pair, for failure messages.
  std::string text() const {
    std::string all;
    if (!reply) return all;
    const char* name = nullptr;
    const char* value = nullptr;
    for (tarv_get_first(reply.get(), &name, &value); name != nullptr;
         tarv_get_next(reply.get(), &name, &value))
      all += std::string(name) + "=" + value + "\n";
    return all;
  }
};

inline Outcome run(const Pairs& config, TarvMap* request) {
  MapPtr config_map = make_map(config);
  Outcome outcome;
  TarvMap* reply = nullptr;
  outcome.status = tarv_run_transaction(config_map.get(), request, &reply);
  outcome.reply.reset(reply);
  return outcome;
}

inline Outcome run(const Pairs& config, const Pairs& request) {
  MapPtr request_map = make_map(request);
  return run(config, request_map.get());
}

// An XML-form request: a requestMessage of the configured namespace holding
// `content`.
inline Pairs xml_request(const std::string& content) {
  return {{"_xmlDocument", std::string("<requestMessage xmlns=\"") + NAMESPACE + "\">" + content +
                               "</requestMessage>"}};
}

}  // namespace e2e

#endif
