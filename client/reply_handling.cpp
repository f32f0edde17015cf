// process_reply and its four handlers: the gateway's reply (HTTP 200), a SOAP
// fault (HTTP 500), any other HTTP status, and a transfer that failed. The
// body is untrusted: it is parsed only by the hardened parser, every lookup
// may find nothing, and a document that is not shaped as expected is
// reported, with the body, rather than trusted.
#include "reply_handling.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xercesc/dom/DOM.hpp>

#include "config_file.h"
#include "log.h"
#include "masking.h"
#include "trace_masking.h"
#include "xml_helpers.h"

using xercesc::DOMDocument;
using xercesc::DOMNode;

namespace {

constexpr long HTTP_OK = 200;
constexpr long HTTP_INTERNAL_SERVER_ERROR = 500;
constexpr long HTTP_GATEWAY_TIMEOUT = 504;
constexpr char NEWLINECH = '\n';
constexpr char NO_RESPONSE_AVAILABLE[] = "(no response available)";
constexpr char CRITICAL_SERVER_ERROR[] = "CriticalServerError";
constexpr char SERVER_ERROR[] = "ServerError";
constexpr char CURL_ERROR_FORMAT[] = "%d : %.*s";

const XMLCh XC_NVP_REPLY[] = u"nvpReply";
const XMLCh XC_REPLY_MESSAGE[] = u"replyMessage";
const XMLCh XC_FAULT_CODE[] = u"faultcode";
const XMLCh XC_FAULT_STRING[] = u"faultstring";
const XMLCh XC_REQUEST_ID[] = u"requestID";

// The reply or fault document of one handler, released when it ends.
class ParsedBody {
 public:
  ParsedBody() = default;
  ~ParsedBody() {
    if (document != nullptr) document->release();
  }
  ParsedBody(const ParsedBody&) = delete;
  ParsedBody& operator=(const ParsedBody&) = delete;

  DOMDocument* document = nullptr;
};

void add_pair(TarvTransaction* transaction, const char* name, const char* value) {
  if (transaction->reply != nullptr) tarv_add(*transaction->reply, name, value);
}

// The body as a string: the bytes before its first NUL.
const char* body_of(const TarvTransaction* transaction) { return transaction->response.data; }

const XMLCh* request_namespace(const TarvTransaction* transaction) {
  return transaction->settings.xml_namespace_uri;
}

bool logs_received_body(const TarvTransaction* transaction) {
  return transaction->log_ready && transaction->settings.log_signed_messages;
}

bool logs_masked_reply(const TarvTransaction* transaction) {
  return transaction->log_ready && !transaction->settings.log_signed_messages;
}

// _rawReply first, then the failure report; the status of a reply that
// cannot be read.
int fail_with_raw_reply(TarvTransaction* transaction, const char* raw_reply, const char* message) {
  add_pair(transaction, TARV_SK_RAW_REPLY, raw_reply);
  report_failure(transaction, message);
  return TARV_S_POST_RECEIVE_ERROR;
}

// Parses the body; on failure reports the parser's text with the body. The
// text quotes no name of the reply's markup (see tarv_parse_xml): a value
// the gateway echoed into its markup would be a name there.
int parse_body(TarvTransaction* transaction, ParsedBody* parsed) {
  char* error = nullptr;
  char error_allocated = 0;
  tarv_parse_xml(body_of(transaction), &parsed->document, &error, &error_allocated);
  if (error == nullptr) return TARV_S_OK;
  fail_with_raw_reply(transaction, body_of(transaction), error);
  if (error_allocated) free(error);
  return TARV_S_POST_RECEIVE_ERROR;
}

// A message text from the gateway as a log entry: masked as a whole message,
// so that the entry shows no maskable value in the clear (a fault may echo
// request values in its fault string or detail). Of a fault the entry keeps
// the code and the request id in the clear, as the reply map has them.
void log_masked_message(TarvTransaction* transaction, const char* type, const char* text) {
  char* masked = tarv_mask_message_text(SafeFields::REPLY, request_namespace(transaction), text);
  tarv_log(transaction, type, masked);  // NULL is written as "(null)"
  free(masked);
}

// One pair per line that holds "=", in line order; value is cut up in place.
void add_reply_lines(TarvTransaction* transaction, char* value) {
  for (char* line = value; line != nullptr;) {
    char* end = strchr(line, NEWLINECH);
    if (end != nullptr) *end = '\0';
    char* name = nullptr;
    char* pair_value = nullptr;
    split(line, &name, &pair_value);
    if (pair_value != nullptr) add_pair(transaction, name, pair_value);
    line = end != nullptr ? end + 1 : nullptr;
  }
}

int read_nvp_reply(TarvTransaction* transaction, DOMDocument* document) {
  char* value = tarv_get_node_value(document, request_namespace(transaction), nullptr, XC_NVP_REPLY);
  if (value == nullptr)
    return fail_with_raw_reply(transaction, body_of(transaction), "Failed to get nvpReply content.");
  add_reply_lines(transaction, value);
  free(value);
  if (logs_masked_reply(transaction)) tarv_log_map(transaction, TARV_LT_REPLY);
  return TARV_S_OK;
}

// Puts the replyMessage element in place of the document's first child, the
// envelope. A document whose first child is something else (a comment, a
// processing instruction, or the replyMessage element itself) is not a reply
// this client can reduce; false then, with the document unchanged.
bool reduce_to_message(DOMDocument* document, DOMNode* message) {
  DOMNode* envelope = document->getFirstChild();
  if (envelope == nullptr || envelope->getNodeType() != DOMNode::ELEMENT_NODE || envelope == message)
    return false;
  try {
    document->replaceChild(message, envelope);
  } catch (...) {
    return false;
  }
  return true;
}

// The masked reply document as a REPLY entry. The document is masked in place:
// the reply map already holds its text. No entry when it cannot be serialised.
void log_masked_reply_document(TarvTransaction* transaction, DOMDocument* document) {
  tarv_mask_sensitive_data(SafeFields::REPLY, request_namespace(transaction), document, nullptr);
  char* text = nullptr;
  if (tarv_node_to_string(document, 0, &text) != 0) return;
  tarv_log(transaction, TARV_LT_REPLY, text);
  free(text);
}

int read_reply_message(TarvTransaction* transaction, DOMDocument* document) {
  const char* body = body_of(transaction);
  DOMNode* message =
      tarv_get_node(document, request_namespace(transaction), nullptr, XC_REPLY_MESSAGE);
  if (message == nullptr)
    return fail_with_raw_reply(transaction, body, "Failed to get replyMessage node.");
  if (!reduce_to_message(document, message))
    return fail_with_raw_reply(transaction, body,
                               "Reply document does not begin with the SOAP envelope.");
  char* text = nullptr;
  if (tarv_node_to_string(document, 0, &text) != 0)
    return fail_with_raw_reply(transaction, body, "Failed to convert replyMessage to string.");
  add_pair(transaction, TARV_SK_XML_DOCUMENT, text);
  free(text);
  if (logs_masked_reply(transaction)) log_masked_reply_document(transaction, document);
  return TARV_S_OK;
}

int process_soap_reply(TarvTransaction* transaction) {
  if (body_of(transaction) == nullptr)
    return fail_with_raw_reply(transaction, NO_RESPONSE_AVAILABLE,
                               "Soap envelope is missing in the reply.");
  if (logs_received_body(transaction))
    log_masked_message(transaction, TARV_LT_REPLY, body_of(transaction));
  ParsedBody parsed;
  if (parse_body(transaction, &parsed) != TARV_S_OK) return TARV_S_POST_RECEIVE_ERROR;
  if (transaction->request_document == nullptr) return read_nvp_reply(transaction, parsed.document);
  return read_reply_message(transaction, parsed.document);
}

// Case-sensitive, and the critical class first: its name holds the other's.
int fault_status(const char* code) {
  if (strstr(code, CRITICAL_SERVER_ERROR) != nullptr) return TARV_S_CRITICAL_SERVER_FAULT;
  if (strstr(code, SERVER_ERROR) != nullptr) return TARV_S_SERVER_FAULT;
  return TARV_S_OTHER_FAULT;
}

void add_value_if_present(TarvTransaction* transaction, DOMDocument* document,
                          const XMLCh* namespace_uri, const XMLCh* element, const char* key) {
  char* value = tarv_get_node_value(document, namespace_uri, nullptr, element);
  if (value == nullptr) return;
  add_pair(transaction, key, value);
  free(value);
}

int process_fault(TarvTransaction* transaction) {
  if (body_of(transaction) == nullptr)
    return fail_with_raw_reply(transaction, NO_RESPONSE_AVAILABLE, "Fault document is missing.");
  ParsedBody parsed;
  if (parse_body(transaction, &parsed) != TARV_S_OK) return TARV_S_POST_RECEIVE_ERROR;

  char* text = nullptr;
  if (tarv_node_to_string(parsed.document, 0, &text) != 0)
    return fail_with_raw_reply(transaction, body_of(transaction),
                               "Failed to convert fault document to string.");
  add_pair(transaction, TARV_SK_FAULT_DOCUMENT, text);
  if (transaction->log_ready) log_masked_message(transaction, TARV_LT_FAULT, text);
  free(text);

  // The fault code is looked up by its exact tag name, without namespace.
  char* code = tarv_get_node_value(parsed.document, nullptr, nullptr, XC_FAULT_CODE);
  if (code == nullptr) {
    report_failure(transaction, "Fault code is missing.");
    return TARV_S_POST_RECEIVE_ERROR;
  }
  add_pair(transaction, TARV_SK_FAULT_CODE, code);
  const int status = fault_status(code);
  free(code);
  add_value_if_present(transaction, parsed.document, nullptr, XC_FAULT_STRING,
                       TARV_SK_FAULT_STRING);
  add_value_if_present(transaction, parsed.document, request_namespace(transaction), XC_REQUEST_ID,
                       TARV_SK_FAULT_REQUEST_ID);
  return status;
}

int process_http_error(TarvTransaction* transaction) {
  const char* body = body_of(transaction);
  add_pair(transaction, TARV_SK_RAW_REPLY, body != nullptr ? body : NO_RESPONSE_AVAILABLE);
  report_failure(transaction, "HTTP Error");
  return transaction->http_status == HTTP_GATEWAY_TIMEOUT ? TARV_S_RECEIVE_ERROR
                                                          : TARV_S_HTTP_ERROR;
}

void process_error(TarvTransaction* transaction) {
  // The code's digits, the separator and the whole error buffer.
  char message[32 + CURL_ERROR_SIZE];
  snprintf(message, sizeof message, CURL_ERROR_FORMAT, static_cast<int>(transaction->curl_code),
           static_cast<int>(sizeof transaction->curl_error), transaction->curl_error);
  // libcurl quotes a proxy setting it cannot use whole, credentials and all.
  mask_credentials(transaction->settings, message);
  report_failure(transaction, message);
}

// Transfer failures of the receiving side: a time limit, a refused body, no
// memory in libcurl, nothing or only part of an answer.
bool is_receive_failure(CURLcode code) {
  switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace

int process_reply(TarvTransaction* transaction) {
  if (transaction->curl_code != CURLE_OK) {
    process_error(transaction);
    return is_receive_failure(transaction->curl_code) ? TARV_S_RECEIVE_ERROR : TARV_S_SEND_ERROR;
  }
  if (transaction->http_status == HTTP_OK) return process_soap_reply(transaction);
  if (transaction->http_status == HTTP_INTERNAL_SERVER_ERROR) return process_fault(transaction);
  return process_http_error(transaction);
}
