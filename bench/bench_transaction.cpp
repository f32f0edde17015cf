// A full transaction (tarv_run_transaction, NVP form, log off) against the
// gateway simulator on loopback, beside the floor that any client of this
// gateway pays per transaction: reading and decrypting the PKCS#12 key file,
// one RSA-SHA1 signature, and one TLS handshake with the same simulator.
//
// Single thread: client CPU time (this process; the simulator is another
// process) of a transaction and of the floor, timed alternately pair by pair
// so that the machine's speed drifts hit both alike. "ratio_median" is the
// median of the per-pair ratios (transaction / floor); compare that, not the
// milliseconds.
//
// Throughput at 1, 2, 4 and 8 threads: slices in which every thread runs the
// floor, alternating with slices in which every thread runs transactions;
// "tx_per_s" and "floor_per_s" are wall-clock rates over the slices and
// "ratio_median" the median of the per-slice-pair ratios of floor rate to
// transaction rate.
//
// Key files are made with the openssl command in a scratch directory; the
// simulator is started from the build tree and stopped at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_key_files.h"
#include "gateway_simulator_process.h"
#include "tarvelon.h"
#include "bench_rounds.h"

namespace {

using bench::PASSWORD;
bench::KeyFiles* g_keys = nullptr;
simtest::GatewaySimulator* g_simulator = nullptr;

// ---- the transaction ----------------------------------------------------

struct MapRelease {
  void operator()(TarvMap* map) const { tarv_destroy_map(map); }
};
using MapPtr = std::unique_ptr<TarvMap, MapRelease>;

MapPtr make_config() {
  MapPtr config(tarv_create_map());
  const std::pair<const char*, std::string> pairs[] = {
      {"merchantID", "benchMerchant"},      {"keysDirectory", g_keys->dir()},
      {"keyFilename", "modern.p12"},        {"password", PASSWORD},
      {"targetAPIVersion", "1.101"},        {"serverURL", g_simulator->url()},
      {"sslCertFile", g_simulator->ca_file()}};
  for (const auto& [name, value] : pairs) tarv_add(config.get(), name, value.c_str());
  return config;
}

// A request of about a kilobyte: a card authorisation with an order's items.
bool transaction(TarvMap* config) {
  MapPtr request(tarv_create_map());
  tarv_add(request.get(), "merchantReferenceCode", "bench-order-1");
  tarv_add(request.get(), "authorizeCard_run", "true");
  tarv_add(request.get(), "amount", "42.00");
  tarv_add(request.get(), "currency", "EUR");
  tarv_add(request.get(), "card_accountNumber", "4111111111111111");
  tarv_add(request.get(), "card_expirationMonth", "12");
  tarv_add(request.get(), "card_expirationYear", "2031");
  for (int i = 0; i < 20; ++i) {
    std::string prefix = "item_" + std::to_string(i) + "_";
    tarv_add(request.get(), (prefix + "unitPrice").c_str(), "2.10");
    tarv_add(request.get(), (prefix + "productName").c_str(), "bench product");
  }
  TarvMap* reply = nullptr;
  int status = tarv_run_transaction(config, request.get(), &reply);
  bool ok = status == 0 && reply != nullptr && tarv_get(reply, "decision") != nullptr;
  tarv_destroy_map(reply);
  return ok;
}

// ---- the floor ------------------------------------------------------------

// One TLS handshake with the simulator, its certificate verified against the
// CA bundle, and nothing sent.
bool tls_handshake() {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  std::string url = g_simulator->url();
  std::string ca = g_simulator->ca_file();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  bool ok = curl_easy_perform(curl) == CURLE_OK;
  curl_easy_cleanup(curl);
  return ok;
}

bool floor_work() { return bench::floor_signature(g_keys->file("modern.p12")) && tls_handshake(); }

// ---- measuring ------------------------------------------------------------

double process_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Work>
double cpu_seconds_of(Work work, bool* ok) {
  double start = process_cpu_seconds();
  *ok = work() && *ok;
  return process_cpu_seconds() - start;
}

void BM_TransactionAgainstFloor(benchmark::State& state) {
  MapPtr config = make_config();
  std::vector<double> ratios;
  double transaction_total = 0;
  double floor_total = 0;
  bool ok = true;
  for (auto _ : state) {
    bool floor_first = ratios.size() % 2 == 0;  // alternate the order within a pair
    double floor_time = floor_first ? cpu_seconds_of(floor_work, &ok) : 0;
    double transaction_time = cpu_seconds_of([&] { return transaction(config.get()); }, &ok);
    if (!floor_first) floor_time = cpu_seconds_of(floor_work, &ok);
    state.SetIterationTime(transaction_time);
    transaction_total += transaction_time;
    floor_total += floor_time;
    if (floor_time > 0) ratios.push_back(transaction_time / floor_time);
  }
  if (!ok) state.SkipWithError("a transaction or a floor step failed");
  const double pairs = static_cast<double>(ratios.size());
  state.counters["ratio_median"] = median(ratios);
  state.counters["tx_cpu_ms"] = transaction_total * 1000 / pairs;
  state.counters["floor_cpu_ms"] = floor_total * 1000 / pairs;
}
BENCHMARK(BM_TransactionAgainstFloor)->UseManualTime()->MinTime(5)->Unit(benchmark::kMillisecond);

// Wall-clock seconds for `threads` threads each doing `each` runs of `work`.
template <typename Work>
double slice_seconds(int threads, int each, Work work, std::atomic<bool>* ok) {
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < each; ++i)
        if (!work()) *ok = false;
    });
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Throughput(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int each = 8;
  MapPtr config = make_config();  // read by every thread, changed by none
  std::atomic<bool> ok{true};
  std::vector<double> ratios;
  double transaction_seconds = 0;
  double floor_seconds = 0;
  for (auto _ : state) {
    double floor_slice = slice_seconds(threads, each, floor_work, &ok);
    double transaction_slice =
        slice_seconds(threads, each, [&] { return transaction(config.get()); }, &ok);
    state.SetIterationTime(transaction_slice);
    floor_seconds += floor_slice;
    transaction_seconds += transaction_slice;
    ratios.push_back(floor_slice / transaction_slice);  // = transaction rate / floor rate
  }
  if (!ok) state.SkipWithError("a transaction or a floor step failed");
  const double runs = static_cast<double>(ratios.size()) * threads * each;
  state.counters["tx_per_s"] = runs / transaction_seconds;
  state.counters["floor_per_s"] = runs / floor_seconds;
  state.counters["ratio_median"] = median(ratios);
}
BENCHMARK(BM_Throughput)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->MinTime(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::KeyFiles keys;
  if (!keys.made()) {
    std::fprintf(stderr, "cannot make the key files with openssl\n");
    return 1;
  }
  g_keys = &keys;
  simtest::SimulatorOptions options;
  options.trust = {keys.file("cert.pem")};
  options.record = false;
  auto simulator = std::make_unique<simtest::GatewaySimulator>(options);
  if (!simulator->started()) {
    std::fprintf(stderr, "the gateway simulator did not start:\n%s\n", simulator->output().c_str());
    return 1;
  }
  g_simulator = simulator.get();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
