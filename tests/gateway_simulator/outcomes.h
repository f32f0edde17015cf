// The scripted outcomes: how the simulator answers a request it accepted,
// chosen per request by its field `simulatorOutcome` or for every request by
// the start-up flag --outcome.
#ifndef GATEWAY_SIMULATOR_OUTCOMES_H
#define GATEWAY_SIMULATOR_OUTCOMES_H

#include <string>
#include <utility>
#include <vector>

#include "gateway_request.h"
#include "signature_check.h"

namespace simulator {

constexpr char OUTCOME_FIELD[] = "simulatorOutcome";
constexpr char DEFAULT_OUTCOME[] = "reply";

// What goes back on the wire.
struct Answer {
  int http_status = 200;
  std::string content_type = "text/xml; charset=utf-8";
  std::string body;  // empty: no body at all
  std::vector<std::pair<std::string, std::string>> headers;
  bool delayed = false;       // wait the configured delay before answering
  bool cut_mid_body = false;  // announce the whole body, send half, close
};

struct AnswerContext {
  const GatewayRequest& request;
  std::string request_id;
  int port;  // where the simulator listens (for the redirect's target)
};

bool is_known_outcome(const std::string& name);

// "name: what it does" lines for the usage text.
std::string outcome_list();

// The answer for an accepted request; an unknown name gives a client fault
// that names it.
Answer answer_for(const std::string& outcome, const AnswerContext& context);

// The SOAP fault (HTTP 500) for a request that was refused.
Answer refusal(const SignatureVerdict& verdict, const AnswerContext& context);

}  // namespace simulator

#endif
