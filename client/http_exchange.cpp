// send_request and its two libcurl callbacks. A handle lives for one
// transfer only: no connection or TLS session is shared between
// transactions, and each transaction's callbacks touch nothing but its own
// record (and the log, under the log lock).
#include "http_exchange.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cert_kit.h"
#include "log.h"
#include "trace_masking.h"

namespace {

// "user:password" of the proxy; each part holds at most 64 characters.
constexpr size_t PROXY_CREDENTIALS_SIZE = 148;
constexpr char PROXY_CREDENTIALS_FORMAT[] = "%s:%s";
constexpr char NO_SESSION_MESSAGE[] = "Failed to start curl session.";
constexpr char TOO_LARGE_FORMAT[] = "Response body exceeds the limit of %zu bytes.";
// The only schemes that may carry the request. libcurl's default list also
// reads local files (file://) and speaks a dozen other protocols, which would
// hand the caller whatever such a URL names as the reply; any other scheme
// now fails as a send failure before anything is read or sent.
constexpr char ALLOWED_PROTOCOLS[] = "http,https";

const char* log_type_of(curl_infotype kind) {
  switch (kind) {
    case CURLINFO_TEXT:
      return TARV_LT_CURLTEXT;
    case CURLINFO_HEADER_IN:
      return TARV_LT_CURLHDRIN;
    case CURLINFO_HEADER_OUT:
      return TARV_LT_CURLHDROUT;
    case CURLINFO_DATA_IN:
      return TARV_LT_CURLDATIN;
    case CURLINFO_DATA_OUT:
      return TARV_LT_CURLDATOUT;
    default:
      return TARV_LT_CURLOTHER;
  }
}

void set_verification(CURL* curl, const TarvSettings& settings) {
  if (!settings.no_ssl_verify) {
    // The named bundle alone: libcurl would otherwise also trust every CA of
    // its built-in CA directory (/etc/ssl/certs on Debian).
    curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ssl_cert_file);
    curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    return;
  }
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
}

// credentials must stay valid until the handle is cleaned up.
void set_proxy(CURL* curl, const TarvSettings& settings, char* credentials) {
  if (settings.proxy_server[0] == '\0') return;
  curl_easy_setopt(curl, CURLOPT_PROXY, settings.proxy_server);
  curl_easy_setopt(curl, CURLOPT_PROXYTYPE,
                   static_cast<long>(settings.proxy_type != 0 ? CURLPROXY_SOCKS5 : CURLPROXY_HTTP));
  if (settings.proxy_username[0] == '\0') return;
  snprintf(credentials, PROXY_CREDENTIALS_SIZE, PROXY_CREDENTIALS_FORMAT, settings.proxy_username,
           settings.proxy_password);
  curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, credentials);
}

// The allocation for a body of `needed` bytes and its NUL: at least twice the
// present one, never beyond what the limit can use.
size_t grown_capacity(size_t capacity, size_t needed) {
  const size_t doubled =
      capacity <= (MAX_RESPONSE_BYTES + 1) / 2 ? 2 * capacity : MAX_RESPONSE_BYTES + 1;
  return needed > doubled ? needed : doubled;
}

// Restricts the transfer, and any redirect (none is followed today), to
// HTTP and HTTPS. libcurl's result, so that a transfer is never attempted
// without the restriction.
CURLcode restrict_protocols(CURL* curl) {
  const CURLcode code = curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
  if (code != CURLE_OK) return code;
  return curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
}

// The options in a fixed order; their results are not examined (an option
// libcurl refuses keeps its default).
void set_options(CURL* curl, TarvTransaction* transaction, TarvResponseSink* sink,
                 char* credentials) {
  const TarvSettings& settings = transaction->settings;
  curl_easy_setopt(curl, CURLOPT_URL, settings.server_url);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, my_curl_write_callback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transaction->curl_error);
  set_verification(curl, settings);
  if (settings.curl_verbose) {
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, my_curl_debug_callback);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, transaction);
  }
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, transaction->signed_request);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(settings.timeout));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.timeout));
  set_proxy(curl, settings, credentials);
}

}  // namespace

int send_request(TarvTransaction* transaction) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    report_failure(transaction, NO_SESSION_MESSAGE);
    return TARV_S_PRE_SEND_ERROR;
  }
  char credentials[PROXY_CREDENTIALS_SIZE] = "";
  TarvResponseSink sink = {&transaction->response, 0, false};
  set_options(curl, transaction, &sink, credentials);

  transaction->curl_code = restrict_protocols(curl);
  if (transaction->curl_code == CURLE_OK) transaction->curl_code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transaction->http_status);
  curl_easy_cleanup(curl);
  T_wipe(credentials, sizeof credentials);  // the proxy password leaves no copy behind

  // libcurl's own text for a refused body only says that writing failed.
  if (sink.too_large && transaction->curl_code == CURLE_WRITE_ERROR)
    snprintf(transaction->curl_error, sizeof transaction->curl_error, TOO_LARGE_FORMAT,
             MAX_RESPONSE_BYTES);
  // Some failures (a URL libcurl cannot parse) leave the error buffer empty:
  // the report then gives libcurl's text for the code.
  if (transaction->curl_code != CURLE_OK && transaction->curl_error[0] == '\0')
    snprintf(transaction->curl_error, sizeof transaction->curl_error, "%s",
             curl_easy_strerror(transaction->curl_code));
  return TARV_S_OK;
}

size_t my_curl_write_callback(char* chunk, size_t size, size_t count, void* stream) {
  TarvResponseSink* sink = static_cast<TarvResponseSink*>(stream);
  TarvBuffer* buffer = sink->buffer;
  if (count != 0 && size > MAX_RESPONSE_BYTES / count) {
    sink->too_large = true;
    return 0;
  }
  const size_t n = size * count;
  if (n == 0) return 0;  // nothing to take; a body that never came stays NULL
  if (n > MAX_RESPONSE_BYTES - buffer->length) {
    sink->too_large = true;
    return 0;
  }
  const size_t needed = buffer->length + n + 1;
  if (needed > sink->capacity) {
    const size_t capacity = grown_capacity(sink->capacity, needed);
    char* grown = static_cast<char*>(realloc(buffer->data, capacity));
    if (grown == nullptr) return 0;
    buffer->data = grown;
    sink->capacity = capacity;
  }
  memcpy(buffer->data + buffer->length, chunk, n);
  buffer->length += n;
  buffer->data[buffer->length] = '\0';
  return n;
}

int my_curl_debug_callback(CURL*, curl_infotype kind, char* chunk, size_t length,
                           void* debug_data) {
  TarvTransaction* transaction = static_cast<TarvTransaction*>(debug_data);
  // The chunk up to its first NUL (it is not terminated, and may hold one).
  char* copy = static_cast<char*>(calloc(length + 1, 1));
  if (copy == nullptr) return 0;
  strncpy(copy, chunk, length);
  char* masked = mask_trace_chunk(transaction->settings, kind, copy);
  free(copy);
  // A chunk that cannot be masked for want of memory is left out.
  if (masked == nullptr) return 0;
  tarv_log(transaction, log_type_of(kind), masked);
  free(masked);
  return 0;
}
