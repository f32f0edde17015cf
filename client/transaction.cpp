// The failure report, the status names, the parse that reports its error and
// the check of the process-wide resources that every transaction makes first.
#include "transaction.h"

#include <cstdio>
#include <cstdlib>

#include "log.h"
#include "startup.h"
#include "xml_helpers.h"

void report_failure(TarvTransaction* transaction, const char* message) {
  // The reply map exists from the start of every transaction; without one
  // there is nowhere to report to.
  if (transaction->reply != nullptr && *transaction->reply != nullptr)
    tarv_add(*transaction->reply, TARV_SK_ERROR_INFO, message);
  if (transaction->log_ready) tarv_log(transaction, TARV_LT_ERROR, message);
}

xercesc::DOMDocument* parse_or_report(TarvTransaction* transaction, const char* text,
                                      size_t max_depth, bool field_text) {
  xercesc::DOMDocument* document = nullptr;
  char* error = nullptr;
  char error_allocated = 0;
  const auto parse = field_text ? tarv_parse_field_text_xml : tarv_parse_request_xml;
  parse(text, &document, &error, &error_allocated, max_depth);
  if (error == nullptr) return document;
  report_failure(transaction, error);
  if (error_allocated) free(error);
  return nullptr;
}

const char* status_to_string(TarvStatus status) {
  static const char* const kNames[] = {
      STATUS_OK,           STATUS_PRE_SEND_ERROR,        STATUS_SEND_ERROR,
      STATUS_RECEIVE_ERROR, STATUS_POST_RECEIVE_ERROR,   STATUS_CRITICAL_SERVER_FAULT,
      STATUS_SERVER_FAULT,  STATUS_OTHER_FAULT,          STATUS_HTTP_ERROR};
  const int index = static_cast<int>(status);
  if (index < 0 || index >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return STATUS_UNKNOWN;
  return kNames[index];
}

int check_global_inits(TarvTransaction* transaction) {
  if (gTarvLogMutex == nullptr) {
    report_failure(transaction, "Failed to create log mutex.");
    return 1;
  }
  if (gGlobalInitResult != CURLE_OK) {
    char message[64];
    snprintf(message, sizeof message, "curl_global_init() failed with %d",
             static_cast<int>(gGlobalInitResult));
    report_failure(transaction, message);
    return 1;
  }
  if (gpTarvDOMImplementation == nullptr) {
    report_failure(transaction, "Failed to get DOM implementation.");
    return 1;
  }
  return 0;
}
