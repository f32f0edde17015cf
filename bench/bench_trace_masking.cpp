// Cost of masking one long trace line that a server or proxy shapes against
// the credential rules (a header line of "a://a://...", of near-misses of a
// credential header's name, of quoted remarks on authentication, of quotes),
// against its floor: copying the line and scanning it once, which any
// masking of a copy does at least.
//
// Each round times both on the same line, in alternating order, and keeps
// their ratio; "ratio_median" is the median of the rounds' ratios. Masking is
// linear when that ratio stays the same from the short line to the long one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "settings.h"
#include "string_util.h"
#include "trace_masking.h"
#include "bench_rounds.h"

namespace {

// Each shape is one piece repeated up to the line's length.
const char* const SHAPES[] = {
    "a://",           // every "://" a URL's scheme end to the rule
    "authorizatioN ",  // a credential header's name, all but the colon
    " with user '",   // the remark on authentication, each opening a user
    "a'",             // quotes, each opening or closing a quoted text
};
const char* const SHAPE_NAMES[] = {"schemes", "header_names", "quoted_users", "quotes"};

std::string adversarial_line(int shape, size_t length) {
  std::string line;
  while (line.size() < length) line += SHAPES[shape];
  line.resize(length);
  return line + "\r\n";
}

// The floor: a copy of the line and one scan of it.
void copy_and_scan(const std::string& line) {
  char* copy = tarv_strdup(line.c_str());
  benchmark::DoNotOptimize(copy != nullptr ? strchr(copy, '\x01') : nullptr);
  free(copy);
}

// What the debug callback does with a header chunk, with proxy credentials
// configured so that every rule runs.
void mask_header_line(const TarvSettings& settings, const std::string& line) {
  char* masked = mask_trace_chunk(settings, CURLINFO_HEADER_IN, line.c_str());
  benchmark::DoNotOptimize(masked);
  free(masked);
}

void BM_MaskLongHeaderLine(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::string line = adversarial_line(shape, static_cast<size_t>(state.range(1)));
  TarvSettings settings{};
  strcpy(settings.proxy_server, "http://127.0.0.1:3128");
  strcpy(settings.proxy_username, "bench-user");
  strcpy(settings.proxy_password, "bench-secret");
  std::vector<double> ratios;
  double floor_total = 0;
  for (auto _ : state) {
    const bool floor_first = ratios.size() % 2 == 0;
    double floor = floor_first ? seconds_per_call([&] { copy_and_scan(line); }) : 0;
    const double masking = seconds_per_call([&] { mask_header_line(settings, line); });
    if (!floor_first) floor = seconds_per_call([&] { copy_and_scan(line); });
    state.SetIterationTime(masking);
    ratios.push_back(masking / floor);
    floor_total += floor;
  }
  state.SetLabel(SHAPE_NAMES[shape]);
  state.counters["ratio_median"] = median(ratios);
  state.counters["floor_us"] = floor_total * 1e6 / static_cast<double>(ratios.size());
}
BENCHMARK(BM_MaskLongHeaderLine)
    ->ArgsProduct({{0, 1, 2, 3}, {10 * 1024, 100 * 1024, 1024 * 1024}})
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
