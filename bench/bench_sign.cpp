// signDocument for a 2 KB envelope and a 2048-bit key, against the floor of
// any signer that reads its key file per signature: reading and decrypting
// the same PKCS#12 file with OpenSSL plus one RSA-SHA1 signature.
//
// The two are timed alternately, signature by signature, in the same run, so
// that drifts of the machine's speed hit both alike; compare the "ratio"
// counter (signer time / floor time), not the milliseconds. The throughput
// benchmarks run at 1, 2, 4 and 8 threads (items_per_second).
//
// BM_SignLargeValue signs envelopes whose nvpRequest holds one value of 100 KB
// to 16 MB (customer text passed through unchecked), beside a floor that grows
// with the envelope as any signer's must: the key-file floor above plus one
// parse of the envelope and one SHA-1 over its bytes. "sign_ms_per_MB" (the
// median round's) should stay flat across the sizes; "ratio_median" is the
// median of the per-round ratios (signer / floor).
//
// BM_SignLookalikePlaceholders signs envelopes with N and 2N elements named
// like the placeholder in another namespace; see its comment.
//
// The key files are made with the openssl command in a scratch directory at
// start and removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <openssl/sha.h>
#include <xercesc/util/PlatformUtils.hpp>

#include "bench_key_files.h"
#include "wssecurity.h"
#include "xml_document_text.h"
#include "bench_rounds.h"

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

// An envelope whose nvpRequest holds a few short pairs and one value of
// `value_bytes` bytes of plain text.
std::string make_large_envelope(size_t value_bytes) {
  static const char TEXT[] = "Customer note, line of free text 0123456789. ";
  std::string value;
  value.reserve(value_bytes);
  while (value.size() < value_bytes) value += TEXT;
  value.resize(value_bytes);
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
         "<nvpRequest xmlns=\"urn:schemas-tarvelon-com:transaction-data-1.0\">\n"
         "merchantID=benchMerchant\nccAuthService_run=true\nnote=" +
         value + "\n</nvpRequest></soap:Body></soap:Envelope>";
}

using bench::floor_signature;

bool signer_signature(const std::string& text, const std::string& path) {
  char* out = nullptr;
  int rc = signDocument(text.c_str(), path.c_str(), PASSWORD, &out);
  std::free(out);
  return rc == 0;
}

bool signer_signature(const std::string& path) { return signer_signature(envelope(), path); }

// The key-file floor plus what every signer does with the envelope's bytes:
// parse them once and hash them once.
bool floor_for_text(const std::string& text, const std::string& path) {
  xercesc::DOMDocument* parsed = xml_parse_untrusted(text.data(), text.size(), "floor", nullptr);
  if (parsed == nullptr) return false;
  parsed->release();
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return floor_signature(path);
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

// One value of state.range(0) KB: signer and its floor alternately, round by
// round.
void BM_SignLargeValue(benchmark::State& state) {
  const std::string path = key_file("modern.p12");
  const std::string text = make_large_envelope(static_cast<size_t>(state.range(0)) * 1024);
  std::vector<double> ratios;
  std::vector<double> sign_times;
  double sign_total = 0;
  double floor_total = 0;
  bool ok = true;
  for (auto _ : state) {
    const bool floor_first = ratios.size() % 2 == 0;
    double floor_time = 0;
    if (floor_first) floor_time = seconds_of([&] { return floor_for_text(text, path); }, &ok);
    const double sign_time = seconds_of([&] { return signer_signature(text, path); }, &ok);
    if (!floor_first) floor_time = seconds_of([&] { return floor_for_text(text, path); }, &ok);
    state.SetIterationTime(sign_time);
    sign_total += sign_time;
    floor_total += floor_time;
    ratios.push_back(sign_time / floor_time);
    sign_times.push_back(sign_time);
  }
  if (!ok) state.SkipWithError("a signature failed");
  const double rounds = static_cast<double>(ratios.size());
  const double megabytes = static_cast<double>(text.size()) / (1024 * 1024);
  state.counters["ratio_median"] = median(ratios);
  state.counters["sign_ms"] = sign_total * 1000 / rounds;
  state.counters["floor_ms"] = floor_total * 1000 / rounds;
  state.counters["sign_ms_per_MB"] = median(sign_times) * 1000 / megabytes;
}
BENCHMARK(BM_SignLargeValue)
    ->Arg(100)
    ->Arg(1024)
    ->Arg(2 * 1024)
    ->Arg(4 * 1024)
    ->Arg(8 * 1024)
    ->Arg(16 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(3);

// An envelope with a Header whose Body holds `count` elements named like the
// signature's placeholder but in a namespace of their own, which the signer
// passes over while it looks for a placeholder in the Body.
std::string make_lookalike_envelope(long count) {
  std::string body;
  for (long i = 0; i < count; ++i) body += "<p:PutSigHere xmlns:p=\"urn:p\"/>";
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header/>"
         "<soap:Body><requestMessage xmlns=\"urn:schemas-tarvelon-com:transaction-data-1.0\">" +
         body + "</requestMessage></soap:Body></soap:Envelope>";
}

// N and 2N look-alike placeholders signed alternately, round by round;
// "ratio_median" is the median of the rounds' time(2N) / time(N), which
// stays at 2 or below (the key file's cost is the same for both) while the
// search is linear.
void BM_SignLookalikePlaceholders(benchmark::State& state) {
  const std::string path = key_file("modern.p12");
  const std::string single = make_lookalike_envelope(state.range(0));
  const std::string twice = make_lookalike_envelope(2 * state.range(0));
  std::vector<double> ratios;
  bool ok = true;
  for (auto _ : state) {
    const bool single_first = ratios.size() % 2 == 0;
    double n_time = 0;
    if (single_first) n_time = seconds_of([&] { return signer_signature(single, path); }, &ok);
    const double two_n_time = seconds_of([&] { return signer_signature(twice, path); }, &ok);
    if (!single_first) n_time = seconds_of([&] { return signer_signature(single, path); }, &ok);
    state.SetIterationTime(two_n_time);
    ratios.push_back(two_n_time / n_time);
  }
  if (!ok) state.SkipWithError("a signature failed");
  state.counters["ratio_median"] = median(ratios);
}
BENCHMARK(BM_SignLookalikePlaceholders)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);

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
