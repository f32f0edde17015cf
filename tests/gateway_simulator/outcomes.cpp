// One table of outcomes, each a name, a line of help and a function that
// builds the answer, so that the usage text and the behaviour never drift.
#include "outcomes.h"

#include "gateway_replies.h"

namespace simulator {

namespace {

constexpr char CRITICAL_CODE[] = "c:CriticalServerError";
constexpr char SERVER_CODE[] = "c:ServerError";
constexpr char CLIENT_CODE[] = "soap:Client";

Answer reply(const AnswerContext& c, const std::string& prolog = "") {
  Answer answer;
  answer.body = soap_envelope(
      reply_element(c.request, accepted_fields(c.request, c.request_id)), prolog);
  return answer;
}

Answer fault(const AnswerContext& c, FaultParts parts) {
  Answer answer;
  answer.http_status = 500;
  answer.body = fault_envelope(c.request.ns, parts);
  return answer;
}

Answer http_error(int status, const std::string& text) {
  Answer answer;
  answer.http_status = status;
  answer.content_type = "text/html";
  answer.body = "<html><body><h1>" + std::to_string(status) + " " + text + "</h1></body></html>\n";
  return answer;
}

Answer plain(int status, const std::string& body) {
  Answer answer;
  answer.http_status = status;
  answer.body = body;
  return answer;
}

// A fault string that quotes the echoed request values, the last one at its
// very end, as a gateway explaining a refusal may.
std::string quoting_fault_string(const AnswerContext& c) {
  std::string text = "The request was refused:";
  for (const ReplyField& field : echoed_fields(c.request))
    text += " " + (field.group.empty() ? "" : field.group + "_") + field.name + " " + field.value;
  return text;
}

constexpr char FOREIGN_NAMESPACE[] = "urn:simulator:another-namespace";

// A reply element in the given form and namespace that quotes the echoed
// request values as a declined reply's fields: each one as a `decision`, and
// all of them in an `errorText` that ends with the last one. Where such an
// element stands outside the Body's own place, a log that took it for the
// reply would show those values.
std::string quoting_message(const AnswerContext& c, RequestForm form, const std::string& ns) {
  GatewayRequest quoted = c.request;
  quoted.form = form;
  quoted.ns = ns;
  std::vector<ReplyField> fields = {{"", "reasonCode", "102"}};
  for (const ReplyField& field : echoed_fields(c.request))
    fields.push_back({"", "decision", field.value});
  fields.push_back({"", "errorText", "declined, " + quoting_fault_string(c)});
  return reply_element(quoted, fields);
}

// The accepted nvpReply, its echoed fields left out of the text: `attributes`
// go into its start tag and `after` behind its last line, as a gateway that
// writes markup or attributes into its reply may.
std::string nvp_reply_with(const AnswerContext& c, const std::string& attributes,
                           const std::string& after) {
  GatewayRequest nvp = c.request;
  nvp.form = RequestForm::Nvp;
  std::vector<ReplyField> fields = accepted_fields(c.request, c.request_id);
  fields.resize(fields.size() - echoed_fields(c.request).size());
  std::string element = reply_element(nvp, fields);
  element.insert(element.find('>'), attributes);
  element.insert(element.rfind("</c:nvpReply>"), after);
  return element;
}

// The echoed fields as "group_name=value" words, one blank between them.
std::string quoted_pairs(const AnswerContext& c) {
  std::string text;
  for (const ReplyField& field : echoed_fields(c.request))
    text += (text.empty() ? "" : " ") + (field.group.empty() ? "" : field.group + "_") +
            field.name + "=" + xml_escape(field.value);
  return text;
}

// The echoed fields as attributes named "group_name".
std::string quoted_attributes(const AnswerContext& c) {
  std::string text;
  for (const ReplyField& field : echoed_fields(c.request))
    text += " " + (field.group.empty() ? "" : field.group + "_") + field.name + "=\"" +
            xml_escape(field.value) + "\"";
  return text;
}

// The first echoed value, the text that a gateway writing markup names from
// request values would put into a processing instruction's target and a
// namespace address; "none" without simulatorEcho. A value that is no name
// makes the answer ill-formed.
std::string first_echoed(const AnswerContext& c) {
  std::vector<ReplyField> fields = echoed_fields(c.request);
  return fields.empty() ? "none" : fields.front().value;
}

std::string instruction_named(const std::string& value) {
  return "<?pi" + value + " " + value + "?>";
}

std::string declaration_named(const std::string& value) {
  return " xmlns:q=\"urn:" + xml_escape(value) + "\"";
}

// The accepted reply, the first echoed value put into the names of its
// markup: a processing instruction (inside a replyMessage, before the
// envelope of an nvpReply, whose text must stay pairs alone) and a namespace
// declaration on the reply element.
Answer names_in_reply(const AnswerContext& c) {
  const std::string value = first_echoed(c);
  const bool xml = c.request.form == RequestForm::Xml;
  std::string element = reply_element(c.request, accepted_fields(c.request, c.request_id));
  const size_t start_tag_end = element.find('>');
  if (xml) element.insert(start_tag_end + 1, instruction_named(value));
  element.insert(start_tag_end, declaration_named(value));
  Answer answer;
  answer.body = soap_envelope(element, xml ? "" : instruction_named(value));
  return answer;
}

Answer body_answer(const std::string& body_content) {
  Answer answer;
  answer.body = soap_envelope(body_content);
  return answer;
}

struct Outcome {
  const char* name;
  const char* help;
  Answer (*build)(const AnswerContext&);
};

const Outcome OUTCOMES[] = {
    {"reply", "HTTP 200 with the reply (nvpReply or replyMessage)",
     [](const AnswerContext& c) { return reply(c); }},
    {"decline", "HTTP 200 with a declining reply: decision REJECT, reasonCode 203",
     [](const AnswerContext& c) {
       Answer answer;
       answer.body =
           soap_envelope(reply_element(c.request, declined_fields(c.request, c.request_id)));
       return answer;
     }},
    {"criticalServerFault", "SOAP fault c:CriticalServerError with faultstring and requestID",
     [](const AnswerContext& c) {
       return fault(c, {CRITICAL_CODE, "Critical error in the gateway", c.request_id});
     }},
    {"serverFault", "SOAP fault c:ServerError with faultstring and requestID",
     [](const AnswerContext& c) {
       return fault(c, {SERVER_CODE, "The gateway could not finish the request", c.request_id});
     }},
    {"clientFault", "SOAP fault soap:Client with faultstring and requestID",
     [](const AnswerContext& c) {
       return fault(c, {CLIENT_CODE, "The request is not acceptable", c.request_id});
     }},
    {"echoFault", "SOAP fault c:ServerError whose faultstring quotes the simulatorEcho fields",
     [](const AnswerContext& c) {
       return fault(c, {SERVER_CODE, quoting_fault_string(c), c.request_id});
     }},
    {"messageInFault",
     "SOAP fault c:ServerError whose detail holds, after the requestID, an nvpReply and a "
     "replyMessage quoting the simulatorEcho fields",
     [](const AnswerContext& c) {
       return fault(c, {SERVER_CODE, "The request was refused", c.request_id,
                        quoting_message(c, RequestForm::Nvp, c.request.ns) +
                            quoting_message(c, RequestForm::Xml, c.request.ns)});
     }},
    {"foreignNamespaceReply",
     "HTTP 200 whose reply element, quoting the simulatorEcho fields, is in another namespace",
     [](const AnswerContext& c) {
       Answer answer;
       answer.body = soap_envelope(quoting_message(c, c.request.form, FOREIGN_NAMESPACE));
       return answer;
     }},
    {"markupInReply",
     "HTTP 200 with an nvpReply whose last line, decision=ACCEPT, is followed by a comment and "
     "the simulatorEcho fields",
     [](const AnswerContext& c) {
       return body_answer(nvp_reply_with(c, "", "decision=ACCEPT<!--x-->" + quoted_pairs(c)));
     }},
    {"namesInReply",
     "HTTP 200 with the reply, the first simulatorEcho value in the target of a processing "
     "instruction (inside a replyMessage, before the envelope of an nvpReply) and in a "
     "namespace address declared on the reply element",
     names_in_reply},
    {"namesInFault",
     "SOAP fault c:ServerError whose detail holds, after the requestID, an element declaring a "
     "namespace address and holding a processing instruction, both named from the first "
     "simulatorEcho value",
     [](const AnswerContext& c) {
       const std::string value = first_echoed(c);
       return fault(c, {SERVER_CODE, "The request was refused", c.request_id,
                        "<q:note" + declaration_named(value) + ">" + instruction_named(value) +
                            "</q:note>"});
     }},
    {"attributesOnReply",
     "HTTP 200 with an nvpReply element carrying the simulatorEcho fields as attributes",
     [](const AnswerContext& c) { return body_answer(nvp_reply_with(c, quoted_attributes(c), "")); }},
    {"faultWithoutString", "SOAP fault c:ServerError with requestID, no faultstring",
     [](const AnswerContext& c) { return fault(c, {SERVER_CODE, "", c.request_id}); }},
    {"faultWithoutRequestId", "SOAP fault c:ServerError with faultstring, no requestID",
     [](const AnswerContext& c) { return fault(c, {SERVER_CODE, "No request id here", ""}); }},
    {"faultWithoutCode", "SOAP fault with faultstring and requestID, no faultcode",
     [](const AnswerContext& c) { return fault(c, {"", "A fault without a code", c.request_id}); }},
    {"emptyFault", "HTTP 500 without a body",
     [](const AnswerContext&) { return plain(500, ""); }},
    {"gatewayTimeout", "HTTP 504 with a short HTML body",
     [](const AnswerContext&) { return http_error(504, "Gateway Timeout"); }},
    {"serviceUnavailable", "HTTP 503 with a short HTML body",
     [](const AnswerContext&) { return http_error(503, "Service Unavailable"); }},
    {"redirect", "HTTP 302 to another path of the simulator, no body",
     [](const AnswerContext& c) {
       Answer answer = plain(302, "");
       answer.headers.emplace_back(
           "Location", "https://127.0.0.1:" + std::to_string(c.port) + "/moved");
       return answer;
     }},
    {"emptyReply", "HTTP 200 without a body",
     [](const AnswerContext&) { return plain(200, ""); }},
    {"notXml", "HTTP 200 whose body is not XML",
     [](const AnswerContext&) {
       Answer answer = plain(200, "this is not an XML document\n");
       answer.content_type = "text/plain";
       return answer;
     }},
    {"missingReply", "HTTP 200, a SOAP envelope without nvpReply or replyMessage",
     [](const AnswerContext& c) {
       Answer answer;
       answer.body = soap_envelope("<c:otherReply xmlns:c=\"" + xml_escape(c.request.ns) +
                                   "\">nothing=here</c:otherReply>");
       return answer;
     }},
    {"slowReply", "the reply after the delay of --delay-ms",
     [](const AnswerContext& c) {
       Answer answer = reply(c);
       answer.delayed = true;
       return answer;
     }},
    {"cutReply", "the reply's length announced, half of it sent, the connection closed",
     [](const AnswerContext& c) {
       Answer answer = reply(c);
       answer.cut_mid_body = true;
       return answer;
     }},
    {"doctypeReply", "the reply with a document type declaration and an external entity",
     [](const AnswerContext& c) {
       Answer answer;
       std::vector<ReplyField> fields = accepted_fields(c.request, c.request_id);
       fields.push_back({"", "entityValue", "@ENTITY@"});
       std::string element = reply_element(c.request, fields);
       element.replace(element.find("@ENTITY@"), 8, "&leak;");
       answer.body = soap_envelope(
           element, "<!DOCTYPE soap:Envelope [<!ENTITY leak SYSTEM \"file:///etc/hostname\">]>\n");
       return answer;
     }},
    {"commentFirstReply", "the reply with a comment before the SOAP envelope",
     [](const AnswerContext& c) { return reply(c, "<!-- reply of the gateway simulator -->\n"); }},
    {"repeatedFieldReply", "the reply naming decision twice: ACCEPT, then REVIEW",
     [](const AnswerContext& c) {
       Answer answer;
       std::vector<ReplyField> fields = accepted_fields(c.request, c.request_id);
       fields.push_back({"", "decision", "REVIEW"});
       answer.body = soap_envelope(reply_element(c.request, fields));
       return answer;
     }},
};

}  // namespace

bool is_known_outcome(const std::string& name) {
  for (const Outcome& outcome : OUTCOMES)
    if (name == outcome.name) return true;
  return false;
}

std::string outcome_list() {
  std::string list;
  for (const Outcome& outcome : OUTCOMES)
    list += std::string("  ") + outcome.name + ": " + outcome.help + "\n";
  return list;
}

Answer answer_for(const std::string& name, const AnswerContext& context) {
  for (const Outcome& outcome : OUTCOMES)
    if (name == outcome.name) return outcome.build(context);
  return fault(context, {CLIENT_CODE, "Unknown simulatorOutcome: " + name, context.request_id});
}

Answer refusal(const SignatureVerdict& verdict, const AnswerContext& context) {
  return fault(context, {verdict.fault_code, verdict.reason, context.request_id});
}

}  // namespace simulator
