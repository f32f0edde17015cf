// Cost of safe-fields lookups, the work done for every pair of a logged
// request or reply: one index removal, one hash lookup and one substring search.
#include <benchmark/benchmark.h>

#include "safe_fields.h"

namespace {

void lookup(benchmark::State& state, SafeFields::MessageType type, const char* name) {
  for (auto _ : state) benchmark::DoNotOptimize(gSafeFields.IsSafe(type, name));
}

// Names without a group prefix, looked up in the default groups.
BENCHMARK_CAPTURE(lookup, default_group_safe, SafeFields::REQUEST, "clientLibraryVersion");
BENCHMARK_CAPTURE(lookup, default_group_unsafe, SafeFields::REQUEST, "customerGivenName");
BENCHMARK_CAPTURE(lookup, reply_default_group_safe, SafeFields::REPLY, "reasonCode");

// Grouped names, with indices to remove and against the longest list.
BENCHMARK_CAPTURE(lookup, grouped_safe, SafeFields::REQUEST, "authorizeCard_run");
BENCHMARK_CAPTURE(lookup, grouped_unsafe, SafeFields::REQUEST, "paymentCard_cardNumber");
BENCHMARK_CAPTURE(lookup, indexed_safe_longest_list, SafeFields::REQUEST,
                  "item_12_taxDetail_3_exemptAmount");
BENCHMARK_CAPTURE(lookup, indexed_unsafe_longest_list, SafeFields::REQUEST,
                  "item_12_serialCode");
BENCHMARK_CAPTURE(lookup, unknown_group, SafeFields::REQUEST, "giftMessage_text");
BENCHMARK_CAPTURE(lookup, overlong_name, SafeFields::REQUEST,
                  "item_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_"
                  "0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_unitPrice");

}  // namespace

BENCHMARK_MAIN();
