// Runs the gateway simulator as a child process for a test: in a temporary
// directory of its own, with its CA bundle, port file, record directory and
// output there; stopped with SIGTERM when the object goes.
//
// The test program must be built with TARV_GATEWAY_SIMULATOR (the path of
// the executable) and TARV_TEST_BINARY_DIR (for the merchant key files of
// the "signer_keys" fixture); see tests/gateway_simulator.cmake.
#ifndef TARV_TESTS_GATEWAY_SIMULATOR_PROCESS_H
#define TARV_TESTS_GATEWAY_SIMULATOR_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace simtest {

inline std::string key_file(const std::string& name) {
  return std::string(TARV_TEST_BINARY_DIR) + "/keys/" + name;
}

inline std::string read_whole_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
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
};

class GatewaySimulator {
 public:
  explicit GatewaySimulator(const SimulatorOptions& options = SimulatorOptions()) {
    char pattern[] = "/tmp/tarv-gateway-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    std::vector<std::string> args{TARV_GATEWAY_SIMULATOR, "--ca-out",    ca_file(),
                                  "--port-file",          file("port"),  "--record-dir",
                                  file("records")};
    for (const std::string& pem : options.trust) args.insert(args.end(), {"--trust", pem});
    if (!options.outcome.empty()) args.insert(args.end(), {"--outcome", options.outcome});
    if (options.delay_ms >= 0)
      args.insert(args.end(), {"--delay-ms", std::to_string(options.delay_ms)});
    spawn(args);
    wait_for_port();
  }

  ~GatewaySimulator() {
    stop();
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
      if (name.rfind("request-", 0) == 0 && name.size() == 18 && name.find(".partial") == std::string::npos)
        names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<Record> result;
    for (const std::string& name : names) result.emplace_back(read_whole_file(name));
    return result;
  }

  // Sends SIGTERM and waits; the exit status (0 for a clean stop), or -1
  // when the simulator was not running or had to be killed.
  int stop() {
    if (pid_ <= 0) return exit_status_;
    kill(pid_, SIGTERM);
    exit_status_ = wait_for_exit(std::chrono::seconds(10));
    if (exit_status_ == -2) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exit_status_ = -1;
    }
    pid_ = -1;
    return exit_status_;
  }

 private:
  void spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file("output.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  // The exit status, or -2 when the child is still running after `limit`.
  int wait_for_exit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_)
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return -2;
  }

  void wait_for_port() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      std::string text = read_whole_file(file("port"));
      if (!text.empty()) {
        port_ = std::atoi(text.c_str());
        return;
      }
      int status = wait_for_exit(std::chrono::milliseconds(5));
      if (status != -2) {  // it ended before listening
        exit_status_ = status;
        pid_ = -1;
      }
    }
  }

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = -1;
  int exit_status_ = -1;
};

}  // namespace simtest

#endif
