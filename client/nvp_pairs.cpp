#include "nvp_pairs.h"

#include <cstdio>
#include <cstring>

#include "alloc_hook.h"
#include "map_internal.h"
#include "soap_envelope.h"
#include "strict_utf8.h"
#include "transaction.h"
#include "xml_helpers.h"

namespace {

constexpr char NVP_NAME_REFUSED[] = "Request field names cannot contain \"=\" or a line break.";
constexpr char NVP_VALUE_REFUSED_FORMAT[] = "Request field %.*s cannot contain a line break.";
// The most of a field name that the message quotes, in bytes.
constexpr size_t QUOTED_NAME_BYTES = 64;
// An escaped name or value is read alone as the text of this element, which
// stands where nvpRequest will: its nesting is bounded as the request's.
constexpr char PART_START[] = "<v>";
constexpr char PART_END[] = "</v>";

constexpr int kFailed = TARV_S_PRE_SEND_ERROR;

enum class Outcome { FITS, BREAKS, REPORTED };

// The characters a name (which also may not hold "=") or a value may not hold.
const char* forbidden_bytes(bool name) { return name ? "\r\n=" : "\r\n"; }

bool holds_forbidden(const XMLCh* text, bool name) {
  for (; text != nullptr && *text != 0; ++text)
    if (*text == u'\r' || *text == u'\n' || (name && *text == u'=')) return true;
  return false;
}

// An escaped part is resolved by the same parse that reads the whole
// request, so that it is judged exactly as the gateway will receive it. A
// part that does not parse alone (markup running into the next pair) is
// refused with the parser's message.
Outcome check_escaped(TarvTransaction* transaction, const char* part, bool name) {
  const size_t size = sizeof PART_START - 1 + strlen(part) + sizeof PART_END;
  TarvTextOwner wrapped(static_cast<char*>(tarv_malloc(size)));
  if (wrapped == nullptr) {
    report_failure(transaction, "Failed to allocate memory for nvpRequest document.");
    return Outcome::REPORTED;
  }
  snprintf(wrapped.get(), size, "%s%s%s", PART_START, part, PART_END);
  const TarvDocumentOwner document(
      parse_or_report(transaction, wrapped.get(), REQUEST_MAX_DEPTH, true));
  if (document == nullptr) return Outcome::REPORTED;
  const xercesc::DOMElement* element = document->getDocumentElement();
  return holds_forbidden(element->getTextContent(), name) ? Outcome::BREAKS : Outcome::FITS;
}

// Only an escaped part that holds a reference or markup can read otherwise
// than its bytes.
Outcome check_part(TarvTransaction* transaction, const char* part, bool name, bool escaped) {
  if (strpbrk(part, forbidden_bytes(name)) != nullptr) return Outcome::BREAKS;
  if (!escaped || strpbrk(part, "&<") == nullptr) return Outcome::FITS;
  return check_escaped(transaction, part, name);
}

// The length of the longest beginning of `name`, at most QUOTED_NAME_BYTES
// bytes, that is whole UTF-8 characters: a cut inside a character would make
// the message, and with it the reply, something other than UTF-8.
int quoted_name_length(const char* name) {
  return static_cast<int>(utf8_invalid_offset(name, strnlen(name, QUOTED_NAME_BYTES)));
}

// Reports the pair that cannot travel; false when it can.
bool refused(TarvTransaction* transaction, const TarvNode* pair, bool escaped) {
  Outcome outcome = check_part(transaction, pair->name, true, escaped);
  if (outcome == Outcome::BREAKS) report_failure(transaction, NVP_NAME_REFUSED);
  if (outcome != Outcome::FITS) return true;
  outcome = check_part(transaction, pair->value, false, escaped);
  if (outcome == Outcome::BREAKS) {
    char message[128];
    snprintf(message, sizeof message, NVP_VALUE_REFUSED_FORMAT, quoted_name_length(pair->name),
             pair->name);
    report_failure(transaction, message);
  }
  return outcome != Outcome::FITS;
}

}  // namespace

int refuse_unrepresentable_pairs(TarvTransaction* transaction, bool escaped) {
  for (const TarvNode* bucket : transaction->request->hashtable)
    for (const TarvNode* pair = bucket; pair != nullptr; pair = pair->next)
      if (refused(transaction, pair, escaped)) return kFailed;
  return 0;
}
