// Small DER readers that take the numbers needed to pair a certificate with
// its RSA private key straight from the encodings. Decoding keys through
// OpenSSL's generic decoders costs more than the signature itself, so the
// import pairs keys by modulus and exponent and leaves the full decoding to
// the one key that is used.
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>

#include "cert_kit_internal.h"

namespace {

// A cursor over a run of DER elements.
struct DerReader {
  const unsigned char* pos;
  long left;

  // Reads the header of the next element; on success `content` covers its
  // content and the cursor stands after the element.
  bool next(int expected_tag, int expected_class, DerReader* content) {
    if (left <= 0) return false;
    const unsigned char* start = pos;
    long length = 0;
    int tag = 0, xclass = 0;
    int flags = ASN1_get_object(&pos, &length, &tag, &xclass, left);
    if ((flags & 0x80) != 0 || (flags & 0x01) != 0) return false;  // error or indefinite
    if (tag != expected_tag || xclass != expected_class) return false;
    long header = static_cast<long>(pos - start);
    if (length > left - header) return false;
    if (content != nullptr) *content = DerReader{pos, length};
    pos += length;
    left -= header + length;
    return true;
  }

  bool enter(int tag, DerReader* content) { return next(tag, V_ASN1_UNIVERSAL, content); }
  bool enterContext(int tag, DerReader* content) {
    return next(tag, V_ASN1_CONTEXT_SPECIFIC, content);
  }

  // Skips one element whatever it is.
  bool skip() {
    if (left <= 0) return false;
    const unsigned char* start = pos;
    long length = 0;
    int tag = 0, xclass = 0;
    int flags = ASN1_get_object(&pos, &length, &tag, &xclass, left);
    if ((flags & 0x80) != 0 || (flags & 0x01) != 0) return false;
    long header = static_cast<long>(pos - start);
    if (length > left - header) return false;
    pos += length;
    left -= header + length;
    return true;
  }

  // Peeks whether the next element carries this context-specific tag.
  bool atContext(int tag) const {
    return left > 0 && *pos == static_cast<unsigned char>(0xA0 | tag);
  }

  // An INTEGER's magnitude without leading zero octets.
  bool integer(Bytes& magnitude) {
    DerReader value{nullptr, 0};
    if (!enter(V_ASN1_INTEGER, &value) || value.left <= 0) return false;
    if ((value.pos[0] & 0x80) != 0) return false;  // RSA numbers are positive
    while (value.left > 1 && value.pos[0] == 0) {
      ++value.pos;
      --value.left;
    }
    magnitude.assign(value.pos, value.pos + value.left);
    return true;
  }

  bool oid(int nid) {
    DerReader value{nullptr, 0};
    const unsigned char* start = pos;
    if (!enter(V_ASN1_OBJECT, &value)) return false;
    const unsigned char* der = start;
    ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &der, static_cast<long>(pos - start));
    bool same = object != nullptr && OBJ_obj2nid(object) == nid;
    ASN1_OBJECT_free(object);
    return same;
  }
};

// RSAPublicKey or RSAPrivateKey content: [version,] modulus, exponent.
bool readRsaNumbers(DerReader key, bool has_version, RsaNumbers& numbers) {
  DerReader fields{nullptr, 0};
  if (!key.enter(V_ASN1_SEQUENCE, &fields)) return false;
  if (has_version && !fields.skip()) return false;
  return fields.integer(numbers.modulus) && fields.integer(numbers.exponent);
}

}  // namespace

bool certificateDerOfBag(const PKCS12_SAFEBAG* bag, Bytes& der) {
  OpenSslDer encoded(false);
  encoded.len = i2d_PKCS12_SAFEBAG(bag, &encoded.data);
  if (encoded.len <= 0) return false;
  // SafeBag { bagId, [0] CertBag { certId, [0] OCTET STRING }, attributes }
  DerReader whole{encoded.data, encoded.len}, safeBag{nullptr, 0}, bagValue{nullptr, 0},
      certBag{nullptr, 0}, certValue{nullptr, 0}, octets{nullptr, 0};
  bool found = whole.enter(V_ASN1_SEQUENCE, &safeBag) && safeBag.oid(NID_certBag) &&
               safeBag.enterContext(0, &bagValue) && bagValue.enter(V_ASN1_SEQUENCE, &certBag) &&
               certBag.oid(NID_x509Certificate) && certBag.enterContext(0, &certValue) &&
               certValue.enter(V_ASN1_OCTET_STRING, &octets);
  if (found) der.assign(octets.pos, octets.pos + octets.left);
  return found;
}

bool rsaNumbersOfCertificate(const Bytes& der, RsaNumbers& numbers) {
  // Certificate { tbsCertificate { [0] version, serial, signature, issuer,
  //   validity, subject, subjectPublicKeyInfo { algorithm, BIT STRING } ... } }
  DerReader whole{der.data(), static_cast<long>(der.size())}, certificate{nullptr, 0},
      tbs{nullptr, 0}, spki{nullptr, 0}, algorithm{nullptr, 0}, bits{nullptr, 0};
  if (!whole.enter(V_ASN1_SEQUENCE, &certificate) || !certificate.enter(V_ASN1_SEQUENCE, &tbs))
    return false;
  if (tbs.atContext(0) && !tbs.skip()) return false;
  for (int field = 0; field < 5; ++field)  // serial, signature, issuer, validity, subject
    if (!tbs.skip()) return false;
  if (!tbs.enter(V_ASN1_SEQUENCE, &spki) || !spki.enter(V_ASN1_SEQUENCE, &algorithm) ||
      !algorithm.oid(NID_rsaEncryption) || !spki.enter(V_ASN1_BIT_STRING, &bits))
    return false;
  if (bits.left < 1 || bits.pos[0] != 0) return false;  // no unused bits
  return readRsaNumbers(DerReader{bits.pos + 1, bits.left - 1}, false, numbers);
}

bool rsaNumbersOfPrivateKey(const PKCS8_PRIV_KEY_INFO* p8, RsaNumbers& numbers) {
  const ASN1_OBJECT* algorithm = nullptr;
  const unsigned char* key = nullptr;
  int len = 0;
  if (!PKCS8_pkey_get0(&algorithm, &key, &len, nullptr, p8)) return false;
  if (OBJ_obj2nid(algorithm) != NID_rsaEncryption) return false;
  return readRsaNumbers(DerReader{key, len}, true, numbers);
}
