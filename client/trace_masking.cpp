// Masking of libcurl's debug trace. The trace carries the whole signed
// request and the whole reply (data chunks), the request and reply headers
// (with Basic credentials when a proxy or the server URL gives them; over
// HTTP/2 also as text lines) and libcurl's own remarks, some of which name
// the user or quote a proxy whole. Each chunk is masked as a copy; what is
// sent and received is never touched.
#include "trace_masking.h"

#include <string.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "cert_kit.h"
#include "masking.h"
#include "string_util.h"

namespace {

constexpr char MASK_CHAR = 'x';
// The name of a credential header ends so: "Authorization:" and
// "Proxy-Authorization:" as HTTP/1 headers, and as HTTP/2 traces them in
// text lines ("h2h3 [authorization: Basic ...]"). Compared
// case-insensitively, as header names are.
constexpr char CREDENTIAL_HEADER_END[] = "authorization:";
// A URL's authority follows the scheme's end. Within a remark it runs to a
// quote, a blank or the line's end: a password may hold "/", "?" or "#".
constexpr char URL_SCHEME_END[] = "://";
constexpr char URL_IN_TEXT_END[] = "'\"<> \t\r\n";
constexpr char QUOTE = '\'';
constexpr char QUOTED_USER[] = " with user '";
constexpr char LINE_END[] = "\r\n";

void mask_span(char* begin, const char* end) {
  if (end > begin) memset(begin, MASK_CHAR, end - begin);
}

// The last "@" in [begin, end), or NULL.
char* last_at(char* begin, const char* end) {
  char* found = nullptr;
  for (char* c = begin; c < end; ++c)
    if (*c == '@') found = c;
  return found;
}

// Masks, in every line, the value of a credential header up to the end of its
// line; in a bracketed HTTP/2 line the closing bracket stays.
void mask_credential_headers(char* text) {
  const size_t name_length = strlen(CREDENTIAL_HEADER_END);
  for (char* line = text; *line != '\0';) {
    char* end = line + strcspn(line, LINE_END);
    for (char* c = line; c + name_length <= end; ++c) {
      if (strncasecmp(c, CREDENTIAL_HEADER_END, name_length) != 0) continue;
      const bool bracketed = memchr(line, '[', c - line) != nullptr && end[-1] == ']';
      mask_span(c + name_length, bracketed ? end - 1 : end);
      break;
    }
    line = end + strspn(end, LINE_END);
  }
}

// Masks every occurrence of secret in text. Used for Base64 tokens only,
// which are long and random enough not to stand for anything else.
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

// The largest "user:password" a setting can hold: the two proxy fields and
// their colon, or a URL setting's whole text.
constexpr size_t MAX_CREDENTIALS = sizeof(TarvSettings::proxy_username) +
                                   sizeof(TarvSettings::proxy_password) +
                                   sizeof(TarvSettings::server_url);

// Room for the kit's Base64 text of n bytes: four characters for every three
// bytes, and CR LF after every line of 64 characters.
constexpr size_t base64_capacity(size_t n) { return 4 * ((n + 2) / 3) + 2 * ((n + 47) / 48); }

// Removes the line breaks the kit writes into Base64 text: a Basic token is
// one unbroken text.
void join_lines(unsigned char* text) {
  unsigned char* out = text;
  for (const unsigned char* in = text; *in != '\0'; ++in)
    if (*in != '\r' && *in != '\n') *out++ = *in;
  *out = '\0';
}

// Masks every occurrence of the Base64 token that Basic authentication makes
// of "user:password"; a user information without colon gets one, as libcurl
// sends "user:" then.
void mask_basic_token(char* text, const char* user_information) {
  if (user_information[0] == '\0') return;
  char credentials[MAX_CREDENTIALS + 2];
  snprintf(credentials, sizeof credentials, "%s%s", user_information,
           strchr(user_information, ':') != nullptr ? "" : ":");
  unsigned char token[base64_capacity(sizeof credentials) + 1];
  unsigned int token_length = sizeof token - 1;
  if (C_EncodeBase64(token, &token_length, reinterpret_cast<const unsigned char*>(credentials),
                     static_cast<unsigned int>(strlen(credentials))) == 0) {
    join_lines(token);
    mask_occurrences(text, reinterpret_cast<const char*>(token));
  }
  T_wipe(credentials, sizeof credentials);
  T_wipe(token, sizeof token);
}

// The Basic tokens of the user information written into a URL setting, as
// written and as libcurl sends it, percent-decoded.
void mask_url_basic_tokens(char* text, const char* url) {
  static_assert(sizeof(TarvSettings::proxy_server) == sizeof(TarvSettings::server_url),
                "one buffer serves both URL settings");
  const char* start = nullptr;
  const size_t length = tarv_url_user_information(url, &start);
  if (length == 0 || length >= sizeof(TarvSettings::server_url)) return;
  char user_information[sizeof(TarvSettings::server_url)];
  memcpy(user_information, start, length);
  user_information[length] = '\0';
  mask_basic_token(text, user_information);
  percent_decode(user_information);
  mask_basic_token(text, user_information);
  T_wipe(user_information, sizeof user_information);
}

// The Basic tokens that the settings' credentials make: a token may stand in
// a line that names no header.
void mask_basic_tokens(const TarvSettings& settings, char* text) {
  if (settings.proxy_username[0] != '\0') {
    char credentials[MAX_CREDENTIALS];
    snprintf(credentials, sizeof credentials, "%s:%s", settings.proxy_username,
             settings.proxy_password);
    mask_basic_token(text, credentials);
    T_wipe(credentials, sizeof credentials);
  }
  mask_url_basic_tokens(text, settings.proxy_server);
  mask_url_basic_tokens(text, settings.server_url);
}

// Masks the user information ("user:password@", to the last "@") of every
// URL with a scheme in the text.
void mask_user_information_of_urls(char* text) {
  for (char* found = strstr(text, URL_SCHEME_END); found != nullptr;
       found = strstr(found + 1, URL_SCHEME_END)) {
    char* authority = found + strlen(URL_SCHEME_END);
    char* at = last_at(authority, authority + strcspn(authority, URL_IN_TEXT_END));
    if (at != nullptr) mask_span(authority, at);
  }
}

// libcurl quotes a proxy as given, with or without a scheme ("Uses proxy env
// variable https_proxy == '...'", "Unsupported proxy syntax in '...'"). A
// quoted text runs to the last quote of its line, as the password may hold
// a quote or a blank; its user information, after the scheme if it has one,
// runs to its last "@".
void mask_user_information_of_quoted_texts(char* text) {
  for (char* line = text; *line != '\0';) {
    char* end = line + strcspn(line, LINE_END);
    char* open = static_cast<char*>(memchr(line, QUOTE, end - line));
    char* close = open != nullptr ? static_cast<char*>(memrchr(open + 1, QUOTE, end - open - 1))
                                  : nullptr;
    if (close != nullptr) {
      char* at = last_at(open + 1, close);
      // The scheme is looked for within the quotes only, so that a chunk of
      // many quoting lines is read once.
      char* scheme_end = static_cast<char*>(
          memmem(open + 1, close - open - 1, URL_SCHEME_END, strlen(URL_SCHEME_END)));
      char* user_information =
          scheme_end != nullptr ? scheme_end + strlen(URL_SCHEME_END) : open + 1;
      if (at != nullptr) mask_span(user_information, at);
    }
    line = end + strspn(end, LINE_END);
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

char* masked_copy_by_kind(const TarvSettings& settings, curl_infotype kind, const char* chunk) {
  const XMLCh* ns = settings.xml_namespace_uri;
  if (kind == CURLINFO_DATA_OUT) return tarv_mask_message_text(SafeFields::REQUEST, ns, chunk);
  if (kind == CURLINFO_DATA_IN) return tarv_mask_message_text(SafeFields::REPLY, ns, chunk);
  return tarv_strdup(chunk);
}

}  // namespace

char* mask_trace_chunk(const TarvSettings& settings, curl_infotype kind, const char* chunk) {
  // An empty data chunk would come back masked whole, that is empty as well.
  char* copy = chunk[0] == '\0' ? tarv_strdup(chunk) : masked_copy_by_kind(settings, kind, chunk);
  if (copy == nullptr) return nullptr;
  // libcurl quotes credentials in its remarks: they may stand in any chunk.
  mask_credentials(settings, copy);
  return copy;
}

void mask_credentials(const TarvSettings& settings, char* text) {
  // A credential is masked where it stands as one, so that the rest of the
  // text stays readable: a short password would otherwise take bytes out of
  // addresses and versions, and a user name out of host names.
  mask_credential_headers(text);
  mask_basic_tokens(settings, text);
  mask_user_information_of_urls(text);
  mask_user_information_of_quoted_texts(text);
  mask_quoted_users(text);
}
