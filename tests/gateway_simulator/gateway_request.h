// What a request asks for, read from the Body of its envelope: the form (an
// nvpRequest text of name=value lines, or a requestMessage document), the
// namespace the reply must use, and its fields in order.
#ifndef GATEWAY_SIMULATOR_GATEWAY_REQUEST_H
#define GATEWAY_SIMULATOR_GATEWAY_REQUEST_H

#include <xercesc/dom/DOM.hpp>

#include <string>
#include <utility>
#include <vector>

namespace simulator {

enum class RequestForm { Unknown, Nvp, Xml };

struct GatewayRequest {
  RequestForm form = RequestForm::Unknown;
  std::string ns;  // namespace of the request element
  // NVP: one pair per line holding "=" (split at the first one). XML: one pair
  // per element without element children, named by the local names of its
  // ancestors below requestMessage joined by "_" ("card_number"), and one
  // "<element>_run" pair per "run" attribute.
  std::vector<std::pair<std::string, std::string>> fields;

  // Value of the last field of that name; "" when there is none.
  std::string field(const std::string& name) const;
  bool has(const std::string& name) const;
  // Services the request runs: the names X of the fields "X_run" = "true".
  std::vector<std::string> services() const;
};

const char* form_name(RequestForm form);

// Reads the first element of the SOAP Body. A Body holding anything else
// gives the form Unknown and no fields.
GatewayRequest read_request(xercesc::DOMDocument* envelope);

}  // namespace simulator

#endif
