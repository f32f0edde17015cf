// Kit documents: parsed from and serialised to byte buffers through the
// context's parser plug-in.
#include <cstdlib>
#include <cstring>
#include <new>

#include "xml_signature_kit_internal.h"

void xml_kit_forget_text(R_XML_DOC doc) {
  std::free(doc->text);
  doc->text = nullptr;
  doc->text_len = 0;
}

namespace {

void release_dom(R_XML_DOC doc) {
  if (doc->dom != nullptr) doc->context->parser->release_document(doc->dom);
  doc->dom = nullptr;
}

int keep_serialisation(R_XML_DOC doc) {
  if (doc->text != nullptr) return 0;
  unsigned char* text = nullptr;
  unsigned int len = 0;
  int rc = doc->context->parser->serialize(doc->dom, &text, &len);
  if (rc != 0) return rc == R_XMLP_ERR_MEMORY ? R_XML_ERR_MEMORY : R_XML_ERR_WRITE;
  doc->text = text;
  doc->text_len = len;
  return 0;
}

}  // namespace

int R_XML_Doc_Create(R_XML_CTX ctx, R_XML_DOC* doc) {
  if (ctx == nullptr || doc == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  // Documents need an attached parser plug-in, because reading, writing and releasing each go
  // through ctx->parser.
  if (ctx->parser == nullptr) return R_XML_ERR_NOT_READY;
  R_XML_DOC created = new (std::nothrow) R_XML_DOC_S();
  if (created == nullptr) return R_XML_ERR_MEMORY;
  created->context = ctx;
  *doc = created;
  return 0;
}

// The new text is parsed before the old DOM is released, so a failed read leaves the earlier
// content and its kept serialisation as they were; a plug-in failure other than a parse error is
// reported as a bad argument.
int R_XML_Doc_ReadBuffer(R_XML_DOC doc, const ITEM* text) {
  if (doc == nullptr || text == nullptr || text->data == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  xercesc::DOMDocument* parsed = nullptr;
  int rc = doc->context->parser->parse(text->data, text->len, &parsed);
  if (rc != 0) return rc == R_XMLP_ERR_PARSE ? R_XML_ERR_INVALID_DOCUMENT : R_XML_ERR_BAD_ARGUMENT;
  // The kept text described the replaced DOM, so it is dropped with it.
  release_dom(doc);
  xml_kit_forget_text(doc);
  doc->dom = parsed;
  return 0;
}

int R_XML_Doc_WriteToBuffer(R_XML_DOC doc, unsigned char* out, unsigned int out_capacity,
                            unsigned int* out_len) {
  if (doc == nullptr || out_len == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  if (doc->dom == nullptr) return R_XML_ERR_NOT_READY;
  int rc = keep_serialisation(doc);
  if (rc != 0) return rc;
  *out_len = doc->text_len;
  // A size query still serialises and keeps the text, so the following write copies it without
  // serialising again; e.g. a query stores 120, the caller allocates 120 bytes and the write
  // copies those 120 bytes.
  if (out == nullptr) return 0;
  // *out_len already holds the needed length here, so the caller can retry with a larger buffer.
  if (out_capacity < doc->text_len) return R_XML_ERR_BUFFER_TOO_SMALL;
  std::memcpy(out, doc->text, doc->text_len);
  return 0;
}

void R_XML_Doc_Destroy(R_XML_DOC* doc) {
  if (doc == nullptr || *doc == nullptr) return;
  release_dom(*doc);
  xml_kit_forget_text(*doc);
  delete *doc;
  *doc = nullptr;
}
