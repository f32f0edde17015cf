// The signer's outward face: the four entry points, its result codes with
// their texts, the diagnostic line on standard error, and the frame of one
// signature (read the key file, then sign).
#include "wssecurity.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "wssecurity_internal.h"
#include "xml_parser_plugin.h"

namespace {

constexpr char kVersion[] = "1.0.0";
constexpr char kUnknownError[] = "Unknown error code";

struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kCodeTexts[] = {
    {CERTKIT_E_INPUT_FORMAT, "Input data not in proper format"},
    {CERTKIT_E_ATTRIBUTE_LENGTH, "Length of given attribute value incorrect"},
    {CERTKIT_E_PRIVATE_KEY, "Private key error"},
    {CERTKIT_E_VERIFY, "Signature cannot be verified"},
    {CERTKIT_E_VERIFY_DIGEST, "Signature cannot be verified"},
    {CERTKIT_E_IO, "IO error"},
    {CERTKIT_E_LOG_PROVIDER, "Log provider error"},
    {CERTKIT_E_PKCS12_MAC, "HMAC failed. Incorrect password."},
    {CERTKIT_E_INVALID_DOCUMENT, "Input Document is not valid"},
    {WSS_E_HEADER_NOT_FOUND, "Document not in proper format, Header element not found"},
    {WSS_E_SIGNATURE_NOT_FOUND, "Document not in proper format, Signature element not found"},
    {WSS_E_BODY_NOT_FOUND, "Document not in proper format, Body element not found"},
    {WSS_E_BAD_PASSWORD, "Password is not valid for PKCS12 import"},
    {WSS_E_ENVELOPE_NOT_FOUND, "Document not in proper format, Envelope element not found"},
};

// The certificate and key bytes of one signature, freed however it ends.
struct KeyMaterial {
  ITEM certificate{nullptr, 0};
  ITEM key{nullptr, 0};
  KeyMaterial() = default;
  KeyMaterial(const KeyMaterial&) = delete;
  KeyMaterial& operator=(const KeyMaterial&) = delete;
  ~KeyMaterial() {
    if (certificate.data != nullptr) std::free(certificate.data);
    if (key.data != nullptr) {
      T_wipe(key.data, key.len);  // the private key leaves no trace in freed memory
      std::free(key.data);
    }
  }
};

}  // namespace

const char* getErrorMessage(int code) {
  for (const CodeText& entry : kCodeTexts)
    if (entry.code == code) return entry.text;
  return kUnknownError;
}

int printErrorMessage(const char* label, unsigned int thread_id, const char* file, int line,
                      int code) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // One formatted write, so lines of concurrent signatures do not mix.
  std::fprintf(stderr, "%s:%s:%ld:%d:%d:%s:%d: 0x%X\n", getErrorMessage(code), label,
               static_cast<long>(now.tv_sec), static_cast<int>(now.tv_nsec / 1000000),
               static_cast<int>(thread_id), file, line, static_cast<unsigned int>(code));
  return 0;
}

extern "C" {

int wssecurityInit(void) {
  try {
    xercesc::XMLPlatformUtils::Initialize();
  } catch (...) {
    // The caller does not look at the result; a signature then fails on its own.
  }
  return 0;
}

// Signatures keep XML-Security-C initialised between them; it is released
// here, while Xerces-C is still up.
int wssecurityFini(void) {
  R_XMLP_ReleaseApacheDOM();
  try {
    xercesc::XMLPlatformUtils::Terminate();
  } catch (...) {
  }
  return 0;
}

int signDocument(const char* document, const char* key_path, const char* password,
                 char** signed_document) {
  if (signed_document == nullptr) return CERTKIT_E_ARGUMENT;
  if (document == nullptr) return WSS_E_ENVELOPE_NOT_FOUND;
  try {
    KeyMaterial material;
    int rc = readCertDataKeyInfo(key_path, password, &material.certificate, &material.key);
    if (rc == 0) rc = signDocumentBuf(document, &material.certificate, &material.key, signed_document);
    return rc;
  } catch (const std::bad_alloc&) {
    return CERTKIT_E_ALLOC;
  } catch (...) {
    return CERTKIT_E_CRYPTO;
  }
}

const char* getVersion(void) { return kVersion; }

}  // extern "C"
