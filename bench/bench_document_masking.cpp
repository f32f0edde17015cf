// Cost of masking a request document for the log, against its floor: parsing
// the same text with the hardened parse (every logged document is parsed
// first). Run both in the same rounds and compare their ratio.
//
// BM_MaskFaultWithDigests times the masking of a whole fault text (what the
// FAULT entry, the received body's REPLY entry and the trace's data entries
// show) whose detail holds N and then 2N signature digest values, in the
// same round in alternating order; "ratio_median" is the median of the
// rounds' time(2N) / time(N). It stays near 2 while the masking is linear in
// the reply's size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "masking.h"
#include "xml_helpers.h"
#include "bench_rounds.h"

namespace {

// A request of the usual shape: top-level fields, card and address records,
// a few items with attributes, a comment.
std::string request_document() {
  std::string text =
      "<requestMessage xmlns='urn:schemas-tarvelon-com:transaction-data-1.0'>"
      "<merchantID>shop42</merchantID>"
      "<merchantReferenceCode>order-2026-000123</merchantReferenceCode>"
      "<clientLibrary>C++</clientLibrary><clientLibraryVersion>1.0.0</clientLibraryVersion>"
      "<billTo><givenName>Ada</givenName><familyName>Fairweather</familyName>"
      "<street1>12 Main Road</street1><city>Springfield</city><postalCode>12345</postalCode>"
      "<country>US</country><email>ada@example.com</email></billTo>"
      "<paymentCard><cardNumber>4111111111111111</cardNumber><expiryMonth>12</expiryMonth>"
      "<expiryYear>2030</expiryYear><cardVerificationValue>123</cardVerificationValue>"
      "</paymentCard><!-- checkout page 3 -->";
  for (int i = 0; i < 5; ++i)
    text += "<item id='" + std::to_string(i) + "'><unitPrice>10.00</unitPrice>"
            "<quantity>2</quantity><productCode>SKU-" + std::to_string(i) +
            "</productCode></item>";
  return text +
         "<purchaseTotals><currency>EUR</currency><grandTotalAmount>100.00</grandTotalAmount>"
         "</purchaseTotals><authorizeCardService_run>true</authorizeCardService_run>"
         "</requestMessage>";
}

xercesc::DOMDocument* parsed(const std::string& text) {
  xercesc::DOMDocument* document = nullptr;
  char* error = nullptr;
  char allocated = 0;
  tarv_parse_xml(text.c_str(), &document, &error, &allocated);
  if (error != nullptr && allocated) free(error);
  return document;
}

void parse_floor(benchmark::State& state) {
  const std::string text = request_document();
  for (auto _ : state) {
    xercesc::DOMDocument* document = parsed(text);
    benchmark::DoNotOptimize(document);
    if (document != nullptr) document->release();
  }
}

const XMLCh kNamespace[] = u"urn:schemas-tarvelon-com:transaction-data-1.0";

void parse_and_mask(benchmark::State& state) {
  const std::string text = request_document();
  for (auto _ : state) {
    xercesc::DOMDocument* document = parsed(text);
    tarv_mask_sensitive_data(SafeFields::REQUEST, kNamespace, document, nullptr);
    benchmark::DoNotOptimize(document);
    if (document != nullptr) document->release();
  }
}

BENCHMARK(parse_floor);
BENCHMARK(parse_and_mask);

// A fault whose detail holds `digests` signature digest values.
std::string fault_with_digests(long digests) {
  std::string text =
      "<soap:Envelope xmlns:soap='http://schemas.xmlsoap.org/soap/envelope/'><soap:Body>"
      "<soap:Fault xmlns:ds='http://www.w3.org/2000/09/xmldsig#'>"
      "<faultcode>c:ServerError</faultcode><faultstring>refused</faultstring><detail>";
  for (long i = 0; i < digests; ++i)
    text += "<ds:DigestValue>q8DoFEHb4wOHQ4Lz3RfLn0Cz" + std::to_string(i) + "=</ds:DigestValue>";
  return text + "</detail></soap:Fault></soap:Body></soap:Envelope>";
}

void mask_message(const std::string& text) {
  char* masked = tarv_mask_message_text(SafeFields::REPLY, kNamespace, text.c_str());
  benchmark::DoNotOptimize(masked);
  free(masked);
}

void BM_MaskFaultWithDigests(benchmark::State& state) {
  const std::string single = fault_with_digests(state.range(0));
  const std::string twice = fault_with_digests(2 * state.range(0));
  std::vector<double> ratios;
  for (auto _ : state) {
    const bool single_first = ratios.size() % 2 == 0;
    double n = single_first ? seconds_per_call([&] { mask_message(single); }) : 0;
    const double two_n = seconds_per_call([&] { mask_message(twice); });
    if (!single_first) n = seconds_per_call([&] { mask_message(single); });
    state.SetIterationTime(two_n);
    ratios.push_back(two_n / n);
  }
  state.counters["ratio_median"] = median(ratios);
  state.counters["bytes_2n"] = static_cast<double>(twice.size());
}
BENCHMARK(BM_MaskFaultWithDigests)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
