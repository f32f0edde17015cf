// The XML library's message about a text it cannot parse, made fit to be
// reported in _errorInfo and the log. The library quotes what it stumbled on:
// the byte after a stray one (a card number's first digit, a raw line break),
// the name of an unknown entity (the rest of a value after a bare "&"). The
// reported text names no character of a value and holds no line break.
#ifndef TARV_PARSER_MESSAGE_H
#define TARV_PARSER_MESSAGE_H

#include <cstddef>

#include <xercesc/util/XercesDefs.hpp>

// Whether the names of elements, attributes, prefixes and encodings that the
// library quotes may stay: in a caller's document they are the document's
// structure; in the NVP form's text every piece of markup stands inside a
// field's value, and a gateway reply may have markup inside its nvpReply
// text, so there they are hidden too.
enum class TarvQuotedNames { SHOWN, HIDDEN };

// Writes into `out` (room for `capacity` units, NUL included; a longer
// result is cut) the message to report for the library's `message` about the
// `length` bytes of `text`:
// - a UTF-8 decoding error becomes "invalid UTF-8 sequence starting with
//   byte 0xXX", naming the lead byte of the text's first sequence that is not
//   UTF-8, as the strict UTF-8 check words it;
// - a message of a known form keeps its numbers and, with SHOWN, its names;
//   with HIDDEN each name reads "...";
// - any other message has whatever it quotes replaced by "...";
// and every line break or other control character becomes a blank.
// Allocates nothing and throws nothing.
void tarv_neutral_parser_message(const XMLCh* message, const char* text, size_t length,
                                 TarvQuotedNames names, XMLCh* out, size_t capacity);

#endif
