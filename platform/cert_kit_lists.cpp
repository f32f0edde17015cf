// Generic list objects, and the enumeration of the database's certificates
// into them.
#include "cert_kit_internal.h"

namespace {

// Stored with each entry, so destroying the list frees each certificate object.
void destroyCertObject(void* entry) { delete static_cast<CertObject*>(entry); }

// Appends a certificate object for the record; the list then owns it.
int appendCertificate(LIST_OBJ list, const std::shared_ptr<const CertRecord>& record) {
  auto* object = new (std::nothrow) CertObject();
  if (object == nullptr) return CERTKIT_E_ALLOC;
  object->record = record;
  int rc = certkit_list_append(list, object, destroyCertObject);
  // On a failed append the list took nothing, so the object is freed here.
  if (rc != 0) delete object;
  return rc;
}

}  // namespace

int C_CreateListObject(LIST_OBJ* list) {
  if (list == nullptr) return CERTKIT_E_ARGUMENT;
  *list = new (std::nothrow) CertListObject();
  return *list != nullptr ? 0 : CERTKIT_E_ALLOC;
}

void C_DestroyListObject(LIST_OBJ* list) {
  if (list == nullptr || *list == nullptr) return;
  for (auto& entry : (*list)->entries)
    if (entry.destroy != nullptr) entry.destroy(entry.value);
  delete *list;
  *list = nullptr;
}

int certkit_list_append(LIST_OBJ list, void* entry, void (*destroy)(void*)) {
  if (list == nullptr) return CERTKIT_E_ARGUMENT;
  return guarded([&] {
    // The value and its destroy function are recorded together.
    list->entries.push_back({entry, destroy});
    return 0;
  });
}

int C_GetListObjectCount(LIST_OBJ list, unsigned int* count) {
  if (list == nullptr || count == nullptr) return CERTKIT_E_ARGUMENT;
  *count = static_cast<unsigned int>(list->entries.size());
  return 0;
}

int C_GetListObjectEntry(LIST_OBJ list, unsigned int index, void** entry) {
  if (list == nullptr || entry == nullptr) return CERTKIT_E_ARGUMENT;
  if (index >= list->entries.size()) return CERTKIT_E_INDEX;
  *entry = list->entries[index].value;
  return 0;
}

int C_SelectFirstCert(SERVICE database, DB_ITERATOR* iterator, LIST_OBJ list) {
  MemoryDatabase* db = boundDatabase(database);
  if (db == nullptr || iterator == nullptr || list == nullptr) return CERTKIT_E_ARGUMENT;
  // An empty database gives CERTKIT_E_NOT_FOUND, and no iterator is created.
  if (db->certificates.empty()) return CERTKIT_E_NOT_FOUND;
  auto* position = new (std::nothrow) CertDbIterator();
  if (position == nullptr) return CERTKIT_E_ALLOC;
  position->database = db;
  int rc = appendCertificate(list, db->certificates[0]);
  if (rc != 0) {
    delete position;
    return rc;
  }
  // next is the index of the next certificate to hand out. It is set only once the first one is in
  // the list.
  position->next = 1;
  *iterator = position;
  return 0;
}

int C_SelectNextCert(DB_ITERATOR iterator, LIST_OBJ list) {
  if (iterator == nullptr || list == nullptr) return CERTKIT_E_ARGUMENT;
  // The iterator keeps a plain pointer and reads the database live, so certificates appended after
  // enumeration begins are still reached.
  const auto& certificates = iterator->database->certificates;
  if (iterator->next >= certificates.size()) return CERTKIT_E_NOT_FOUND;
  int rc = appendCertificate(list, certificates[iterator->next]);
  // The iterator advances only on success, so a failed append can be retried at the same index.
  if (rc == 0) ++iterator->next;
  return rc;
}

void C_FreeIterator(DB_ITERATOR* iterator) {
  if (iterator == nullptr) return;
  delete *iterator;
  *iterator = nullptr;
}

int C_GetCertDER(CERT_OBJ certificate, unsigned char** der, unsigned int* der_len) {
  if (certificate == nullptr || !certificate->record || der == nullptr || der_len == nullptr)
    return CERTKIT_E_ARGUMENT;
  // The bytes are borrowed from the record and last as long as the certificate object holds it.
  const Bytes& bytes = certificate->record->der;
  *der = const_cast<unsigned char*>(bytes.data());
  *der_len = static_cast<unsigned int>(bytes.size());
  return 0;
}
