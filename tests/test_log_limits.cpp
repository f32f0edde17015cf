// The log under what the process meets from outside: a file-size limit with
// SIGXFSZ at its default action (as PHP leaves it), a lock on the log held by
// another process, and an entry torn by a writer that was killed. Whole
// transactions run against the gateway simulator, each in a child process of
// its own, so that a process the kernel ends shows as such.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end_support.h"
#include "log.h"
#include "log_file.h"
#include "transaction.h"

namespace fs = std::filesystem;

namespace {

using e2e::Pairs;
using simtest::GatewaySimulator;
using Clock = std::chrono::steady_clock;

constexpr char kHeadPattern[] = R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} +\d+ (.{10}) > )";

std::string read_file(const fs::path& path) { return simtest::read_whole_file(path.string()); }

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Head {
  size_t offset;     // where the entry begins (a transaction start: its empty line)
  std::string type;  // the ten characters of its type
};

// The entries of a log: every line that is an entry's head, in order.
std::vector<Head> heads_of(const std::string& text) {
  static const std::regex head(kHeadPattern);
  std::vector<Head> heads;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::smatch match;
    if (std::regex_search(line, match, head)) {
      const bool rule = match[1] == TARV_LT_TRANSTART;
      heads.push_back({rule ? at - 81 : at, match[1]});
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return heads;
}

std::vector<std::string> types_of(const std::string& text) {
  std::vector<std::string> types;
  for (const Head& head : heads_of(text)) types.push_back(head.type);
  return types;
}

// Waits for a child; its exit code, or -(signal) when a signal ended it.
int wait_for(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class LogLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(simulator_.started()) << simulator_.output();
    char pattern[] = "/tmp/tarv-log-limits-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    log_ = dir_ / "tarv.log";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  Pairs config() const {
    return e2e::with(e2e::simulator_config(simulator_), {{"enableLog", "true"},
                                                         {"logDirectory", dir_.string()},
                                                         {"logFilename", "tarv.log"}});
  }

  // Runs one transaction in a child process under the file-size limit
  // (`limit` bytes; RLIM_INFINITY for none) with SIGXFSZ at its default
  // action; the transaction's status, or -(signal) when the process died.
  int run_limited(rlim_t limit) const {
    const Pairs settings = config();
    const pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_DFL);
      struct rlimit lowered {};
      getrlimit(RLIMIT_FSIZE, &lowered);
      lowered.rlim_cur = limit;
      if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) _exit(100);
      _exit(e2e::run(settings, {{"merchantReferenceCode", "limit"},
                                {"card_accountNumber", "4111111111111111"},
                                {"amount", "3.00"}})
                .status);
    }
    return child > 0 ? wait_for(child) : -1000;
  }

  GatewaySimulator simulator_;
  fs::path dir_;
  fs::path log_;
};

// The file-size limit met at each place of a transaction's log: the entries
// that would end past it are lost whole, without a write, so the kernel never
// raises SIGXFSZ; the process lives and returns the transaction's status, and
// the file ends in a whole entry, never past the limit.
TEST_F(LogLimits, FileSizeLimitCostsEntriesNeverTheProcess) {
  ASSERT_EQ(run_limited(RLIM_INFINITY), 0);
  const std::string whole = read_file(log_);
  const std::vector<Head> heads = heads_of(whole);
  ASSERT_GE(heads.size(), 5u) << whole;
  auto offset_of = [&](const char* type) {
    for (const Head& head : heads)
      if (head.type == type) return head.offset;
    ADD_FAILURE() << "no " << type << " entry in\n" << whole;
    return size_t{0};
  };
  // Less than the shortest head (38 bytes): no later entry fits either.
  constexpr size_t kInside = 30;
  const struct {
    const char* name;
    size_t limit;
    std::string earlier;  // the file before the transaction
  } cases[] = {
      {"inside the file start", kInside, ""},
      {"inside the transaction start", offset_of(TARV_LT_TRANSTART) + kInside, ""},
      {"inside the request", offset_of(TARV_LT_REQUEST) + kInside, ""},
      {"inside the reply", offset_of(TARV_LT_REPLY) + kInside, ""},
      {"the configuration ends exactly at the limit", offset_of(TARV_LT_REQUEST), ""},
      {"file already at the limit", 64, std::string(63, 'e') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    if (!c.earlier.empty()) write_file(log_, c.earlier);
    EXPECT_EQ(run_limited(c.limit), 0);
    const std::string text = fs::exists(log_) ? read_file(log_) : "";
    EXPECT_LE(text.size(), c.limit);
    if (!text.empty()) {
      EXPECT_EQ(text.back(), '\n') << text;
    }
    if (!c.earlier.empty()) {
      EXPECT_EQ(text, c.earlier);
      continue;
    }
    // The entries that fit, in order, each whole: the file is the first
    // entries of the unlimited run's, to the byte in length.
    const std::vector<std::string> types = types_of(text);
    const std::vector<Head> fitted = heads_of(whole);
    ASSERT_LE(types.size(), fitted.size());
    for (size_t n = 0; n < types.size(); ++n) EXPECT_EQ(types[n], fitted[n].type);
    const size_t expected = types.size() < fitted.size() ? fitted[types.size()].offset : whole.size();
    EXPECT_EQ(text.size(), expected) << text;
  }
}

}  // namespace
