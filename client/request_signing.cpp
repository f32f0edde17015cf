// sign_request: wraps the request, writes its REQUEST log entry, has the
// envelope signed and keeps the signed text for the HTTP exchange.
//
// Logging never changes what is sent. The entry of the unsigned request is
// written once the envelope text is complete; the entry of the signed
// envelope (tarvInternalLogSignedMessages) is a masked copy of it, so no
// maskable value reaches the log in the clear.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "masking.h"
#include "soap_envelope.h"
#include "transaction.h"
#include "wssecurity.h"
#include "xml_helpers.h"

namespace {

constexpr char SIGNING_FAILED[] = "Failed to sign the document (0x%X).";
constexpr char TOO_LARGE_FORMAT[] = "Request envelope exceeds the limit of %zu bytes.";

// The signature's canonicaliser costs time in the square of the length of
// one attribute value, so an unbounded request lets a caller's text burn
// seconds of CPU. A payment request is a few kilobytes; this is far above.
constexpr size_t MAX_ENVELOPE_BYTES = size_t{4} << 20;

// Refuses an envelope above the bound before it is logged or signed.
bool refuse_oversized(TarvTransaction* transaction, const char* envelope) {
  if (strlen(envelope) <= MAX_ENVELOPE_BYTES) return false;
  char message[64];
  snprintf(message, sizeof message, TOO_LARGE_FORMAT, MAX_ENVELOPE_BYTES);
  report_failure(transaction, message);
  return true;
}

// The REQUEST entry of the unsigned request: the XML form's request document
// masked in place (nothing reads it after the envelope is made), or the NVP
// form's masked request map.
void log_unsigned_request(TarvTransaction* transaction) {
  if (transaction->request_document == nullptr) {
    tarv_log_map(transaction, TARV_LT_REQUEST);
    return;
  }
  tarv_mask_sensitive_data(SafeFields::REQUEST, transaction->settings.xml_namespace_uri,
                           transaction->request_document, nullptr);
  char* text = nullptr;
  tarv_node_to_string(transaction->request_document, 0, &text);
  tarv_log(transaction, TARV_LT_REQUEST, text);  // NULL is written as "(null)"
  free(text);
}

// The signed envelope as the log may show it: a masked copy.
void log_signed_request(TarvTransaction* transaction) {
  char* text = tarv_mask_message_text(SafeFields::REQUEST, transaction->settings.xml_namespace_uri,
                                      transaction->signed_request);
  tarv_log(transaction, TARV_LT_REQUEST, text);  // NULL is written as "(null)"
  free(text);
}

}  // namespace

int sign_request(TarvTransaction* transaction) {
  char* wrapped = nullptr;
  if (soap_wrap(transaction, &wrapped) != 0) return TARV_S_PRE_SEND_ERROR;
  // Owned, so that an exception while the request is logged frees it too.
  TarvTextOwner envelope(wrapped);
  if (refuse_oversized(transaction, envelope.get())) return TARV_S_PRE_SEND_ERROR;

  const bool log_signed = transaction->settings.log_signed_messages != 0;
  if (transaction->log_ready && !log_signed) log_unsigned_request(transaction);

  char* signed_text = nullptr;
  const int code = signDocument(envelope.get(), transaction->settings.key_path,
                                transaction->settings.password, &signed_text);
  envelope.reset();
  if (code != 0) {
    free(signed_text);
    char message[64];
    snprintf(message, sizeof message, SIGNING_FAILED, static_cast<unsigned int>(code));
    report_failure(transaction, message);
    return TARV_S_PRE_SEND_ERROR;
  }
  transaction->signed_request = signed_text;
  if (transaction->log_ready && log_signed) log_signed_request(transaction);
  return 0;
}
