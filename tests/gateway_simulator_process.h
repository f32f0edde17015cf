// Runs the gateway simulator as a child process for a test: in a temporary
// directory of its own, with its CA bundle, port file, record directory and
// output there; stopped with SIGTERM when the object goes.
//
// The test program must be built with TARV_GATEWAY_SIMULATOR (the path of
// the executable) and TARV_TEST_BINARY_DIR (for the merchant key files of
// the "signer_keys" fixture); see tests/gateway_simulator.cmake.
#ifndef TARV_TESTS_GATEWAY_SIMULATOR_PROCESS_H
#define TARV_TESTS_GATEWAY_SIMULATOR_PROCESS_H

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace simtest {

inline std::string key_file(const std::string& name) {
  return std::string(TARV_TEST_BINARY_DIR) + "/keys/" + name;
}

// One request as the simulator recorded it (format: request_record.h of the
// simulator).
class Record {
 public:
  explicit Record(const std::string& text) {
    size_t end = text.find("\n\n");
    std::istringstream head(text.substr(0, end));
    body_ = end == std::string::npos ? "" : text.substr(end + 2);
    std::string line;
    while (std::getline(head, line)) {
      size_t colon = line.find(": ");
      if (colon != std::string::npos)
        lines_.emplace_back(line.substr(0, colon), unescape(line.substr(colon + 2)));
    }
  }

  // The first value of a key ("verification", "form", ...); "" when absent.
  std::string value(const std::string& key) const {
    for (const auto& [k, v] : lines_)
      if (k == key) return v;
    return "";
  }
  bool verified() const { return value("verification") == "verified"; }

  // The last request field of that name; "" when absent.
  std::string field(const std::string& name) const {
    std::string found;
    for (const auto& [k, v] : fields())
      if (k == name) found = v;
    return found;
  }
  bool has_field(const std::string& name) const {
    for (const auto& [k, v] : fields())
      if (k == name) return true;
    return false;
  }
  std::vector<std::pair<std::string, std::string>> fields() const {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& [k, v] : lines_)
      if (k == "field") {
        size_t equals = v.find('=');
        result.emplace_back(v.substr(0, equals), v.substr(equals + 1));
      }
    return result;
  }

  // The value of an HTTP header (name compared without case); "" when absent.
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : lines_) {
      size_t colon = v.find(": ");
      if (k == "header" && colon == name.size() &&
          std::equal(name.begin(), name.end(), v.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return v.substr(colon + 2);
    }
    return "";
  }
  const std::string& body() const { return body_; }

 private:
  static std::string unescape(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 == text.size()) {
        result += text[i];
        continue;
      }
      char c = text[++i];
      result += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return result;
  }

  std::vector<std::pair<std::string, std::string>> lines_;
  std::string body_;
};

struct SimulatorOptions {
  std::vector<std::string> trust{key_file("merchant.cert.pem")};
  std::string outcome;  // empty: the simulator's default
  int delay_ms = -1;    // negative: the simulator's default
  bool record = true;   // false: nothing recorded (records() stays empty)
};

class GatewaySimulator {
 public:
  explicit GatewaySimulator(const SimulatorOptions& options = SimulatorOptions()) {
    char pattern[] = "/tmp/tarv-gateway-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    std::vector<std::string> args{TARV_GATEWAY_SIMULATOR, "--ca-out", ca_file(), "--port-file",
                                  file("port")};
    if (options.record) args.insert(args.end(), {"--record-dir", file("records")});
    for (const std::string& pem : options.trust) args.insert(args.end(), {"--trust", pem});
    if (!options.outcome.empty()) args.insert(args.end(), {"--outcome", options.outcome});
    if (options.delay_ms >= 0)
      args.insert(args.end(), {"--delay-ms", std::to_string(options.delay_ms)});
    if (process_.start(args, file("output.txt")))
      process_.wait_until([this] { return read_port(); });
  }

  ~GatewaySimulator() {
    process_.stop();
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  GatewaySimulator(const GatewaySimulator&) = delete;
  GatewaySimulator& operator=(const GatewaySimulator&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  std::string ca_file() const { return file("ca.pem"); }
  std::string url(const std::string& path = "/commerce/1.x/transactionProcessor") const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // A file name inside the simulator's temporary directory.
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  // What the simulator wrote on standard output and error.
  std::string output() const { return read_whole_file(file("output.txt")); }

  // Every request recorded so far, in the order received.
  std::vector<Record> records() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(file("records"), ignored)) {
      std::string name = entry.path().filename().string();
      // "request-NNNNNN.txt"; a file still being written has a longer name.
      if (name.rfind("request-", 0) == 0 && name.size() == 18) names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<Record> result;
    for (const std::string& name : names) result.emplace_back(read_whole_file(name));
    return result;
  }

  // Sends SIGTERM and waits; the exit status (0 for a clean stop).
  int stop() { return process_.stop(); }

 private:
  bool read_port() {
    std::string text = read_whole_file(file("port"));
    if (!text.empty()) port_ = std::atoi(text.c_str());
    return port_ > 0;
  }

  std::string dir_;
  ChildProcess process_;
  int port_ = -1;
};

}  // namespace simtest

#endif
