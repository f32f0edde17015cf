// The XML parser plug-in of our XML-signature kit: Xerces-C behind a small
// function table. The kit is handed the plug-in's two entry points; it calls
// the initialisation entry point once per kit context, receives the function
// table through which it parses and serialises, and calls the termination
// entry point when the context is destroyed.
//
// Each initialisation raises, and each termination lowers, the process-wide
// initialisation count of Xerces-C; the first initialisation that succeeds
// also initialises XML-Security-C, which then stays initialised for the life
// of the process. A failed initialisation leaves both as they were. The
// counts are plain integers inside the libraries; the plug-in changes them
// only under one process-wide lock, so any number of kit contexts may come
// and go on different threads at once. Nothing else is locked: each caller
// parses and serialises its own documents.
#ifndef TARV_XML_PARSER_PLUGIN_H
#define TARV_XML_PARSER_PLUGIN_H

#include <xercesc/dom/DOMDocument.hpp>

// Result codes of the plug-in (0 is success): the kit's "document not
// valid" for a text that cannot be parsed, codes of its own (0x5B21 onwards)
// for everything else.
enum {
  R_XMLP_ERR_PARSE = 2920,           // the text is not a well-formed XML document
  R_XMLP_ERR_BAD_ARGUMENT = 0x5B21,  // a required argument is null
  R_XMLP_ERR_PLATFORM = 0x5B22,      // the XML platform could not be initialised
  R_XMLP_ERR_WRITE = 0x5B23,         // the document could not be serialised
  R_XMLP_ERR_MEMORY = 0x5B24         // no memory for a result
};

// What the kit does with documents, through the plug-in.
struct R_XMLP_FUNCS {
  // Parses len bytes of text (namespace-aware, hardened like every parser of
  // outside input in this library) into a new document that the caller
  // releases with release_document.
  int (*parse)(const unsigned char* text, unsigned int len, xercesc::DOMDocument** document);
  // Serialises the whole document node as UTF-8 without reformatting it; *text is a
  // malloc'd, NUL-terminated block of *len bytes (the NUL not counted) that
  // the caller frees with free.
  int (*serialize)(const xercesc::DOMDocument* document, unsigned char** text, unsigned int* len);
  void (*release_document)(xercesc::DOMDocument* document);
};

// The Xerces-C DOM function table.
extern const R_XMLP_FUNCS APACHE_XML_DOM_SP_FUNC;

// The pair of entry points that the kit context is given.
struct R_XMLP_ENTRY_POINTS {
  int (*initialize)(const R_XMLP_FUNCS** functions);
  int (*terminate)(void);
};

// Initialises the XML platform once more (counted) and stores the function
// table in *functions; 0 or a code above.
int R_XMLP_InitApacheDOM(const R_XMLP_FUNCS** functions);
// Undoes one successful R_XMLP_InitApacheDOM; always 0.
int R_XMLP_TerminateApacheDOM(void);
// Terminates XML-Security-C if a set-up initialised it, so that a process
// tearing the signer down releases what the library holds; a later set-up
// initialises it afresh. Called while Xerces-C is still initialised.
void R_XMLP_ReleaseApacheDOM(void);

#endif
