// Cost of masking a request document for the log, against its floor: parsing
// the same text with the hardened parse (every logged document is parsed
// first). Run both in the same rounds and compare their ratio.
#include <benchmark/benchmark.h>

#include <string>

#include "masking.h"
#include "xml_helpers.h"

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

void parse_and_mask(benchmark::State& state) {
  const std::string text = request_document();
  for (auto _ : state) {
    xercesc::DOMDocument* document = parsed(text);
    tarv_mask_sensitive_data(SafeFields::REQUEST, document, nullptr);
    benchmark::DoNotOptimize(document);
    if (document != nullptr) document->release();
  }
}

BENCHMARK(parse_floor);
BENCHMARK(parse_and_mask);

}  // namespace

BENCHMARK_MAIN();
