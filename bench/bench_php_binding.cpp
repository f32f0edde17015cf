// tarv_run_transaction called from PHP through the extension against the
// same transaction through the C interface, both against the gateway
// simulator on 127.0.0.1, interleaved round by round in the same run.
//
// A round is ROUND_SIZE transactions through C and ROUND_SIZE through PHP
// (which of the two goes first alternates). The PHP side runs in one php
// process that times its own loop, so the process start and the pipe are not
// counted. Compare the "median_ratio" counter (PHP time / C time of a round,
// median over the rounds): the binding's overhead is that ratio minus one.
//
// The merchant key, the simulator's CA bundle and the configuration file are
// made in a scratch directory at start and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tarvelon.h"

extern char** environ;

namespace {

constexpr int ROUND_SIZE = 20;
constexpr char PASSWORD[] = "bench-pass";

// The request of bench_php_binding.php, field for field, with the two
// pairs the binding adds.
const char* const REQUEST[][2] = {
    {"merchantReference", "bench-order-1"}, {"authorizeService_run", "true"},
    {"cardNumber", "4111111111111111"},     {"cardExpirationMonth", "12"},
    {"cardExpirationYear", "2031"},         {"amount", "49.90"},
    {"currency", "EUR"},                    {"clientLibrary", "PHP"},
    {"clientLibraryVersion", "5.0.0"}};

std::string g_dir;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string read_file(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

pid_t spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The gateway simulator, trusting the bench merchant's certificate.
struct Simulator {
  pid_t pid = -1;
  int port = 0;

  bool start() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (g_dir + "/simulator.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid = spawn({TARV_GATEWAY_SIMULATOR, "--ca-out", g_dir + "/ca.pem", "--trust",
                 g_dir + "/cert.pem", "--port-file", g_dir + "/port"},
                &actions);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; pid > 0 && i < 2000 && port == 0; ++i) {
      port = std::atoi(read_file(g_dir + "/port").c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return port > 0;
  }
  ~Simulator() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// One php process running bench_php_binding.php, driven through two pipes.
struct PhpSide {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;

  bool start(const std::string& config_file) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid = spawn({TARV_PHP_BINARY, "-n", "-d", std::string("extension=") + TARV_PHP_EXTENSION,
                 TARV_BENCH_SOURCE_DIR "/bench_php_binding.php", config_file},
                &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to = fdopen(in[1], "w");
    from = fdopen(out[0], "r");
    return pid > 0 && to != nullptr && from != nullptr;
  }

  // Seconds that `count` transactions took in PHP; negative when any failed.
  double transactions(int count) {
    std::fprintf(to, "%d\n", count);
    std::fflush(to);
    long long nanoseconds = 0;
    int failed = 1;
    if (std::fscanf(from, "%lld %d", &nanoseconds, &failed) != 2 || failed != 0) return -1;
    return static_cast<double>(nanoseconds) / 1e9;
  }

  ~PhpSide() {
    if (to != nullptr) {
      std::fputs("quit\n", to);
      std::fclose(to);
    }
    if (from != nullptr) std::fclose(from);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

// Seconds that `count` transactions took through the C interface; negative
// when any failed. Like the binding, every transaction gets a new request map.
double c_transactions(TarvMap* config, int count) {
  auto start = std::chrono::steady_clock::now();
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    TarvMap* request = tarv_create_map();
    for (const auto& pair : REQUEST) tarv_add(request, pair[0], pair[1]);
    TarvMap* reply = nullptr;
    ok = tarv_run_transaction(config, request, &reply) == TARV_S_OK && ok;
    tarv_destroy_map(reply);
    tarv_destroy_map(request);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

bool make_files() {
  char pattern[] = "/tmp/tarv-bench-php-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  g_dir = pattern;
  return run("cd '" + g_dir +
             "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem"
             " -days 2 -subj /CN=Bench\\ Merchant >/dev/null 2>&1"
             " && openssl pkcs12 -export -inkey key.pem -in cert.pem -out benchMerchant.p12"
             " -passout pass:" + PASSWORD + " >/dev/null 2>&1");
}

bool write_config(int port) {
  std::ofstream file(g_dir + "/tarvelon.ini");
  file << "merchantID=benchMerchant\nkeysDirectory=" << g_dir << "\npassword=" << PASSWORD
       << "\ntargetAPIVersion=1.200\nserverURL=https://127.0.0.1:" << port
       << "/commerce/1.x/transactionProcessor\nsslCertFile=" << g_dir << "/ca.pem\n";
  return static_cast<bool>(file);
}

PhpSide* g_php = nullptr;

void BM_PhpAgainstC(benchmark::State& state) {
  TarvMap* config = tarv_load_config((g_dir + "/tarvelon.ini").c_str());
  std::vector<double> ratios;
  double php_total = 0;
  double c_total = 0;
  for (auto _ : state) {
    bool c_first = ratios.size() % 2 == 0;
    double c_time = c_first ? c_transactions(config, ROUND_SIZE) : 0;
    double php_time = g_php->transactions(ROUND_SIZE);
    if (!c_first) c_time = c_transactions(config, ROUND_SIZE);
    if (c_time <= 0 || php_time <= 0) {
      state.SkipWithError("a transaction failed");
      break;
    }
    state.SetIterationTime(php_time);
    ratios.push_back(php_time / c_time);
    php_total += php_time;
    c_total += c_time;
  }
  tarv_destroy_map(config);
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  state.counters["median_ratio"] = ratios[ratios.size() / 2];
  state.counters["min_ratio"] = ratios.front();
  state.counters["max_ratio"] = ratios.back();
  double transactions = static_cast<double>(ratios.size()) * ROUND_SIZE;
  state.counters["php_ms"] = php_total * 1000 / transactions;
  state.counters["c_ms"] = c_total * 1000 / transactions;
}
BENCHMARK(BM_PhpAgainstC)->UseManualTime()->Iterations(41)->Unit(benchmark::kMillisecond);

}  // namespace

// Runs the benchmarks while the simulator and php are up; false when either
// could not be started.
bool run_with_peers(int* argc, char** argv) {
  Simulator simulator;
  PhpSide php;
  if (!simulator.start() || !write_config(simulator.port) || !php.start(g_dir + "/tarvelon.ini"))
    return false;
  g_php = &php;
  benchmark::Initialize(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

int main(int argc, char** argv) {
  bool ok = make_files() && run_with_peers(&argc, argv);
  if (!ok) std::fprintf(stderr, "cannot start the gateway simulator or php\n");
  run("rm -rf '" + g_dir + "'");
  return ok ? 0 : 1;
}
