// Masking of libcurl's debug trace. The trace carries the whole signed
// request and the whole reply (data chunks), the request and reply headers
// (with the proxy's Basic credentials when a proxy asks for them) and
// libcurl's own remarks, some of which name the proxy user. Each chunk is
// masked as a copy; what is sent and received is never touched.
#include "trace_masking.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "masking.h"
#include "string_util.h"

namespace {

constexpr char MASK_CHAR = 'x';
// Header lines whose values are credentials (compared case-insensitively,
// as HTTP header names are).
constexpr const char* CREDENTIAL_HEADERS[] = {"Proxy-Authorization:", "Authorization:"};
// A URL's authority follows the scheme's end and stops at its path, query or
// fragment, or, within a remark, at a quote, a blank or the line's end.
constexpr char URL_SCHEME_END[] = "://";
constexpr char URL_AUTHORITY_END[] = "/?#'\"<> \t\r\n";
constexpr char QUOTED_USER[] = " with user '";

bool is_credential_header(const char* line) {
  for (const char* header : CREDENTIAL_HEADERS)
    if (strncasecmp(line, header, strlen(header)) == 0) return true;
  return false;
}

// Masks, in every line of a header chunk, the value of a credential header up
// to the end of its line (the carriage return and line feed stay).
void mask_credential_headers(char* text) {
  for (char* line = text; *line != '\0';) {
    const size_t length = strcspn(line, "\r\n");
    if (is_credential_header(line)) {
      const size_t name_length = strchr(line, ':') + 1 - line;
      memset(line + name_length, MASK_CHAR, length - name_length);
    }
    line += length;
    line += strspn(line, "\r\n");
  }
}

// Masks every occurrence of secret in text.
void mask_occurrences(char* text, const char* secret) {
  const size_t length = strlen(secret);
  if (length == 0) return;
  for (char* found = strstr(text, secret); found != nullptr; found = strstr(found + length, secret))
    memset(found, MASK_CHAR, length);
}

// Decodes every "%XX" escape of text in place.
void percent_decode(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++out) {
    if (in[0] == '%' && isxdigit(static_cast<unsigned char>(in[1])) &&
        isxdigit(static_cast<unsigned char>(in[2]))) {
      const char digits[3] = {in[1], in[2], '\0'};
      *out = static_cast<char>(strtol(digits, nullptr, 16));
      in += 3;
    } else {
      *out = *in++;
    }
  }
  *out = '\0';
}

// Masks every occurrence of a credential as written into the URL and as
// libcurl uses it, percent-decoded (its remarks name the user that way).
void mask_written_and_decoded(char* text, char* credential) {
  mask_occurrences(text, credential);
  percent_decode(credential);
  mask_occurrences(text, credential);
}

// Masks every occurrence of the user name and of the password written into a
// URL setting ("scheme://user:password@host..."), which libcurl honours.
void mask_url_credentials(char* text, const char* url) {
  static_assert(sizeof(TarvSettings::proxy_server) == sizeof(TarvSettings::server_url),
                "one buffer serves both URL settings");
  const char* start = nullptr;
  const size_t length = tarv_url_user_information(url, &start);
  if (length == 0 || length >= sizeof(TarvSettings::server_url)) return;
  char user_information[sizeof(TarvSettings::server_url)];
  memcpy(user_information, start, length);
  user_information[length] = '\0';
  char* colon = strchr(user_information, ':');
  if (colon != nullptr) {
    *colon = '\0';
    mask_written_and_decoded(text, colon + 1);
  }
  mask_written_and_decoded(text, user_information);
}

// Masks the user information ("user:password@") of every URL in the text.
void mask_user_information_of_urls(char* text) {
  for (char* found = strstr(text, URL_SCHEME_END); found != nullptr;
       found = strstr(found + 1, URL_SCHEME_END)) {
    char* authority = found + strlen(URL_SCHEME_END);
    const size_t length = strcspn(authority, URL_AUTHORITY_END);
    size_t user_information_length = 0;
    for (size_t i = 0; i < length; ++i)
      if (authority[i] == '@') user_information_length = i;
    memset(authority, MASK_CHAR, user_information_length);
  }
}

// Masks the user that libcurl names in its remark on the authentication it
// uses ("... with user 'name'").
void mask_quoted_users(char* text) {
  const size_t prefix_length = strlen(QUOTED_USER);
  for (char* found = strstr(text, QUOTED_USER); found != nullptr;
       found = strstr(found + prefix_length, QUOTED_USER)) {
    char* user = found + prefix_length;
    memset(user, MASK_CHAR, strcspn(user, "'\r\n"));
  }
}

char* masked_copy_by_kind(curl_infotype kind, const char* chunk) {
  if (kind == CURLINFO_DATA_OUT) return tarv_mask_message_text(SafeFields::REQUEST, chunk);
  if (kind == CURLINFO_DATA_IN) return tarv_mask_message_text(SafeFields::REPLY, chunk);
  char* copy = tarv_strdup(chunk);
  if (copy != nullptr && (kind == CURLINFO_HEADER_OUT || kind == CURLINFO_HEADER_IN))
    mask_credential_headers(copy);
  return copy;
}

}  // namespace

char* mask_trace_chunk(const TarvSettings& settings, curl_infotype kind, const char* chunk) {
  // An empty data chunk would come back masked whole, that is empty as well.
  char* copy = chunk[0] == '\0' ? tarv_strdup(chunk) : masked_copy_by_kind(kind, chunk);
  if (copy == nullptr) return nullptr;
  // libcurl names the user in its remarks: credentials may stand in any chunk.
  mask_credentials(settings, copy);
  return copy;
}

void mask_credentials(const TarvSettings& settings, char* text) {
  // Credentials are settings of their own, or written into a URL setting.
  mask_occurrences(text, settings.proxy_username);
  mask_occurrences(text, settings.proxy_password);
  mask_url_credentials(text, settings.proxy_server);
  mask_url_credentials(text, settings.server_url);
  // Or they come from where libcurl finds a proxy without a setting (the
  // environment), which it quotes whole and whose user it names.
  mask_user_information_of_urls(text);
  mask_quoted_users(text);
}
