// Conversions between the DOM's UTF-16 strings and the 8-bit texts of maps
// and log entries: UTF-8 out of the DOM, US-ASCII into it. Results are
// allocated with calloc so that every receiver frees them with free.
#include <cstdlib>
#include <cstring>

#include <xercesc/util/XMLASCIITranscoder.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUTF8Transcoder.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "xml_helpers.h"

using namespace xercesc;

namespace {

// UTF-8 takes at most three bytes per UTF-16 code unit, four per surrogate
// pair (two units), so four bytes per unit always suffice.
constexpr XMLSize_t MAX_UTF8_BYTES_PER_UNIT = 4;

// Runs one UTF-8 conversion into a zero-filled buffer of the worst-case size.
// Any exception (an unpaired surrogate, memory) makes it fail.
char* utf8_copy_of(const XMLCh* source, XMLSize_t units) {
  const XMLSize_t capacity = MAX_UTF8_BYTES_PER_UNIT * units;
  char* buffer = static_cast<char*>(calloc(capacity + 1, 1));
  if (buffer == nullptr) return nullptr;
  try {
    XMLUTF8Transcoder transcoder(XMLUni::fgUTF8EncodingString, units + 1);
    XMLSize_t eaten = 0;
    // The zero-filled buffer ends the text, so the returned count is unused.
    transcoder.transcodeTo(source, units, reinterpret_cast<XMLByte*>(buffer), capacity, eaten,
                           XMLTranscoder::UnRep_Throw);
    return buffer;
  } catch (...) {
    free(buffer);
    return nullptr;
  }
}

// Runs one US-ASCII conversion; a byte above 0x7F makes the transcoder throw,
// which makes it fail. charSizes is the transcoder's scratch array.
bool ascii_into(const char* source, XMLSize_t bytes, XMLCh* output, unsigned char* char_sizes) {
  try {
    XMLASCIITranscoder transcoder(XMLUni::fgUSASCIIEncodingString, bytes + 1);
    XMLSize_t eaten = 0;
    transcoder.transcodeFrom(reinterpret_cast<const XMLByte*>(source), bytes, output, bytes,
                             eaten, char_sizes);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

int tarv_xmlstring_to_utf8(const XMLCh* source, char** result) {
  *result = nullptr;
  const XMLSize_t units = source == nullptr ? 0 : XMLString::stringLen(source);
  char* text = utf8_copy_of(source, units);
  if (text == nullptr) return -1;
  *result = text;
  return 0;
}

int tarv_ascii_to_xmlstring(const char* source, XMLCh** result) {
  *result = nullptr;
  // A missing text converts like an empty one instead of being dereferenced.
  if (source == nullptr) source = "";
  const XMLSize_t bytes = strlen(source);
  XMLCh* output = static_cast<XMLCh*>(calloc(bytes + 1, sizeof(XMLCh)));
  if (output == nullptr) return -1;
  // At least one byte, so that an empty text is not mistaken for a failed
  // allocation where malloc(0) returns NULL.
  unsigned char* char_sizes = static_cast<unsigned char*>(malloc(bytes > 0 ? bytes : 1));
  if (char_sizes == nullptr) {
    free(output);
    return -1;
  }
  const bool converted = ascii_into(source, bytes, output, char_sizes);
  free(char_sizes);
  if (!converted) {
    free(output);
    return -1;
  }
  *result = output;
  return 0;
}
