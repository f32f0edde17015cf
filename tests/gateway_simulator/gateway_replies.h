// The documents the simulator answers with: a reply envelope holding an
// nvpReply text or a replyMessage document in the request's namespace, and
// SOAP 1.1 fault envelopes.
#ifndef GATEWAY_SIMULATOR_GATEWAY_REPLIES_H
#define GATEWAY_SIMULATOR_GATEWAY_REPLIES_H

#include <string>
#include <utility>
#include <vector>

#include "gateway_request.h"

namespace simulator {

// One reply field: `group` is empty for a top-level field, else the section
// of a service ("authorizeCardResult").
struct ReplyField {
  std::string group;
  std::string name;
  std::string value;
};

// Request field naming request fields that the reply returns as they were
// sent (comma-separated), so tests can have the gateway answer with values
// that must be masked in the log.
constexpr char ECHO_FIELD[] = "simulatorEcho";

// The fields of an accepted request: its merchant reference echoed,
// `requestId`, `decision` "ACCEPT" and `reasonCode` "100", per service X
// that it runs a section "XResult" with `reasonCode`, `reconciliationId`, and
// the request's `amount` and `currency` when it has them, and the fields
// that `simulatorEcho` names.
std::vector<ReplyField> accepted_fields(const GatewayRequest& request,
                                        const std::string& request_id);

// The fields of a declined request: its merchant reference echoed,
// `requestId`, `decision` "REJECT" and `reasonCode` "203" (the card was
// declined), per service X a section "XResult" with `reasonCode` "203" only
// (nothing was authorised, so nothing to reconcile), and the fields that
// `simulatorEcho` names.
std::vector<ReplyField> declined_fields(const GatewayRequest& request,
                                        const std::string& request_id);

// The request fields that `simulatorEcho` names, as they were sent.
std::vector<ReplyField> echoed_fields(const GatewayRequest& request);

// The reply element for the request's form: "<nvpReply>" with one
// name=value line per field (a sectioned field named "group_name"), or
// "<replyMessage>" with one element per field and one per section. In the
// request's namespace, under the prefix "c".
std::string reply_element(const GatewayRequest& request, const std::vector<ReplyField>& fields);

// A SOAP envelope around `body_content`. `prolog` goes between the XML
// declaration and the envelope (a comment, a document type declaration).
std::string soap_envelope(const std::string& body_content, const std::string& prolog = "");

struct FaultParts {
  std::string code;          // faultcode text; empty: no faultcode element
  std::string text;          // faultstring; empty: no faultstring element
  std::string request_id;    // detail/requestID; empty: no requestID element
  std::string detail_extra = {};  // markup after the requestID in the detail
};

// A SOAP fault envelope; the prefix "c" is bound to `ns` so that codes such
// as "c:ServerError" are qualified names of the request's namespace, and
// "wsse" to the WS-Security namespace. Without `ns`, or with neither a
// request id nor extra markup, there is no detail.
std::string fault_envelope(const std::string& ns, const FaultParts& parts);

std::string xml_escape(const std::string& text);

}  // namespace simulator

#endif
