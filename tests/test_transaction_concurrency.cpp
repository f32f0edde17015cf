// Eight threads running whole transactions at once against one gateway
// simulator, all logging to one file: every request verified by the
// gateway, every reply the one for its own request, the log whole.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end_support.h"

namespace {

// Together these give 32 transactions (8 × 4). Every later count in the test is checked against
// that product.
constexpr int THREADS = 8;
constexpr int TRANSACTIONS_PER_THREAD = 4;

// Each search restarts one byte after the last match, so overlapping matches are counted too. For
// example, "aa" occurs twice in "aaa".
size_t count_of(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

TEST(ConcurrentTransactions, EightThreadsAllVerifiedEachWithItsOwnReply) {
  simtest::GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  const e2e::Pairs config = e2e::with(e2e::simulator_config(simulator),
                                      {{"enableLog", "true"},
                                       {"logDirectory", simulator.file("")},
                                       {"logFilename", "concurrent.log"}});
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < TRANSACTIONS_PER_THREAD; ++i) {
        std::string reference = "thread-" + std::to_string(t) + "-" + std::to_string(i);
        e2e::Pairs request{{"merchantReferenceCode", reference}, {"captureCard_run", "true"}};
        // Odd i sends the XML form and even i the NVP form, so each thread mixes both forms. An
        // XML reply is judged by its document containing the reference; an NVP reply by the echoed
        // pair.
        if (i % 2 == 1)
          request = e2e::xml_request("<merchantReferenceCode>" + reference +
                                     "</merchantReferenceCode>");
        e2e::Outcome outcome = e2e::run(config, request);
        bool mine = i % 2 == 1 ? outcome.get("_xmlDocument").find(reference) != std::string::npos
                               : outcome.get("merchantReferenceCode") == reference;
        // ok is atomic because all eight threads increment it at once.
        if (outcome.status == 0 && mine) ++ok;
      }
    });
  for (std::thread& thread : threads) thread.join();

  const int total = THREADS * TRANSACTIONS_PER_THREAD;
  EXPECT_EQ(ok.load(), total);
  std::vector<simtest::Record> records = simulator.records();
  // ASSERT stops here if the count is off, so the loop below always sees exactly 32 records.
  ASSERT_EQ(records.size(), static_cast<size_t>(total));
  std::set<std::string> references;
  for (const simtest::Record& record : records) {
    EXPECT_TRUE(record.verified()) << record.value("reason");
    references.insert(record.field("merchantReferenceCode"));
  }
  // The set drops duplicates, so a size of 32 means each of the 32 distinct references reached the
  // gateway exactly once.
  EXPECT_EQ(references.size(), static_cast<size_t>(total));
  std::string log = simtest::read_whole_file(simulator.file("concurrent.log"));
  // Every transaction writes one start entry and one OK status entry, so 32 of each shows no entry
  // was lost in the shared file.
  EXPECT_EQ(count_of(log, "TRANSTART  > "), static_cast<size_t>(total));
  EXPECT_EQ(count_of(log, "TRANSTATUS > TARV_S_OK"), static_cast<size_t>(total));
}

}  // namespace
