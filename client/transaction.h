// The state of one transaction, passed to every stage and log function.
#ifndef TARV_TRANSACTION_H
#define TARV_TRANSACTION_H

#include <curl/curl.h>
#include <xercesc/dom/DOMDocument.hpp>

#include <cstddef>
#include <cstdint>

#include "log_lock.h"
#include "settings.h"
#include "tarvelon.h"
#include "xml_document_text.h"

// The response body: data holds length bytes followed by one NUL.
struct TarvBuffer {
  char* data;  // NULL until the first byte arrives
  size_t length;
};

struct TarvTransaction {
  TarvMap* config;   // borrowed, read only
  TarvMap* request;  // borrowed; the transaction may add pairs
  TarvMap** reply;   // the caller's place for the reply map
  TarvSettings settings;
  xercesc::DOMDocument* request_document;  // XML form only; owned
  char* signed_request;                    // owned
  CURLcode curl_code;
  TarvBuffer response;  // data owned
  char curl_error[CURL_ERROR_SIZE];
  long http_status;
  bool log_ready;  // every log entry is written only when true
  TarvLogLockClock log_lock_clock;  // the waiting for the log file's lock
  TarvPathCheck path_check;  // the caller's rule for the files used; may be NULL
  void* path_check_context;
};

// The names status_to_string gives.
inline constexpr char STATUS_OK[] = "TARV_S_OK";
inline constexpr char STATUS_PRE_SEND_ERROR[] = "TARV_S_PRE_SEND_ERROR";
inline constexpr char STATUS_SEND_ERROR[] = "TARV_S_SEND_ERROR";
inline constexpr char STATUS_RECEIVE_ERROR[] = "TARV_S_RECEIVE_ERROR";
inline constexpr char STATUS_POST_RECEIVE_ERROR[] = "TARV_S_POST_RECEIVE_ERROR";
inline constexpr char STATUS_CRITICAL_SERVER_FAULT[] = "TARV_S_CRITICAL_SERVER_FAULT";
inline constexpr char STATUS_SERVER_FAULT[] = "TARV_S_SERVER_FAULT";
inline constexpr char STATUS_OTHER_FAULT[] = "TARV_S_OTHER_FAULT";
inline constexpr char STATUS_HTTP_ERROR[] = "TARV_S_HTTP_ERROR";
inline constexpr char STATUS_UNKNOWN[] = "(unknown)";

// The failure report: adds _errorInfo with message to the reply map and, when
// the log is ready, writes it as an ERROR entry.
void report_failure(TarvTransaction* transaction, const char* message);

// Parses the text of a request with tarv_parse_request_xml (strict UTF-8),
// or with tarv_parse_field_text_xml for the NVP form's text (`field_text`),
// elements nested at most max_depth levels; on failure reports the parser's
// error text (releasing it) and returns NULL. The caller releases the
// document.
xercesc::DOMDocument* parse_or_report(TarvTransaction* transaction, const char* text,
                                      size_t max_depth = XML_MAX_DEPTH, bool field_text = false);

// The constant name of a status; "(unknown)" outside 0 to 8.
const char* status_to_string(TarvStatus status);

// Checks the process-wide resources of the start-up in a fixed order (log
// mutex, libcurl, DOM implementation) and reports the first one missing.
// 0 when all are usable, else 1.
int check_global_inits(TarvTransaction* transaction);

#endif
