// The HTTP exchange of a transaction: one POST of the signed envelope through
// one libcurl easy handle, keeping libcurl's result and error text, the HTTP
// status and the response body in the transaction for the reply handling.
#ifndef TARV_HTTP_EXCHANGE_H
#define TARV_HTTP_EXCHANGE_H

#include <curl/curl.h>

#include <cstddef>

#include "transaction.h"

// The largest response body a transaction accepts: 16 MiB. Gateway replies
// are a few kilobytes; a larger body is refused as it arrives instead of
// growing without end, and the transfer ends as a receive failure.
inline constexpr size_t MAX_RESPONSE_BYTES = 16u * 1024u * 1024u;

// Posts transaction->signed_request to the server URL of the settings.
// TARV_S_OK once a transfer has been attempted, whatever its outcome;
// TARV_S_PRE_SEND_ERROR, after the failure report, when no libcurl handle can
// be made.
int send_request(TarvTransaction* transaction);

// Where the write callback stores the body: the transaction's buffer, the
// size of its allocation, and whether a chunk was refused because the body
// would pass MAX_RESPONSE_BYTES. The allocation grows by doubling, so that a
// body of many chunks is copied a bounded number of times in all.
struct TarvResponseSink {
  TarvBuffer* buffer;
  size_t capacity;  // bytes allocated for buffer->data, its NUL included
  bool too_large;
};

// libcurl's body write callback; stream is a TarvResponseSink. Appends the
// chunk and keeps one NUL behind the body. Returns the chunk's size, or 0 to
// refuse it (memory, or the size limit), which ends the transfer with
// CURLE_WRITE_ERROR and leaves the buffer as it was.
size_t my_curl_write_callback(char* chunk, size_t size, size_t count, void* stream);

// libcurl's debug callback; debug_data is the transaction. Writes the chunk,
// up to its first NUL and masked for the log, as one CURL... entry whose
// type follows the chunk's kind. Always 0.
int my_curl_debug_callback(CURL* handle, curl_infotype kind, char* chunk, size_t length,
                           void* debug_data);

#endif
