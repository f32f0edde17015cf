// Masking of libcurl's debug trace before it reaches the log.
#ifndef TARV_TRACE_MASKING_H
#define TARV_TRACE_MASKING_H

#include <curl/curl.h>

#include "settings.h"

// A new malloc'd copy of one trace chunk (a NUL-terminated text) fit for the
// log: request and reply bodies masked as messages, the values of credential
// headers masked, and every occurrence of the proxy user name or password,
// or of a user name or password written into the server or proxy URL (as
// written and percent-decoded), masked wherever it stands. NULL when memory
// runs out.
char* mask_trace_chunk(const TarvSettings& settings, curl_infotype kind, const char* chunk);

// Masks in place, in any text from libcurl (a trace chunk, its error text),
// every occurrence of the credentials named above, the user information of
// every URL it quotes (a proxy taken from the environment) and the user it
// names in its remark on authentication.
void mask_credentials(const TarvSettings& settings, char* text);

#endif
