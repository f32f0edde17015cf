// The request of a transaction as a SOAP 1.1 envelope, and its signature.
#ifndef TARV_SOAP_ENVELOPE_H
#define TARV_SOAP_ENVELOPE_H

#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>

#include "xml_document_text.h"

struct TarvTransaction;

// Where the request stands in the envelope: the Body of the SOAP 1.1 namespace.
inline constexpr XMLCh XC_SOAP_NAMESPACE_URI[] = u"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr XMLCh XC_BODY[] = u"Body";

// Levels the envelope puts above the request element (Envelope, Body). The
// signer parses the envelope under the same nesting bound as every document,
// so a request document may nest this much less deeply.
inline constexpr size_t SOAP_ENVELOPE_LEVELS = 2;

// The deepest nesting a request element's document (requestMessage or
// nvpRequest at level 1) is parsed with, so that its envelope stays within
// the bound: a deeper request fails at its own parse, with the parser's
// message, rather than at the signer's.
inline constexpr size_t REQUEST_MAX_DEPTH = XML_MAX_DEPTH - SOAP_ENVELOPE_LEVELS;

// Wraps the request, writes the REQUEST log entry and has the envelope
// signed; 0 with transaction->signed_request set, or 1 after the failure
// report.
int sign_request(TarvTransaction* transaction);

// The envelope text of the request (the NVP form's nvpRequest or the XML
// form's requestMessage as the Body's only element): 0 and a malloc'd text in
// *envelope (the caller frees it), or 1 and NULL after the failure report.
int soap_wrap(TarvTransaction* transaction, char** envelope);

// Replaces *text by a new copy with "&" written as "&amp;", "<" as "&lt;"
// and the ">" of "]]>" as "&gt;" and frees the old one; leaves it alone when
// it holds none of them. 0, or -1 when
// memory runs out (then *text is untouched).
int escape_special_characters(char** text);

// The number of bytes of text equal to c.
int count_char(const char* text, char c);

#endif
