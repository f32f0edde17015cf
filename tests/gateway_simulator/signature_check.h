// The gateway's acceptance test of a request: a WS-Security XML Signature over
// the SOAP Body, made with the certificate of the request's own
// BinarySecurityToken, that certificate being one of the trusted merchants'.
#ifndef GATEWAY_SIMULATOR_SIGNATURE_CHECK_H
#define GATEWAY_SIMULATOR_SIGNATURE_CHECK_H

#include <xercesc/dom/DOM.hpp>

#include <string>
#include <vector>

namespace simulator {

using Der = std::vector<unsigned char>;

struct SignatureVerdict {
  bool verified = false;
  // When not verified: the WS-Security fault code ("wsse:InvalidSecurity" for
  // a missing or malformed signature, "wsse:FailedAuthentication" for an
  // untrusted certificate, "wsse:FailedCheck" for a signature that does not
  // verify) and a sentence saying why.
  std::string fault_code;
  std::string reason;
  std::string signer;  // subject of the token's certificate, when it was read
};

// Reads the trusted merchant certificates of one PEM file (one or more
// certificates) into `trusted`; false when the file holds none.
bool load_trusted_certificates(const std::string& pem_path, std::vector<Der>* trusted);

// Checks the signed envelope. Changes the document only by declaring the
// Body's "Id" attribute an identifier.
SignatureVerdict check_signature(xercesc::DOMDocument* envelope, const std::vector<Der>& trusted);

}  // namespace simulator

#endif
