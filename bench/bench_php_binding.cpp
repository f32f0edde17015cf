// tarv_run_transaction called from PHP through the extension against the
// same transaction through the C interface, both against the gateway
// simulator on 127.0.0.1, interleaved round by round in the same run.
//
// A round is ROUND_SIZE transactions through C and ROUND_SIZE through PHP
// (which of the two goes first alternates). The PHP side runs in one php
// process that times its own loop, so the process start and the pipe are not
// counted. Each side's client CPU time (the simulator is another process) is
// what the binding adds to: compare "cpu_ratio_median" (PHP / C CPU time of a
// round, median over the rounds); the binding's overhead is that ratio minus
// one. "wall_ratio_median" is the same for the wall-clock time.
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
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gateway_simulator_process.h"
#include "tarvelon.h"
#include "bench_rounds.h"

extern char** environ;

namespace {

constexpr int ROUND_SIZE = 10;
constexpr char PASSWORD[] = "bench-pass";

// The request of bench_php_binding.php, field for field, with the two
// pairs the binding adds.
const char* const REQUEST[][2] = {
    {"merchantReferenceCode", "bench-order-1"}, {"authorizeService_run", "true"},
    {"cardNumber", "4111111111111111"},     {"cardExpirationMonth", "12"},
    {"cardExpirationYear", "2031"},         {"amount", "49.90"},
    {"currency", "EUR"},                    {"clientLibrary", "PHP"},
    {"clientLibraryVersion", "5.0.0"}};

std::string g_dir;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

pid_t spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// CPU time (user and system) and wall-clock time of some transactions, in
// seconds; negative when any of them failed.
struct Times {
  double cpu = -1;
  double wall = -1;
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

  Times transactions(int count) {
    std::fprintf(to, "%d\n", count);
    std::fflush(to);
    long long cpu = 0, wall = 0;
    int failed = 1;
    Times times;
    if (std::fscanf(from, "%lld %lld %d", &cpu, &wall, &failed) == 3 && failed == 0)
      times = {static_cast<double>(cpu) / 1e9, static_cast<double>(wall) / 1e9};
    return times;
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

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The same transactions through the C interface in this process. Like the
// binding, every transaction gets a new request map.
Times c_transactions(TarvMap* config, int count) {
  double cpu = process_cpu_seconds();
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
  Times times;
  if (ok) {
    times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.cpu = process_cpu_seconds() - cpu;
  }
  return times;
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

bool write_config(const simtest::GatewaySimulator& simulator) {
  std::ofstream file(g_dir + "/tarvelon.ini");
  file << "merchantID=benchMerchant\nkeysDirectory=" << g_dir << "\npassword=" << PASSWORD
       << "\ntargetAPIVersion=1.200\nserverURL=" << simulator.url()
       << "\nsslCertFile=" << simulator.ca_file() << "\n";
  return static_cast<bool>(file);
}

PhpSide* g_php = nullptr;

void BM_PhpAgainstC(benchmark::State& state) {
  TarvMap* config = tarv_load_config((g_dir + "/tarvelon.ini").c_str());
  std::vector<double> cpu_ratios, wall_ratios;
  double php_cpu = 0, c_cpu = 0;
  for (auto _ : state) {
    bool c_first = cpu_ratios.size() % 2 == 0;
    Times c = c_first ? c_transactions(config, ROUND_SIZE) : Times();
    Times php = g_php->transactions(ROUND_SIZE);
    if (!c_first) c = c_transactions(config, ROUND_SIZE);
    if (c.cpu <= 0 || php.cpu <= 0) {
      state.SkipWithError("a transaction failed");
      break;
    }
    state.SetIterationTime(php.wall);
    cpu_ratios.push_back(php.cpu / c.cpu);
    wall_ratios.push_back(php.wall / c.wall);
    php_cpu += php.cpu;
    c_cpu += c.cpu;
  }
  tarv_destroy_map(config);
  if (cpu_ratios.empty()) return;
  double transactions = static_cast<double>(cpu_ratios.size()) * ROUND_SIZE;
  state.counters["cpu_ratio_median"] = median(cpu_ratios);
  state.counters["wall_ratio_median"] = median(wall_ratios);
  state.counters["php_cpu_ms"] = php_cpu * 1000 / transactions;
  state.counters["c_cpu_ms"] = c_cpu * 1000 / transactions;
}
BENCHMARK(BM_PhpAgainstC)->UseManualTime()->Iterations(101)->Unit(benchmark::kMillisecond);

}  // namespace

// Runs the benchmarks while the simulator and php are up; false when either
// could not be started.
bool run_with_peers(int* argc, char** argv) {
  simtest::SimulatorOptions options;
  options.trust = {g_dir + "/cert.pem"};
  options.record = false;
  simtest::GatewaySimulator simulator(options);
  PhpSide php;
  if (!simulator.started() || !write_config(simulator) || !php.start(g_dir + "/tarvelon.ini"))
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
