// Masking of libcurl's debug trace. The trace carries the whole signed
// request and the whole reply (data chunks), the request and reply headers
// (with Basic credentials when a proxy or the server URL gives them, and a
// gateway's session cookies; over HTTP/2 also as text lines) and libcurl's
// own remarks, some of which name the user or quote a proxy whole. Each
// chunk is masked as a copy; what is sent and received is never touched.
// Every rule reads a chunk a bounded number of times, however a server or
// proxy shapes its lines.
#include "trace_masking.h"

#include <string.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "alloc_hook.h"
#include "cert_kit.h"
#include "masking.h"
#include "string_util.h"

namespace {

constexpr char MASK_CHAR = 'x';
// The names of credential headers end so: "Authorization:" and
// "Proxy-Authorization:", "Cookie:" and "Set-Cookie:" as HTTP/1 headers, and
// as HTTP/2 traces them in text lines ("h2h3 [authorization: Basic ...]").
// Compared case-insensitively, as header names are.
constexpr const char* CREDENTIAL_HEADER_ENDS[] = {"authorization:", "cookie:"};
// A URL's authority follows the scheme's end. Within a remark it runs to a
// quote, a blank or the line's end: a password may hold "/", "?" or "#".
constexpr char URL_SCHEME_END[] = "://";
constexpr char URL_IN_TEXT_END[] = "'\"<> \t\r\n";
constexpr char QUOTE = '\'';
constexpr char QUOTED_USER[] = " with user '";
constexpr char LINE_END[] = "\r\n";

// A text as libcurl wrote it, which every rule reads, and the copy that the
// rules mask: each rule finds its credentials whatever another rule masked
// before it (a password may hold a header's name, and the header rule then
// masks the "@" and the quote that the other rules look for).
struct Texts {
  const char* original;
  char* masked;
  size_t length;
};

// Masks in the copy what [begin, end) of the original covers.
void mask(const Texts& texts, const char* begin, const char* end) {
  if (end > begin) memset(texts.masked + (begin - texts.original), MASK_CHAR, end - begin);
}

// The last "@" in [begin, end), or NULL.
const char* last_at(const char* begin, const char* end) {
  return end > begin ? static_cast<const char*>(memrchr(begin, '@', end - begin)) : nullptr;
}

bool ends_line(const char* c) { return *c == '\0' || *c == '\r' || *c == '\n'; }

// Where the value of the first credential header in [line, end) begins (just
// behind the name's colon), or NULL.
const char* credential_header_value(const char* line, const char* end) {
  for (const char* c = line; c < end; ++c) {
    // The first letter is compared alone: most bytes begin no name. A name
    // holds no line break, so a comparison ends within the line.
    const char lower = tarv_ascii_lower(*c);
    for (const char* name : CREDENTIAL_HEADER_ENDS)
      if (lower == name[0] && tarv_starts_with_ascii_word(c, name)) return c + strlen(name);
  }
  return nullptr;
}

// Masks, in every line, the value of a credential header up to the end of its
// line; in a bracketed HTTP/2 line the closing bracket stays.
void mask_credential_headers(const Texts& texts) {
  for (const char* line = texts.original; *line != '\0';) {
    const char* end = line + strcspn(line, LINE_END);
    const char* value = credential_header_value(line, end);
    if (value != nullptr) {
      const bool bracketed = memchr(line, '[', value - line) != nullptr && end[-1] == ']';
      mask(texts, value, bracketed ? end - 1 : end);
    }
    line = end + strspn(end, LINE_END);
  }
}

// Masks every occurrence of secret in the text. Used for Base64 tokens only,
// which are long and random enough not to stand for anything else.
void mask_occurrences(const Texts& texts, const char* secret) {
  const size_t length = strlen(secret);
  if (length == 0) return;
  for (const char* found = strstr(texts.original, secret); found != nullptr;
       found = strstr(found + length, secret))
    mask(texts, found, found + length);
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
void mask_basic_token(const Texts& texts, const char* user_information) {
  if (user_information[0] == '\0') return;
  char credentials[MAX_CREDENTIALS + 2];
  snprintf(credentials, sizeof credentials, "%s%s", user_information,
           strchr(user_information, ':') != nullptr ? "" : ":");
  unsigned char token[base64_capacity(sizeof credentials) + 1];
  unsigned int token_length = sizeof token - 1;
  if (C_EncodeBase64(token, &token_length, reinterpret_cast<const unsigned char*>(credentials),
                     static_cast<unsigned int>(strlen(credentials))) == 0) {
    join_lines(token);
    mask_occurrences(texts, reinterpret_cast<const char*>(token));
  }
  T_wipe(credentials, sizeof credentials);
  T_wipe(token, sizeof token);
}

// The Basic tokens of the user information written into a URL setting, as
// written and as libcurl sends it, percent-decoded.
void mask_url_basic_tokens(const Texts& texts, const char* url) {
  static_assert(sizeof(TarvSettings::proxy_server) == sizeof(TarvSettings::server_url),
                "one buffer serves both URL settings");
  const char* start = nullptr;
  const size_t length = tarv_url_user_information(url, &start);
  if (length == 0 || length >= sizeof(TarvSettings::server_url)) return;
  char user_information[sizeof(TarvSettings::server_url)];
  memcpy(user_information, start, length);
  user_information[length] = '\0';
  mask_basic_token(texts, user_information);
  percent_decode(user_information);
  mask_basic_token(texts, user_information);
  T_wipe(user_information, sizeof user_information);
}

// The Basic tokens that the settings' credentials make: a token may stand in
// a line that names no header.
void mask_basic_tokens(const TarvSettings& settings, const Texts& texts) {
  if (settings.proxy_username[0] != '\0') {
    char credentials[MAX_CREDENTIALS];
    snprintf(credentials, sizeof credentials, "%s:%s", settings.proxy_username,
             settings.proxy_password);
    mask_basic_token(texts, credentials);
    T_wipe(credentials, sizeof credentials);
  }
  mask_url_basic_tokens(texts, settings.proxy_server);
  mask_url_basic_tokens(texts, settings.server_url);
}

bool ends_url(char c) { return c == '\0' || strchr(URL_IN_TEXT_END, c) != nullptr; }

// Masks the user information of every URL in the text: of every word (up to
// a quote, a blank, an angle bracket or a line break) whose last "@" follows
// a "://", from behind its scheme to that "@" when the word begins with a
// scheme, else from the word's beginning, since what stands before a "://"
// that ends no scheme is user information. The search goes from one "://"
// to the next word's, so that each byte is read a bounded number of times
// however many "://" a word holds.
void mask_user_information_of_urls(const Texts& texts) {
  for (const char* from = texts.original;;) {
    const char* found = strstr(from, URL_SCHEME_END);
    if (found == nullptr) return;
    const char* word = found;
    while (word > from && !ends_url(word[-1])) --word;
    const char* end = found + strcspn(found, URL_IN_TEXT_END);
    const char* at = last_at(found, end);
    if (at != nullptr) mask(texts, tarv_url_authority(word, end), at);
    from = end;
  }
}

// The last quote of the text that ends a line, or NULL. libcurl ends its
// quoted remarks so, and a value it quotes may hold a line break or a quote
// of its own.
const char* last_closing_quote(const Texts& texts) {
  for (size_t before = texts.length; before > 0;) {
    const char* quote = static_cast<const char*>(memrchr(texts.original, QUOTE, before));
    if (quote == nullptr || ends_line(quote + 1)) return quote;
    before = static_cast<size_t>(quote - texts.original);
  }
  return nullptr;
}

// The quote that closes the quoted text opened at `open`, on the line that
// ends at line_end: the text's last quote that ends a line, when it comes
// later, as the quoted value may run over line breaks; else the last quote
// of the line, as it may hold a quote. NULL when nothing closes it.
const char* closing_quote(const char* open, const char* line_end, const char* last_closing) {
  if (last_closing != nullptr && last_closing > open) return last_closing;
  return line_end > open + 1
             ? static_cast<const char*>(memrchr(open + 1, QUOTE, line_end - open - 1))
             : nullptr;
}

// libcurl quotes a proxy as given, with or without a scheme ("Uses proxy env
// variable https_proxy == '...'", "Unsupported proxy syntax in '...'"). A
// quoted text opens at the first quote of its line and closes as
// closing_quote says; its user information, behind the scheme when it begins
// with one, runs to its last "@". Each line is read once: a quoted text is
// passed over as a whole.
void mask_user_information_of_quoted_texts(const Texts& texts) {
  const char* last_closing = last_closing_quote(texts);
  for (const char* line = texts.original; *line != '\0';) {
    const char* end = line + strcspn(line, LINE_END);
    const char* open = static_cast<const char*>(memchr(line, QUOTE, end - line));
    const char* close = open != nullptr ? closing_quote(open, end, last_closing) : nullptr;
    if (close != nullptr) {
      const char* at = last_at(open + 1, close);
      if (at != nullptr) mask(texts, tarv_url_authority(open + 1, close), at);
      end = close + 1;
    }
    line = end + strspn(end, LINE_END);
  }
}

// Masks the user that libcurl names in its remark on the authentication it
// uses ("... with user 'name'"), to the quote that closes it as in any quoted
// text, or to the line's end.
void mask_quoted_users(const Texts& texts) {
  const char* last_closing = last_closing_quote(texts);
  const size_t prefix_length = strlen(QUOTED_USER);
  for (const char* found = strstr(texts.original, QUOTED_USER); found != nullptr;) {
    const char* user = found + prefix_length;
    const char* line_end = user + strcspn(user, LINE_END);
    const char* close = closing_quote(user - 1, line_end, last_closing);
    const char* end = close != nullptr ? close : line_end;
    mask(texts, user, end);
    found = strstr(end, QUOTED_USER);
  }
}

bool is_data(curl_infotype kind) { return kind == CURLINFO_DATA_OUT || kind == CURLINFO_DATA_IN; }

// Masks in `masked` the credentials that the rules find in `original`, a
// text of the same length.
void mask_credentials_of(const TarvSettings& settings, const char* original, char* masked) {
  const Texts texts = {original, masked, strlen(original)};
  // A credential is masked where it stands as one, so that the rest of the
  // text stays readable: a short password would otherwise take bytes out of
  // addresses and versions, and a user name out of host names.
  mask_credential_headers(texts);
  mask_basic_tokens(settings, texts);
  mask_user_information_of_urls(texts);
  mask_user_information_of_quoted_texts(texts);
  mask_quoted_users(texts);
}

}  // namespace

char* mask_trace_chunk(const TarvSettings& settings, curl_infotype kind, const char* chunk) {
  // Request and reply bodies are masked as messages. An empty data chunk
  // would come back masked whole, that is empty as well.
  const bool message = is_data(kind) && chunk[0] != '\0';
  char* copy = message ? tarv_mask_message_text(kind == CURLINFO_DATA_OUT ? SafeFields::REQUEST
                                                                          : SafeFields::REPLY,
                                                settings.xml_namespace_uri, chunk)
                       : tarv_strdup(chunk);
  if (copy == nullptr) return nullptr;
  // libcurl quotes credentials in its remarks: they may stand in any chunk.
  // The rules read a plain copy as it came, a message's masked copy as masked.
  if (!message) {
    mask_credentials_of(settings, chunk, copy);
  } else if (!mask_credentials(settings, copy)) {
    free(copy);
    return nullptr;
  }
  return copy;
}

bool mask_credentials(const TarvSettings& settings, char* text) {
  const size_t length = strlen(text);
  char* original = static_cast<char*>(tarv_malloc(length + 1));
  if (original == nullptr) {
    memset(text, MASK_CHAR, length);
    return false;
  }
  memcpy(original, text, length + 1);
  mask_credentials_of(settings, original, text);
  T_wipe(original, length + 1);  // the clear copy leaves nothing behind
  free(original);
  return true;
}
