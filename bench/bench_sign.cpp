// signDocument for a 2 KB envelope and a 2048-bit key, against the floor of
// any signer that reads its key file per signature: reading and decrypting
// the same PKCS#12 file with OpenSSL plus one RSA-SHA1 signature.
//
// The two are timed alternately, signature by signature, in the same run, so
// that drifts of the machine's speed hit both alike; compare the "ratio"
// counter (signer time / floor time), not the milliseconds. The throughput
// benchmarks run at 1, 2, 4 and 8 threads (items_per_second).
//
// The key files are made with the openssl command in a scratch directory at
// start and removed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "bench_key_files.h"
#include "wssecurity.h"

namespace {

using bench::PASSWORD;
bench::KeyFiles* g_keys = nullptr;

std::string key_file(const char* name) { return g_keys->file(name); }

// An envelope of about 2 KB, as the client core wraps an NVP request.
std::string make_envelope() {
  std::string body;
  for (int i = 0; body.size() < 1800; ++i)
    body += "field" + std::to_string(i) + "=value number " + std::to_string(i * 7919) + "\n";
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
         "<nvpRequest xmlns=\"urn:schemas-tarvelon-com:transaction-data-1.0\">" +
         body + "</nvpRequest></soap:Body></soap:Envelope>";
}

const std::string& envelope() {
  static const std::string text = make_envelope();
  return text;
}

using bench::floor_signature;

bool signer_signature(const std::string& path) {
  char* out = nullptr;
  int rc = signDocument(envelope().c_str(), path.c_str(), PASSWORD, &out);
  std::free(out);
  return rc == 0;
}

template <typename F>
double seconds_of(F&& work, bool* ok) {
  auto start = std::chrono::steady_clock::now();
  *ok = work() && *ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Floor and signer alternately, one pair per iteration; the iteration time is
// the signer's, the ratio counter the signer's total over the floor's.
void BM_SignAgainstFloor(benchmark::State& state, const char* key_name) {
  const std::string path = key_file(key_name);
  double floor_total = 0;
  double sign_total = 0;
  bool ok = true;
  int64_t pairs = 0;
  for (auto _ : state) {
    bool floor_first = pairs % 2 == 0;  // alternate the order within a pair
    double floor_time = 0;
    double sign_time = 0;
    if (floor_first) floor_time = seconds_of([&] { return floor_signature(path); }, &ok);
    sign_time = seconds_of([&] { return signer_signature(path); }, &ok);
    if (!floor_first) floor_time = seconds_of([&] { return floor_signature(path); }, &ok);
    state.SetIterationTime(sign_time);
    floor_total += floor_time;
    sign_total += sign_time;
    ++pairs;
  }
  if (!ok) state.SkipWithError("a signature failed");
  state.counters["ratio"] = sign_total / floor_total;
  state.counters["floor_ms"] = floor_total * 1000 / static_cast<double>(pairs);
  state.counters["sign_ms"] = sign_total * 1000 / static_cast<double>(pairs);
}
BENCHMARK_CAPTURE(BM_SignAgainstFloor, modern, "modern.p12")->UseManualTime()->MinTime(3);
BENCHMARK_CAPTURE(BM_SignAgainstFloor, legacy, "legacy.p12")->UseManualTime()->MinTime(3);

void BM_SignThroughput(benchmark::State& state) {
  const std::string path = key_file("modern.p12");
  for (auto _ : state)
    if (!signer_signature(path)) state.SkipWithError("a signature failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignThroughput)->ThreadRange(1, 8)->UseRealTime()->MinTime(2);

void BM_FloorThroughput(benchmark::State& state) {
  const std::string path = key_file("modern.p12");
  for (auto _ : state)
    if (!floor_signature(path)) state.SkipWithError("a floor signature failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorThroughput)->ThreadRange(1, 8)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  xercesc::XMLPlatformUtils::Initialize();
  {
    bench::KeyFiles keys;
    if (!keys.made()) {
      std::fprintf(stderr, "cannot make the key files with openssl\n");
      return 1;
    }
    g_keys = &keys;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  xercesc::XMLPlatformUtils::Terminate();
  return 0;
}
