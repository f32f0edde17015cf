// The one serialisation of DOM nodes into text, and the lookup of the DOM
// implementation that provides it.
#include <cstdlib>
#include <cstring>
#include <memory>

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "xml_document_text.h"

using namespace xercesc;

namespace {

// A serialised envelope is a few kilobytes; the target grows when needed.
constexpr XMLSize_t INITIAL_TARGET_CAPACITY = 1023;

char* copy_of(const MemBufFormatTarget& target, size_t* length) {
  const XMLSize_t size = target.getLen();
  char* text = static_cast<char*>(malloc(size + 1));
  if (text == nullptr) return nullptr;
  memcpy(text, target.getRawBuffer(), size);
  text[size] = '\0';
  if (length != nullptr) *length = size;
  return text;
}

struct SerializerRelease {
  void operator()(DOMLSSerializer* serializer) const { serializer->release(); }
};
struct OutputRelease {
  void operator()(DOMLSOutput* output) const { output->release(); }
};

// Throws the serialiser's and the memory manager's exceptions.
char* write_utf8(DOMImplementation* implementation, const DOMNode* node, size_t* length) {
  std::unique_ptr<DOMLSSerializer, SerializerRelease> serializer(
      implementation->createLSSerializer());
  std::unique_ptr<DOMLSOutput, OutputRelease> output(implementation->createLSOutput());
  MemBufFormatTarget target(INITIAL_TARGET_CAPACITY);
  output->setByteStream(&target);
  // Without an encoding the serialiser writes in the encoding the document
  // was read in (ISO-8859-1, windows-1252, ...), while every reader of our
  // texts takes them as UTF-8.
  output->setEncoding(XMLUni::fgUTF8EncodingString);
  // A serialiser that gives up part-way leaves a partial text: never hand
  // that out as the node's text.
  if (!serializer->write(node, output.get())) return nullptr;
  return copy_of(target, length);
}

}  // namespace

DOMImplementation* xml_ls_implementation() {
  static const XMLCh LOAD_AND_SAVE[] = {chLatin_L, chLatin_S, chNull};
  try {
    return DOMImplementationRegistry::getDOMImplementation(LOAD_AND_SAVE);
  } catch (...) {
    return nullptr;
  }
}

char* xml_serialize_utf8(DOMImplementation* implementation, const DOMNode* node, size_t* length) {
  if (implementation == nullptr || node == nullptr) return nullptr;
  try {
    return write_utf8(implementation, node, length);
  } catch (...) {
    return nullptr;
  }
}
