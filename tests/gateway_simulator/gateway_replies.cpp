/*
 * Builds the simulator's reply and fault documents as strings. The accepted, declined and echoed
 * field lists are assembled from a GatewayRequest. reply_element turns a list into name=value
 * lines or nested elements under the prefix "c", and soap_envelope or fault_envelope wraps the
 * result. Field values go through xml_escape before they enter markup, while field and group names
 * are written as given. The order of a list decides the order of the lines and elements.
 */
#include "gateway_replies.h"

#include <algorithm>

#include "envelope_names.h"

namespace simulator {

namespace {

constexpr char XML_DECLARATION[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string element(const std::string& name, const std::string& content) {
  // Every element uses the prefix "c", which only works inside an element that carries
  // namespace_declaration.
  return "<c:" + name + ">" + content + "</c:" + name + ">";
}

std::string namespace_declaration(const std::string& ns) {
  return " xmlns:c=\"" + xml_escape(ns) + "\"";
}

std::string nvp_text(const std::vector<ReplyField>& fields) {
  // The text opens with a newline and each field ends with one; a sectioned field is written as
  // group_name=value, e.g. group "cardResult", name "reasonCode", value "100" gives
  // "cardResult_reasonCode=100".
  std::string text = "\n";
  for (const ReplyField& field : fields)
    text += (field.group.empty() ? "" : field.group + "_") + field.name + "=" +
            xml_escape(field.value) + "\n";
  return text;
}

// Top-level fields first, in order; each section as one element holding its
// fields, sections in the order of their first field.
std::string reply_message_content(const std::vector<ReplyField>& fields) {
  std::string content;
  std::vector<std::string> groups;
  for (const ReplyField& field : fields) {
    if (field.group.empty()) {
      content += element(field.name, xml_escape(field.value));
    } else if (std::find(groups.begin(), groups.end(), field.group) == groups.end()) {
      groups.push_back(field.group);
    }
  }
  // Each section rescans the whole list, so fields of one group that are interleaved with others
  // still end up together: fields a, X.r, b, X.t give <c:a>, <c:b>, then <c:X> holding r and t.
  for (const std::string& group : groups) {
    std::string section;
    for (const ReplyField& field : fields)
      if (field.group == group) section += element(field.name, xml_escape(field.value));
    content += element(group, section);
  }
  return content;
}

// The request fields that `simulatorEcho` names (a comma-separated list), as
// a gateway that returns what it was sent: "card_number" comes back as the
// field "number" of the section "card".
void add_echoed_fields(const GatewayRequest& request, std::vector<ReplyField>* fields) {
  // The added comma makes the last name end at a comma like the others, so the loop needs no
  // special case; "card_number,amount" becomes "card_number,amount,". Empty names from ",," are
  // skipped.
  std::string names = request.field(ECHO_FIELD) + ",";
  for (size_t start = 0, comma; (comma = names.find(',', start)) != std::string::npos;
       start = comma + 1) {
    std::string name = names.substr(start, comma - start);
    if (name.empty() || !request.has(name)) continue;
    // Only the first underscore splits a name, so "bill_to_city" becomes group "bill", name
    // "to_city"; names the request lacks are skipped.
    size_t underscore = name.find('_');
    if (underscore == std::string::npos) {
      fields->push_back({"", name, request.field(name)});
    } else {
      fields->push_back(
          {name.substr(0, underscore), name.substr(underscore + 1), request.field(name)});
    }
  }
}

}  // namespace

std::vector<ReplyField> echoed_fields(const GatewayRequest& request) {
  std::vector<ReplyField> fields;
  add_echoed_fields(request, &fields);
  return fields;
}

std::string xml_escape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      // Apostrophes pass through unchanged; every attribute built here is quoted with double
      // quotes.
      default: escaped += c;
    }
  }
  return escaped;
}

namespace {

// The fields every reply opens with: the merchant reference, the request id,
// the decision and its reason code.
std::vector<ReplyField> decision_fields(const GatewayRequest& request,
                                        const std::string& request_id, const char* decision,
                                        const char* reason_code) {
  std::vector<ReplyField> fields;
  // The merchant reference comes first only when the request has it, otherwise the reply opens
  // with requestId.
  if (request.has("merchantReferenceCode"))
    fields.push_back({"", "merchantReferenceCode", request.field("merchantReferenceCode")});
  fields.push_back({"", "requestId", request_id});
  fields.push_back({"", "decision", decision});
  fields.push_back({"", "reasonCode", reason_code});
  return fields;
}

}  // namespace

std::vector<ReplyField> declined_fields(const GatewayRequest& request,
                                        const std::string& request_id) {
  std::vector<ReplyField> fields = decision_fields(request, request_id, "REJECT", "203");
  // Each service gets a result section holding reasonCode "203" and nothing else.
  for (const std::string& service : request.services())
    fields.push_back({service + "Result", "reasonCode", "203"});
  add_echoed_fields(request, &fields);
  return fields;
}

std::vector<ReplyField> accepted_fields(const GatewayRequest& request,
                                        const std::string& request_id) {
  std::vector<ReplyField> fields = decision_fields(request, request_id, "ACCEPT", "100");
  for (const std::string& service : request.services()) {
    std::string group = service + "Result";
    fields.push_back({group, "reasonCode", "100"});
    // The reconciliation id is derived from the request id, e.g. request id "123" gives "R123".
    fields.push_back({group, "reconciliationId", "R" + request_id});
    for (const char* name : {"amount", "currency"})
      if (!request.field(name).empty()) fields.push_back({group, name, request.field(name)});
  }
  // Echoed fields come after all service sections and may repeat a name that is already in the
  // list.
  add_echoed_fields(request, &fields);
  return fields;
}

std::string reply_element(const GatewayRequest& request, const std::vector<ReplyField>& fields) {
  std::string declaration = namespace_declaration(request.ns);
  // Any form other than Xml gets the nvpReply text.
  if (request.form == RequestForm::Xml)
    return "<c:replyMessage" + declaration + ">" + reply_message_content(fields) +
           "</c:replyMessage>";
  return "<c:nvpReply" + declaration + ">" + nvp_text(fields) + "</c:nvpReply>";
}

std::string soap_envelope(const std::string& body_content, const std::string& prolog) {
  return std::string(XML_DECLARATION) + prolog + "<soap:Envelope xmlns:soap=\"" + NS_SOAP +
         "\">\n<soap:Header/>\n<soap:Body>" + body_content + "</soap:Body>\n</soap:Envelope>\n";
}

std::string fault_envelope(const std::string& ns, const FaultParts& parts) {
  // Security fault codes are qualified by "wsse"; the "c" prefix and the
  // requestID exist only when the request's namespace is known.
  std::string fault = "<soap:Fault xmlns:wsse=\"" + std::string(NS_WSSE) + "\"" +
                      (ns.empty() ? "" : namespace_declaration(ns)) + ">";
  if (!parts.code.empty()) fault += "<faultcode>" + xml_escape(parts.code) + "</faultcode>";
  if (!parts.text.empty()) fault += "<faultstring>" + xml_escape(parts.text) + "</faultstring>";
  // The detail needs a known namespace because requestID is written as a "c" element; detail_extra
  // alone still produces a detail, without a requestID.
  if (!ns.empty() && !(parts.request_id.empty() && parts.detail_extra.empty())) {
    fault += "<detail>";
    if (!parts.request_id.empty()) fault += element("requestID", xml_escape(parts.request_id));
    fault += parts.detail_extra + "</detail>";
  }
  return soap_envelope(fault + "</soap:Fault>");
}

}  // namespace simulator
