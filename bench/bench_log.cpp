// Cost of logging one transaction's masked REQUEST and REPLY entries (a
// 60-pair request, a 20-pair reply) against one signature of a ~2 KB
// envelope with a 2048-bit key, measured in the same run. The target is a
// log cost under 5% of the signature.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "log.h"
#include "tarvelon.h"
#include "transaction.h"
#include "wssecurity.h"

namespace {

// The same password encrypts the PKCS#12 file in make_key_file and is given to signDocument, so
// the two uses must stay the same value.
constexpr char kKeyPassword[] = "bench-pass";
// These two names must match the benchmark functions' names, because ShareReporter stores and
// finds times by each run's function name.
constexpr char kLogEntries[] = "BM_LogRequestAndReplyEntries";
constexpr char kSignature[] = "BM_SignDocument";

// The one state that set_up fills, both benchmarks read and tear_down frees; the transaction
// points at config, request and reply, so those maps must live until every benchmark has run.
struct Fixture {
  std::string dir;
  std::string key_path;
  std::string envelope;
  TarvMap* config = nullptr;
  TarvMap* request = nullptr;
  TarvMap* reply = nullptr;
  TarvTransaction transaction;
};
Fixture gFixture;

// A self-signed 2048-bit key and certificate in a PKCS#12 file.
bool make_key_file(const std::string& dir, const std::string& key_path) {
  // The command changes into the scratch directory so that key.pem and cert.pem land there, and
  // joins both openssl steps with &&, so system returns 0 only when both succeed.
  std::string command = "cd '" + dir +
                        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem"
                        " -days 2 -subj /CN=Bench\\ Merchant >/dev/null 2>&1"
                        " && openssl pkcs12 -export -inkey key.pem -in cert.pem -out '" +
                        key_path + "' -passout pass:" + kKeyPassword + " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

// Request fields of a typical order: header fields and line items, some of
// them safe to log, most of them masked.
TarvMap* make_request() {
  TarvMap* map = tarv_create_map();
  const char* header[][2] = {
      {"merchantID", "benchshop"},           {"orderReference", "ORDER-2024-000012345"},
      {"currencyCode", "EUR"},               {"grandTotalAmount", "1234.56"},
      {"payerGivenName", "Josephine"},       {"payerFamilyName", "Fairweather"},
      {"payerStreetLine", "12 Harbour Road"}, {"payerCity", "Portsmouth"},
      {"payerPostalCode", "PO1 3AX"},        {"payerCountry", "GB"},
      {"payerEmail", "josephine@example.org"}, {"cardAccountNumber", "4111111111111111"},
      {"cardExpiryMonth", "12"},             {"cardExpiryYear", "2031"},
      {"cardSecurityCode", "123"},           {"authorizeService_run", "true"},
      {"captureService_run", "true"},        {"clientIpAddress", "192.0.2.14"},
      {"deviceFingerprint", "a9f3c2e1b7d84f6e9c0a1b2c3d4e5f60"}, {"shippingMethod", "express"}};
  // Twenty header pairs here plus ten items of four pairs each give the 60 pairs: 20 + 10 × 4 =
  // 60.
  for (const auto& pair : header) tarv_add(map, pair[0], pair[1]);
  for (int item = 0; item < 10; ++item) {
    std::string prefix = "lineItem_" + std::to_string(item) + "_";
    // The codes run from SKU-004711 for item 0 to SKU-004720 for item 9.
    tarv_add(map, (prefix + "productCode").c_str(), ("SKU-00" + std::to_string(4711 + item)).c_str());
    tarv_add(map, (prefix + "productName").c_str(), "Stainless steel kettle, 1.7 l");
    tarv_add(map, (prefix + "quantity").c_str(), std::to_string(item + 1).c_str());
    tarv_add(map, (prefix + "unitPrice").c_str(), "49.95");
  }
  return map;
}

TarvMap* make_reply() {
  TarvMap* map = tarv_create_map();
  const char* pairs[][2] = {
      {"merchantReferenceCode", "ORDER-2024-000012345"}, {"requestID", "7011234567890123456789"},
      {"decision", "ACCEPT"},                            {"reasonCode", "100"},
      {"requestToken", "AhjzbwSTHCq5mYAUe0+QAZFLgEGBAoBHFDoG8nVFmXo"},
      {"purchaseTotals_currency", "EUR"},                {"authorizeReply_reasonCode", "100"},
      {"authorizeReply_amount", "1234.56"},              {"authorizeReply_authorizationCode", "831000"},
      {"authorizeReply_avsCode", "Y"},                   {"authorizeReply_avsCodeRaw", "YYY"},
      {"authorizeReply_authorizedDateTime", "2024-03-01T14:02:07Z"},
      {"authorizeReply_processorResponse", "00"},        {"authorizeReply_reconciliationID", "Z3RTX8M2P1"},
      {"captureReply_reasonCode", "100"},                {"captureReply_amount", "1234.56"},
      {"captureReply_requestDateTime", "2024-03-01T14:02:08Z"},
      {"captureReply_reconciliationID", "Z3RTX8M2P2"},   {"cardAccountSuffix", "1111"},
      {"cardBrand", "visa"}};
  // All twenty pairs are added in order; no other pairs go into the reply.
  for (const auto& pair : pairs) tarv_add(map, pair[0], pair[1]);
  return map;
}

// A signable envelope whose body carries the request's pairs (~2 KB).
std::string make_envelope(TarvMap* request) {
  // The map's text is released with tarv_destroy_map_string once it is copied into the envelope; a
  // null result gives an envelope with an empty body.
  char* pairs = tarv_create_map_string(request);
  std::string envelope =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
      "<soap:Body><nvpRequest xmlns=\"urn:tarvelon:transaction-data-1.0\">\n" +
      std::string(pairs != nullptr ? pairs : "") + "\n</nvpRequest></soap:Body>\n</soap:Envelope>";
  tarv_destroy_map_string(pairs);
  return envelope;
}

bool set_up() {
  char pattern[] = "/tmp/tarv-bench-log-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  gFixture.dir = pattern;
  gFixture.key_path = gFixture.dir + "/merchant.p12";
  // A failed key file only prints a warning: the log benchmark can still run, and BM_SignDocument
  // then stops with its error code.
  if (!make_key_file(gFixture.dir, gFixture.key_path)) fprintf(stderr, "could not make the key file\n");

  gFixture.request = make_request();
  gFixture.reply = make_reply();
  gFixture.config = tarv_create_map();
  gFixture.envelope = make_envelope(gFixture.request);

  TarvTransaction& transaction = gFixture.transaction;
  // Zeroing first leaves every setting not set below at zero, and gives the path buffer a
  // terminator before snprintf fills it.
  memset(&transaction, 0, sizeof transaction);
  snprintf(transaction.settings.log_file_path, sizeof transaction.settings.log_file_path, "%s/bench.log",
           gFixture.dir.c_str());
  transaction.settings.log_maximum_size = 10;
  transaction.config = gFixture.config;
  transaction.request = gFixture.request;
  // The transaction holds the address of the reply map's pointer, not the map itself.
  transaction.reply = &gFixture.reply;
  transaction.log_ready = true;
  return true;
}

void tear_down() {
  tarv_destroy_map(gFixture.config);
  tarv_destroy_map(gFixture.request);
  tarv_destroy_map(gFixture.reply);
  std::string command = "rm -rf '" + gFixture.dir + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", gFixture.dir.c_str());
}

void BM_LogRequestAndReplyEntries(benchmark::State& state) {
  TarvTransaction* transaction = &gFixture.transaction;
  int64_t written = 0;
  for (auto _ : state) {
    tarv_log_map(transaction, TARV_LT_REQUEST);
    tarv_log_map(transaction, TARV_LT_REPLY);
    // Every 4096 iterations, that is 8192 entries, the file is cut to zero length with timing
    // paused, so the truncation stays out of the measured time.
    if (++written % 4096 == 0) {  // keep the file small; not timed
      state.PauseTiming();
      if (truncate(transaction->settings.log_file_path, 0) != 0) state.SkipWithError("truncate failed");
      state.ResumeTiming();
    }
  }
  // The envelope's size is shown beside the log time so the two benchmarks' inputs can be
  // compared.
  state.counters["envelope_bytes"] = static_cast<double>(gFixture.envelope.size());
}
BENCHMARK(BM_LogRequestAndReplyEntries)->Unit(benchmark::kMicrosecond);

void BM_SignDocument(benchmark::State& state) {
  for (auto _ : state) {
    char* signed_document = nullptr;
    // Every call signs the same envelope with the same key file; a nonzero result is treated as
    // failure.
    int result = signDocument(gFixture.envelope.c_str(), gFixture.key_path.c_str(), kKeyPassword,
                              &signed_document);
    if (result != 0) {
      state.SkipWithError(("signDocument failed with code " + std::to_string(result)).c_str());
      // The loop stops at the first failure, so a missing or bad key file gives one error rather
      // than one per iteration.
      break;
    }
    free(signed_document);
  }
}
BENCHMARK(BM_SignDocument)->Unit(benchmark::kMicrosecond);

// Prints the runs as usual and remembers their mean real time, so that the
// log cost can be given as a share of one signature at the end.
class ShareReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the mean follows the single runs and replaces them.
    for (const Run& run : runs) {
      bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      // Runs with errors are left out, so a failed benchmark has no time and PrintShare then
      // reports the share as not measured.
      if (!run.error_occurred && (run.run_type == Run::RT_Iteration || mean))
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    // The base reporter still prints every run, including the ones not stored.
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintShare() const {
    auto log = times_.find(kLogEntries);
    auto sign = times_.find(kSignature);
    // A signature time of zero or less is refused, since it is the divisor below.
    if (log == times_.end() || sign == times_.end() || sign->second <= 0) {
      printf("\nlog share of one signature: not measured (both benchmarks must run)\n");
      return;
    }
    // For example, entries taking 40 us beside a signature of 4000 us give 100 × 40 / 4000 =
    // 1.00%, inside the 5% target.
    double share = 100.0 * log->second / sign->second;
    printf("\nlog entries %.2f us, signature %.2f us: logging costs %.2f%% of one signature "
           "(target under 5%%) %s\n",
           log->second, sign->second, share, share < 5.0 ? "OK" : "OVER TARGET");
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The fixture must exist before any benchmark runs, and set_up fails only when the scratch
  // directory cannot be made.
  if (!set_up()) return 1;
  ShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The share is printed after all benchmarks, once both times can have been stored.
  reporter.PrintShare();
  benchmark::Shutdown();
  // The maps and the scratch directory are removed only after Shutdown, since the transaction
  // refers to them until then.
  tear_down();
  return 0;
}
