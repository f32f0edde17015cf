// What the simulator received, one file per request in the record directory,
// so that tests can assert on what the gateway saw.
//
// File "request-NNNNNN.txt" (NNNNNN the request's sequence number from
// 000001), written completely before the answer is sent and made visible by
// a rename, so it exists in full once the client has its answer. It holds
// "key: value" lines, a blank line, then the request body byte for byte:
//
//   sequence: 1
//   requestId: <the id the simulator gave the request>
//   verification: verified | refused
//   faultCode: <WS-Security fault code>        (refused only)
//   reason: <why it was refused>               (refused only)
//   signer: <subject of the token's certificate, when it was read>
//   form: nvp | xml | unknown
//   namespace: <namespace of the request element>
//   outcome: <outcome answered with> | refused
//   header: <Name>: <value>                    (one line per HTTP header)
//   field: <name>=<value>                      (one line per request field)
//   bodyLength: <bytes>
//
// In values a backslash is written "\\", a line feed "\n" and a carriage
// return "\r", so every record line is one line.
#ifndef GATEWAY_SIMULATOR_REQUEST_RECORD_H
#define GATEWAY_SIMULATOR_REQUEST_RECORD_H

#include <string>
#include <utility>
#include <vector>

#include "gateway_request.h"
#include "signature_check.h"

namespace simulator {

struct RequestRecord {
  unsigned long sequence = 0;
  std::string request_id;
  SignatureVerdict verdict;
  const GatewayRequest* request = nullptr;
  std::string outcome;
  std::vector<std::pair<std::string, std::string>> headers;
  const std::string* body = nullptr;
};

std::string format_record(const RequestRecord& record);

// Writes the record into `directory`; false when it cannot be written.
bool write_record(const std::string& directory, const RequestRecord& record);

}  // namespace simulator

#endif
