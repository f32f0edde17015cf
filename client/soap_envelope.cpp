// soap_wrap: the request as the text of a SOAP 1.1 envelope. The NVP form's
// pairs become the text of an nvpRequest element (escaped unless the request
// says it is already), the XML form's requestMessage is copied as it stands;
// either is parsed and imported into the envelope document, so that what the
// signer receives is always well-formed XML.
#include "soap_envelope.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc_hook.h"
#include "map_internal.h"
#include "nvp_pairs.h"
#include "settings.h"
#include "transaction.h"
#include "xml_helpers.h"

using xercesc::DOMDocument;
using xercesc::DOMNode;

namespace {

constexpr char SOAP_WRAPPER[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
    "<soap:Body></soap:Body>\n"
    "</soap:Envelope>";
constexpr char NVP_WRAPPER[] = "<nvpRequest xmlns=\"%s\">\n%s\n</nvpRequest>";
constexpr size_t NVP_WRAPPER_PLACEHOLDERS = 4;  // the two "%s"
constexpr char HAS_ESCAPES[] = "_hasEscapes";
constexpr char ESCAPED_AMPERSAND[] = "&amp;";
constexpr char ESCAPED_LESSTHAN[] = "&lt;";
constexpr char ESCAPED_GREATERTHAN[] = "&gt;";  // written for the ">" of each "]]>"
constexpr char UNIX_NEWLINE[] = "\n";

const XMLCh XC_REQUEST_MESSAGE[] = u"requestMessage";
const XMLCh XC_NVP_REQUEST[] = u"nvpRequest";

constexpr int kFailed = TARV_S_PRE_SEND_ERROR;

int fail(TarvTransaction* transaction, const char* message) {
  report_failure(transaction, message);
  return kFailed;
}

size_t count_bytes(const char* text, char c) {
  size_t count = 0;
  for (; *text != '\0'; ++text)
    if (*text == c) ++count;
  return count;
}

// Whether the byte at `at` is the ">" of a "]]>" within `text`: character
// data may not hold that sequence, so that ">" must be escaped.
bool ends_cdata_end(const char* text, const char* at) {
  return *at == '>' && at - text >= 2 && at[-1] == ']' && at[-2] == ']';
}

size_t count_cdata_ends(const char* text) {
  size_t count = 0;
  for (const char* at = text; *at != '\0'; ++at)
    if (ends_cdata_end(text, at)) ++count;
  return count;
}

// The document whose element is the NVP form's nvpRequest: the map text,
// escaped unless _hasEscapes is a true flag, in the wrapper and parsed (an
// escaped value may hold markup, nested no deeper than the envelope allows).
// None after the failure report.
TarvDocumentOwner nvp_request_document(TarvTransaction* transaction) {
  const char* has_escapes = tarv_get(transaction->request, HAS_ESCAPES);
  const bool escaped = has_escapes != nullptr && tarv_flag_value(has_escapes);
  if (refuse_unrepresentable_pairs(transaction, escaped) != 0) return nullptr;
  char* map_text =
      tarv_internal_create_map_string(transaction->request, UNIX_NEWLINE, false, SafeFields::REQUEST);
  if (map_text == nullptr) {
    fail(transaction, "Failed to create map string.");
    return nullptr;
  }
  if (!escaped && escape_special_characters(&map_text) != 0) {
    free(map_text);
    fail(transaction, "Failed to escape special characters.");
    return nullptr;
  }
  const char* namespace_uri = transaction->settings.namespace_uri;
  const size_t size =
      sizeof NVP_WRAPPER - NVP_WRAPPER_PLACEHOLDERS + strlen(namespace_uri) + strlen(map_text);
  char* wrapper = static_cast<char*>(tarv_malloc(size));
  if (wrapper == nullptr) {
    free(map_text);
    fail(transaction, "Failed to allocate memory for nvpRequest document.");
    return nullptr;
  }
  snprintf(wrapper, size, NVP_WRAPPER, namespace_uri, map_text);
  TarvDocumentOwner document(parse_or_report(transaction, wrapper, REQUEST_MAX_DEPTH, true));
  free(wrapper);
  free(map_text);
  return document;
}

// The request element of either form in the settings namespace; NULL after
// the failure report when there is none (a namespace text that the parse
// changed, or a request document without it).
DOMNode* request_element(TarvTransaction* transaction, DOMDocument* document, const XMLCh* name,
                         const char* name8) {
  DOMNode* element =
      tarv_get_node(document, transaction->settings.xml_namespace_uri, nullptr, name);
  if (element == nullptr) {
    char message[160];
    snprintf(message, sizeof message, "Failed to find %s in namespace %s.", name8,
             transaction->settings.namespace_uri);
    fail(transaction, message);
  }
  return element;
}

// Copies the request element as the Body's only child and serialises the
// envelope, cut after its closing tag. 0, or -1 when the DOM refuses the copy
// or the text cannot be made.
int fill_envelope(DOMDocument* envelope_document, const DOMNode* element, char** envelope) {
  try {
    DOMNode* body = tarv_get_node(envelope_document, XC_SOAP_NAMESPACE_URI, nullptr, XC_BODY);
    if (body == nullptr) return -1;
    body->appendChild(envelope_document->importNode(element, true));
  } catch (...) {
    return -1;  // out of memory inside the DOM
  }
  return tarv_node_to_string(envelope_document, 1, envelope);
}

}  // namespace

int count_char(const char* text, char c) {
  return static_cast<int>(std::min<size_t>(count_bytes(text, c), INT_MAX));
}

int escape_special_characters(char** text) {
  const char* source = *text;
  const size_t ampersands = count_bytes(source, '&');
  const size_t less_thans = count_bytes(source, '<');
  const size_t cdata_ends = count_cdata_ends(source);
  if (ampersands == 0 && less_thans == 0 && cdata_ends == 0) return 0;

  const size_t size = strlen(source) + (sizeof ESCAPED_AMPERSAND - 2) * ampersands +
                      (sizeof ESCAPED_LESSTHAN - 2) * less_thans +
                      (sizeof ESCAPED_GREATERTHAN - 2) * cdata_ends + 1;
  char* escaped = static_cast<char*>(tarv_malloc(size));
  if (escaped == nullptr) return -1;
  char* out = escaped;
  for (const char* start = source; *source != '\0'; ++source) {
    const char* replacement = *source == '&'                  ? ESCAPED_AMPERSAND
                              : *source == '<'                ? ESCAPED_LESSTHAN
                              : ends_cdata_end(start, source) ? ESCAPED_GREATERTHAN
                                                              : nullptr;
    if (replacement == nullptr) {
      *out++ = *source;
    } else {
      const size_t length = strlen(replacement);
      memcpy(out, replacement, length);
      out += length;
    }
  }
  *out = '\0';
  free(*text);
  *text = escaped;
  return 0;
}

int soap_wrap(TarvTransaction* transaction, char** envelope) {
  *envelope = nullptr;
  // Owned, so that an exception of the XML library (out of memory in a
  // lookup) releases them on its way to the driver's catch-all.
  TarvDocumentOwner envelope_document(parse_or_report(transaction, SOAP_WRAPPER));
  if (envelope_document == nullptr) return kFailed;

  TarvDocumentOwner nvp_document;
  const DOMNode* element = nullptr;
  if (transaction->request_document != nullptr) {
    element = request_element(transaction, transaction->request_document, XC_REQUEST_MESSAGE,
                               "requestMessage");
  } else {
    nvp_document = nvp_request_document(transaction);
    if (nvp_document != nullptr)
      element = request_element(transaction, nvp_document.get(), XC_NVP_REQUEST, "nvpRequest");
  }
  // Without an element the failure is reported already.
  if (element == nullptr) return kFailed;
  const bool filled = fill_envelope(envelope_document.get(), element, envelope) == 0;
  if (!filled) return fail(transaction, "Failed to convert DOM into string.");
  return 0;
}
