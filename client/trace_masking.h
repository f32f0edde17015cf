// Masking of libcurl's debug trace before it reaches the log.
#ifndef TARV_TRACE_MASKING_H
#define TARV_TRACE_MASKING_H

#include <curl/curl.h>

#include "settings.h"

// A new malloc'd copy of one trace chunk (a NUL-terminated text) fit for the
// log: request and reply bodies masked as messages, and the credentials
// that mask_credentials masks. NULL when memory runs out.
char* mask_trace_chunk(const TarvSettings& settings, curl_infotype kind, const char* chunk);

// Masks in place, in any text from libcurl (a trace chunk, its error text),
// every credential where it stands as one: the values of credential headers
// (authorization and cookie headers, also as HTTP/2 text lines), the Basic
// tokens of the configured credentials, the user information of every URL
// and of every proxy libcurl quotes (to its last "@", over line breaks), and
// the user it names in its remark on authentication. Every rule reads the
// text as given, whatever another masked. The rest of the text stays as it
// is. Linear in the text's length. False when memory runs out: the text is
// then masked whole.
bool mask_credentials(const TarvSettings& settings, char* text);

#endif
