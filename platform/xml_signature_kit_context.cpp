// Kit contexts: the parser plug-in and the certificate-library context that
// every document and signature of the context uses.
#include <new>

#include "cert_kit_openssl.h"
#include "xml_signature_kit_internal.h"

int R_XML_Ctx_Create(R_XML_CTX* ctx) {
  if (ctx == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  R_XML_CTX created = new (std::nothrow) R_XML_CTX_S();
  if (created == nullptr) return R_XML_ERR_MEMORY;
  *ctx = created;
  return 0;
}

namespace {

int attach_parser(R_XML_CTX ctx, const R_XMLP_ENTRY_POINTS* entry_points) {
  if (entry_points == nullptr || entry_points->initialize == nullptr ||
      entry_points->terminate == nullptr)
    return R_XML_ERR_BAD_ARGUMENT;
  // One plug-in per context: its initialisation is counted, so a second one
  // would need a second termination that nothing would make.
  if (ctx->parser != nullptr) return R_XML_ERR_UNSUPPORTED;
  const R_XMLP_FUNCS* functions = nullptr;
  if (entry_points->initialize(&functions) != 0 || functions == nullptr) return R_XML_ERR_PLATFORM;
  ctx->parser_entry_points = *entry_points;
  ctx->parser = functions;
  return 0;
}

int attach_certificate_context(R_XML_CTX ctx, CERTC_CTX certificate_context) {
  if (certificate_context == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  // Signatures take their algorithms from the context's cryptographic provider.
  if (certkit_openssl_context(certificate_context) == nullptr) return R_XML_ERR_NOT_READY;
  ctx->certificate_context = certificate_context;
  return 0;
}

}  // namespace

int R_XML_Ctx_SetProperty(R_XML_CTX ctx, int property, int flags, const void* value) {
  if (ctx == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  if (flags != 0) return R_XML_ERR_UNSUPPORTED;
  switch (property) {
    case R_XML_CTX_PROP_PARSER:
      return attach_parser(ctx, static_cast<const R_XMLP_ENTRY_POINTS*>(value));
    case R_XML_CTX_PROP_CERTC_CTX:
      return attach_certificate_context(
          ctx, static_cast<CERTC_CTX>(const_cast<void*>(value)));
    default:
      return R_XML_ERR_UNSUPPORTED;
  }
}

void R_XML_Ctx_Destroy(R_XML_CTX* ctx) {
  if (ctx == nullptr || *ctx == nullptr) return;
  if ((*ctx)->parser != nullptr) (*ctx)->parser_entry_points.terminate();
  delete *ctx;
  *ctx = nullptr;
}
