// UTF-8 as RFC 3629 defines it. The XML library's decoder is laxer: it drops
// some sequences that are not UTF-8 (a lead byte F5 to F7 with its three
// continuation bytes) instead of refusing them, so text a caller sends is
// checked with this as well.
#ifndef TARV_STRICT_UTF8_H
#define TARV_STRICT_UTF8_H

#include <cstddef>

// The offset of the first byte of the first sequence in the `length` bytes of
// `text` that is not UTF-8: a stray continuation byte, a lead byte C0, C1 or
// F5 to FF, an overlong form, a surrogate (U+D800 to U+DFFF), a code point
// above U+10FFFF, or a sequence cut short. `length` when the text is all
// UTF-8. One pass, nothing allocated.
size_t utf8_invalid_offset(const char* text, size_t length);

// Writes into `out` (`size` bytes) the refusal of a sequence that is not
// UTF-8, worded as the XML parser words its own: "invalid UTF-8 sequence
// starting with byte 0xF6". Only the lead byte is named, which is never
// ASCII, so no character of a value reaches the message.
void utf8_invalid_sequence_message(unsigned char lead, char* out, size_t size);

#endif
