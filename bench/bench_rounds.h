// Helpers of the benchmarks that time a figure and its floor round by round
// and report the median of the per-round ratios.
#ifndef TARV_BENCH_ROUNDS_H
#define TARV_BENCH_ROUNDS_H

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// The median of the values; the mean of the middle two for an even count,
// 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Seconds per call of `run`, from as many calls as take at least 2 ms.
inline double seconds_per_call(const std::function<void()>& run) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  int calls = 0;
  std::chrono::duration<double> elapsed{};
  do {
    run();
    ++calls;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < 0.002);
  return elapsed.count() / calls;
}

#endif
