// Cost of the request parse (the hardened parse and the strict UTF-8 check of
// what it decoded as UTF-8) against its floor, the same parse without the
// check, on a request of the usual size and on one near the envelope bound,
// both holding multi-byte text; and the check alone, whose ratio to the floor
// is its share. Run them in the same rounds (repetitions, randomly
// interleaved) and compare the ratios round by round.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "strict_utf8.h"
#include "xml_helpers.h"

namespace {

// A requestMessage of `fields` fields whose values mix ASCII with two-,
// three- and four-byte UTF-8.
std::string request_document(size_t fields) {
  std::string text = "<requestMessage xmlns='urn:schemas-tarvelon-com:transaction-data-1.0'>";
  for (size_t i = 0; i < fields; ++i)
    text += "<field" + std::to_string(i % 50) + ">Gr\xC3\xBC\xC3\x9F aus K\xC3\xB6ln, 12 \xE2\x82\xAC "
            "\xF0\x9F\x98\x80 order-" + std::to_string(i) + "</field" + std::to_string(i % 50) + ">";
  return text + "</requestMessage>";
}

using Parse = void (*)(const char*, xercesc::DOMDocument**, char**, char*, size_t);

void run(benchmark::State& state, Parse parse) {
  const std::string text = request_document(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    xercesc::DOMDocument* document = nullptr;
    char* error = nullptr;
    char allocated = 0;
    parse(text.c_str(), &document, &error, &allocated, XML_MAX_DEPTH);
    if (error != nullptr && allocated) free(error);
    benchmark::DoNotOptimize(document);
    if (document != nullptr) document->release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void parse_floor(benchmark::State& state) { run(state, tarv_parse_xml); }
void parse_request(benchmark::State& state) { run(state, tarv_parse_request_xml); }

void utf8_check(benchmark::State& state) {
  const std::string text = request_document(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(utf8_invalid_offset(text.data(), text.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// 40 fields: about 2 KB, a payment request; 65,000 fields: about 3.9 MB,
// just below the 4 MiB envelope bound.
BENCHMARK(parse_floor)->Arg(40)->Arg(65000);
BENCHMARK(parse_request)->Arg(40)->Arg(65000);
BENCHMARK(utf8_check)->Arg(40)->Arg(65000);

}  // namespace

BENCHMARK_MAIN();
