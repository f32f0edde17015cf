#include "strict_utf8.h"

#include <cstdio>

namespace {

// The length of the well-formed sequence that starts `bytes`, of which
// `available` are there; 0 when it is not one. The second byte's range
// depends on the lead (RFC 3629, section 4): it keeps out the overlong forms
// of E0 and F0, the surrogates of ED and what lies above U+10FFFF after F4.
size_t sequence_length(const unsigned char* bytes, size_t available) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;  // a continuation byte, C0, C1 (overlong by themselves) or F5 to FF
  }
  if (available < length || bytes[1] < low || bytes[1] > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((bytes[i] & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

size_t utf8_invalid_offset(const char* text, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t at = 0;
  while (at < length) {
    const size_t sequence = sequence_length(bytes + at, length - at);
    if (sequence == 0) return at;
    at += sequence;
  }
  return length;
}

void utf8_invalid_sequence_message(unsigned char lead, char* out, size_t size) {
  snprintf(out, size, "invalid UTF-8 sequence starting with byte 0x%02X", lead);
}
