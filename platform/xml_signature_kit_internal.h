// The objects behind the XML-signature kit's handles, shared by its sources.
#ifndef TARV_XML_SIGNATURE_KIT_INTERNAL_H
#define TARV_XML_SIGNATURE_KIT_INTERNAL_H

#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>

#include "xml_parser_plugin.h"
#include "xml_signature_kit.h"

struct R_XML_CTX_S {
  R_XMLP_ENTRY_POINTS parser_entry_points{nullptr, nullptr};
  const R_XMLP_FUNCS* parser = nullptr;  // set while the plug-in is initialised
  CERTC_CTX certificate_context = nullptr;  // borrowed
};

struct R_XML_DOC_S {
  R_XML_CTX context = nullptr;
  xercesc::DOMDocument* dom = nullptr;
  // The last serialisation, kept until the document changes, so that a size
  // query followed by the write serialises only once.
  unsigned char* text = nullptr;
  unsigned int text_len = 0;
};

// A reference as the signature object keeps it.
struct XmlSignatureReference {
  std::string uri;
};

struct R_XML_SIG_S {
  R_XML_CTX context = nullptr;
  int canonical_alg = R_XML_CANON_C14N;
  int signature_alg = R_XML_SIG_RSA_SHA1;
  bool location_set = false;
  std::string location_name;
  unsigned int location_index = 0;
  bool replace_placeholder = false;
  std::vector<XmlSignatureReference> references;
};

// Drops a document's kept serialisation.
void xml_kit_forget_text(R_XML_DOC doc);

// Holds every long text or CDATA node as a run of short ones of its kind, so
// that canonicalising them costs time in proportion to their length; the
// canonical form is unchanged. Throws the DOM's and the allocator's
// exceptions.
void xml_kit_cut_long_texts(xercesc::DOMDocument* dom);

#endif
