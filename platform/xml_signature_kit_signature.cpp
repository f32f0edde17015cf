// Signature objects: algorithms, placement and references of one signature,
// and the reference records that lists carry to them.
#include <cstdlib>
#include <cstring>
#include <new>

#include "xml_signature_kit_internal.h"

namespace {

// A reference record as a list owns it. Lists are generic, so the record
// carries a mark by which entries of other kinds are told apart.
constexpr unsigned int LISTED_REFERENCE_MARK = 0x52454631;  // "REF1"

// The mark comes first so that R_XML_Sig_SetRefList can tell an entry of another kind before it
// reads the uri.
struct ListedReference {
  unsigned int mark = LISTED_REFERENCE_MARK;
  std::string uri;
};

// Handed to the list with each entry, so the list frees the records it holds with the matching
// type.
void destroy_listed_reference(void* entry) { delete static_cast<ListedReference*>(entry); }

bool item_is_empty(const ITEM& item) { return item.data == nullptr || item.len == 0; }

// A same-document reference: "#" followed by an identifier value.
bool is_same_document_uri(const ITEM& uri) {
  // At least two bytes, a leading '#' and no NUL inside, because the uri is later turned into a C
  // string and a NUL would cut it; "#MsgBody" (8 bytes) passes, while "#" and "MsgBody" are
  // refused.
  return !item_is_empty(uri) && uri.len > 1 && uri.data[0] == '#' &&
         std::memchr(uri.data, '\0', uri.len) == nullptr;
}

}  // namespace

int R_XML_RefList_AddRef(LIST_OBJ list, const R_XML_REF* ref) {
  if (list == nullptr || ref == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  // Any Id, Type, transform or other digest is refused, so nothing is signed differently from what
  // the record asks.
  if (!is_same_document_uri(ref->uri) || !item_is_empty(ref->id) || !item_is_empty(ref->type) ||
      ref->transforms != nullptr || ref->transform_count != 0 ||
      ref->digest_alg != R_XML_DIGEST_SHA1)
    return R_XML_ERR_UNSUPPORTED;
  auto* listed = new (std::nothrow) ListedReference();
  if (listed == nullptr) return R_XML_ERR_MEMORY;
  try {
    // Copied by length, since the URI data need not end with a NUL.
    listed->uri.assign(reinterpret_cast<const char*>(ref->uri.data), ref->uri.len);
  } catch (...) {
    delete listed;
    return R_XML_ERR_MEMORY;
  }
  int rc = certkit_list_append(list, listed, destroy_listed_reference);
  // A failed append leaves the record with this function, which frees it.
  if (rc != 0) delete listed;
  return rc;
}

int R_XML_Sig_Create(R_XML_CTX ctx, R_XML_SIG* sig) {
  if (ctx == nullptr || sig == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  R_XML_SIG created = new (std::nothrow) R_XML_SIG_S();
  if (created == nullptr) return R_XML_ERR_MEMORY;
  created->context = ctx;
  *sig = created;
  return 0;
}

int R_XML_Sig_SetCanonicalAlg(R_XML_SIG sig, int alg, int flags) {
  if (sig == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  // C14N is already the default, so this call only checks what it is given.
  if (alg != R_XML_CANON_C14N || flags != 0) return R_XML_ERR_UNSUPPORTED;
  sig->canonical_alg = alg;
  return 0;
}

int R_XML_Sig_SetSignatureAlg(R_XML_SIG sig, int alg, const unsigned int* hmac_output_bits) {
  if (sig == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  if (alg != R_XML_SIG_RSA_SHA1 || hmac_output_bits != nullptr) return R_XML_ERR_UNSUPPORTED;
  sig->signature_alg = alg;
  return 0;
}

int R_XML_Sig_SetSignatureLocation(R_XML_SIG sig, const ITEM* name, unsigned int match_index,
                                   int replace) {
  if (sig == nullptr || name == nullptr || item_is_empty(*name)) return R_XML_ERR_BAD_ARGUMENT;
  try {
    sig->location_name.assign(reinterpret_cast<const char*>(name->data), name->len);
  } catch (...) {
    return R_XML_ERR_MEMORY;
  }
  // Counts matches from 0 in document order; e.g. an index of 1 picks the second element of that
  // name.
  sig->location_index = match_index;
  sig->replace_placeholder = replace != 0;
  sig->location_set = true;
  return 0;
}

int R_XML_Sig_SetRefList(R_XML_SIG sig, LIST_OBJ list) {
  if (sig == nullptr || list == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  unsigned int count = 0;
  int rc = C_GetListObjectCount(list, &count);
  if (rc != 0) return rc;
  // An empty list is refused here; without references R_XML_Doc_AddSignature would answer
  // R_XML_ERR_NOT_READY.
  if (count == 0) return R_XML_ERR_BAD_ARGUMENT;
  // The copies are built aside and swapped in at the end, so a failure partway leaves the earlier
  // references unchanged.
  std::vector<XmlSignatureReference> references;
  try {
    for (unsigned int i = 0; i < count; ++i) {
      void* entry = nullptr;
      rc = C_GetListObjectEntry(list, i, &entry);
      if (rc != 0) return rc;
      const auto* listed = static_cast<const ListedReference*>(entry);
      // Each entry must carry the mark set by R_XML_RefList_AddRef; entries of any other kind are
      // refused.
      if (listed == nullptr || listed->mark != LISTED_REFERENCE_MARK) return R_XML_ERR_BAD_ARGUMENT;
      references.push_back({listed->uri});
    }
  } catch (...) {
    return R_XML_ERR_MEMORY;
  }
  sig->references.swap(references);
  return 0;
}

void R_XML_Sig_Destroy(R_XML_SIG* sig) {
  if (sig == nullptr || *sig == nullptr) return;
  delete *sig;
  *sig = nullptr;
}
