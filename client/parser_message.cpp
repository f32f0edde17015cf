#include "parser_message.h"


#include "strict_utf8.h"

namespace {

// Forms of the library's messages, its own wording, with what stands in each
// placeholder: {name} a name of the document's structure, {number} decimal
// or hexadecimal digits, {byte} one character of the text as it stands.
enum class Token { NONE, NAME, NUMBER, BYTE };

struct Placeholder {
  Token token;
  const char16_t* text;
  size_t length;
};

constexpr Placeholder PLACEHOLDERS[] = {
    {Token::NAME, u"{name}", 6}, {Token::NUMBER, u"{number}", 8}, {Token::BYTE, u"{byte}", 6}};

// The UTF-8 decoder's refusals, which quote the bytes after a lead byte.
constexpr const char16_t* DECODING_FORMS[] = {
    u"invalid byte '{byte}' at position {number} of a {number}-byte sequence",
    u"invalid bytes '{byte}' and '{byte}' of a {number}-byte sequence",
    u"irregular bytes '{byte}' and '{byte}' of a {number}-byte sequence",
    u"exceeded byte limit at byte '{byte}' in a {number}-byte sequence",
};

// Messages that quote names, numbers or fixed text, never a value.
constexpr const char16_t* STRUCTURE_FORMS[] = {
    u"expected end of tag '{name}'",
    u"unterminated start tag '{name}'",
    u"unterminated end tag '{name}'",
    u"input ended before all started tags were ended; last tag started is '{name}'",
    u"attribute '{name}' is already specified for element '{name}'",
    u"'<' character cannot be used in attribute value '{name}'; use &lt; instead",
    u"invalid character 0x{number} in attribute value '{name}'",
    u"prefix '{name}' can not be resolved to namespace URI",
    u"invalid namespace value in prefix-namespace mapping '{name}'",
    u"element '{name}' cannot have 'xmlns' as its prefix",
    u"invalid element name '{name}'",
    u"invalid attribute name '{name}'",
    u"unsupported XML version '{name}'",
    u"unable to create converter for '{name}' encoding",
    u"char 0x{number} is not representable in '{name}' encoding",
    u"code point 0x{number} is invalid for '{name}' encoding",
    u"']]>' sequence is not allowed in character data",
    u"'--' sequence is illegal in comment",
};

constexpr char16_t QUOTE = u'\'';
constexpr char16_t HIDDEN_TEXT[] = u"...";
constexpr size_t MAX_PLACEHOLDERS = 4;

struct Span {
  size_t start;
  size_t end;
};

size_t units(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// The placeholder that begins `form`, or NONE.
const Placeholder* placeholder_at(const char16_t* form) {
  for (const Placeholder& placeholder : PLACEHOLDERS) {
    size_t i = 0;
    while (i < placeholder.length && form[i] == placeholder.text[i]) ++i;
    if (i == placeholder.length) return &placeholder;
  }
  return nullptr;
}

// The length of the fixed text that begins `form`, up to its next
// placeholder or its end.
size_t literal_length(const char16_t* form) {
  size_t length = 0;
  while (form[length] != 0 && placeholder_at(form + length) == nullptr) ++length;
  return length;
}

bool is_hex_digit(XMLCh c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool fits(Token token, const XMLCh* run, size_t length) {
  if (length == 0) return false;
  if (token == Token::BYTE) return length <= 2;  // one character, or a surrogate pair
  for (size_t i = 0; i < length; ++i) {
    if (token == Token::NUMBER && !is_hex_digit(run[i])) return false;
    if (token == Token::NAME && (run[i] <= u' ' || run[i] == QUOTE || run[i] == 0x7F))
      return false;
  }
  return true;
}

// The first place at or after `from` where the `length` units of `literal`
// stand in the message, or `size` when nowhere.
size_t find(const XMLCh* message, size_t size, size_t from, const char16_t* literal,
            size_t length) {
  for (size_t at = from; at + length <= size; ++at) {
    size_t i = 0;
    while (i < length && message[at + i] == literal[i]) ++i;
    if (i == length) return at;
  }
  return size;
}

// Whether the message has this form; the spans of its names go to `names`.
// Each placeholder takes the shortest non-empty run up to the fixed text that
// follows it; no backtracking, so a run that does not fit fails the form.
bool matches(const char16_t* form, const XMLCh* message, size_t size, Span* names,
             size_t* name_count) {
  size_t at = 0;
  *name_count = 0;
  while (*form != 0) {
    const Placeholder* placeholder = placeholder_at(form);
    if (placeholder == nullptr) {
      if (at >= size || message[at] != *form) return false;
      ++form;
      ++at;
      continue;
    }
    form += placeholder->length;
    const size_t literal = literal_length(form);
    const size_t end = literal == 0 ? size : find(message, size, at + 1, form, literal);
    if (end >= size && literal != 0) return false;
    if (!fits(placeholder->token, message + at, end - at)) return false;
    if (placeholder->token == Token::NAME) {
      if (*name_count == MAX_PLACEHOLDERS) return false;
      names[(*name_count)++] = {at, end};
    }
    at = end;
  }
  return at == size;
}

bool matches_any(const char16_t* const* forms, size_t count, const XMLCh* message, size_t size,
                 Span* names, size_t* name_count) {
  for (size_t i = 0; i < count; ++i)
    if (matches(forms[i], message, size, names, name_count)) return true;
  return false;
}

// Appends to a buffer of fixed capacity, dropping what does not fit.
class Writer {
 public:
  Writer(XMLCh* out, size_t capacity) : out_(out), capacity_(capacity) {}
  void put(XMLCh c) {
    if (length_ + 1 < capacity_) out_[length_++] = c;
  }
  void put(const char16_t* text) {
    for (; *text != 0; ++text) put(*text);
  }
  void put(const XMLCh* text, size_t length) {
    for (size_t i = 0; i < length; ++i) put(text[i]);
  }
  void finish() {
    if (capacity_ > 0) out_[length_] = 0;
  }

 private:
  XMLCh* out_;
  size_t capacity_;
  size_t length_ = 0;
};

// The strict check's wording, naming the lead byte of the text's first
// sequence that is not UTF-8; that byte is never ASCII, so it is no character
// of a value.
void write_decoding_error(const char* text, size_t length, Writer* writer) {
  const size_t invalid = text != nullptr ? utf8_invalid_offset(text, length) : length;
  char own[64] = "invalid UTF-8 sequence";
  if (invalid < length)
    utf8_invalid_sequence_message(static_cast<unsigned char>(text[invalid]), own, sizeof own);
  for (const char* c = own; *c != '\0'; ++c) writer->put(static_cast<XMLCh>(*c));
}

void write_with_names(const XMLCh* message, size_t size, const Span* names, size_t name_count,
                      TarvQuotedNames shown, Writer* writer) {
  size_t at = 0;
  for (size_t i = 0; i < name_count; ++i) {
    writer->put(message + at, names[i].start - at);
    if (shown == TarvQuotedNames::SHOWN)
      writer->put(message + names[i].start, names[i].end - names[i].start);
    else
      writer->put(HIDDEN_TEXT);
    at = names[i].end;
  }
  writer->put(message + at, size - at);
}

// Every quoted run becomes "..."; a quote left open hides the rest.
void write_without_quotes(const XMLCh* message, size_t size, Writer* writer) {
  for (size_t at = 0; at < size; ++at) {
    writer->put(message[at]);
    if (message[at] != QUOTE) continue;
    writer->put(HIDDEN_TEXT);
    size_t close = at + 1;
    while (close < size && message[close] != QUOTE) ++close;
    if (close == size) return;
    writer->put(QUOTE);
    at = close;
  }
}

// Line breaks of every kind, and other control characters, read as blanks.
bool is_control(XMLCh c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void blank_controls(XMLCh* out) {
  for (; *out != 0; ++out)
    if (is_control(*out)) *out = u' ';
}

}  // namespace

void tarv_neutral_parser_message(const XMLCh* message, const char* text, size_t length,
                                 TarvQuotedNames names, XMLCh* out, size_t capacity) {
  if (capacity == 0) return;
  Writer writer(out, capacity);
  const XMLCh* source = message != nullptr ? message : u"";
  const size_t size = units(source);
  Span spans[MAX_PLACEHOLDERS];
  size_t span_count = 0;
  if (matches_any(DECODING_FORMS, sizeof DECODING_FORMS / sizeof *DECODING_FORMS, source, size,
                  spans, &span_count))
    write_decoding_error(text, length, &writer);
  else if (matches_any(STRUCTURE_FORMS, sizeof STRUCTURE_FORMS / sizeof *STRUCTURE_FORMS, source,
                       size, spans, &span_count))
    write_with_names(source, size, spans, span_count, names, &writer);
  else
    write_without_quotes(source, size, &writer);
  writer.finish();
  blank_controls(out);
}
