// set_client_information: the four client-information fields, added to the
// request map in the NVP form and placed under the caller's requestMessage in
// the XML form. A caller's own value of a field comes first, joined to ours by
// "/", so the gateway sees both (the PHP binding names itself this way).
#include "client_information.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc_hook.h"
#include "map_internal.h"
#include "transaction.h"
#include "wssecurity.h"
#include "xml_helpers.h"

using xercesc::DOMNode;

namespace {

constexpr char CLIENT_LIBRARY[] = "clientLibrary";
constexpr char CLIENT_LIBRARY_VERSION[] = "clientLibraryVersion";
constexpr char CLIENT_ENVIRONMENT[] = "clientEnvironment";
constexpr char CLIENT_SECURITY_LIBRARY_VERSION[] = "clientSecurityLibraryVersion";
const XMLCh XC_CLIENT_LIBRARY[] = u"clientLibrary";
const XMLCh XC_CLIENT_LIBRARY_VERSION[] = u"clientLibraryVersion";
const XMLCh XC_CLIENT_ENVIRONMENT[] = u"clientEnvironment";
const XMLCh XC_CLIENT_SECURITY_LIBRARY_VERSION[] = u"clientSecurityLibraryVersion";

constexpr char CLIENT_LIBRARY_BASIC[] = "C++ NVP";
constexpr char CLIENT_LIBRARY_XML[] = "C++ XML";
constexpr char CLIENT_LIBRARY_VERSION_VALUE[] = "5.0.0";
constexpr char CLIENT_ENVIRONMENT_VALUE[] = "Linux";
constexpr char APPEND_DELIM[] = "/";

const XMLCh XC_REQUEST_MESSAGE[] = u"requestMessage";
// The fields follow the merchant's reference when the request has one, else
// its merchant id, so that they stay near the top of the request.
const XMLCh XC_MERCHANT_REFERENCE_CODE[] = u"merchantReferenceCode";
const XMLCh XC_MERCHANT_ID[] = u"merchantID";

constexpr char FAILED_TO_SET[] = "Failed to set %s.";

struct Field {
  const char* name;
  const XMLCh* xml_name;
  const char* nvp_value;  // NULL: the signer's version
  const char* xml_value;  // NULL: the signer's version
};

// In the order in which they are set.
const Field kFields[] = {
    {CLIENT_LIBRARY, XC_CLIENT_LIBRARY, CLIENT_LIBRARY_BASIC, CLIENT_LIBRARY_XML},
    {CLIENT_LIBRARY_VERSION, XC_CLIENT_LIBRARY_VERSION, CLIENT_LIBRARY_VERSION_VALUE,
     CLIENT_LIBRARY_VERSION_VALUE},
    {CLIENT_ENVIRONMENT, XC_CLIENT_ENVIRONMENT, CLIENT_ENVIRONMENT_VALUE, CLIENT_ENVIRONMENT_VALUE},
    {CLIENT_SECURITY_LIBRARY_VERSION, XC_CLIENT_SECURITY_LIBRARY_VERSION, nullptr, nullptr},
};

const char* value_of(const char* value) { return value != nullptr ? value : getVersion(); }

// first, "/" and second in a new allocation; NULL when memory runs out.
char* joined_value(const char* first, const char* second) {
  const size_t first_length = strlen(first);
  const size_t delim_length = strlen(APPEND_DELIM);
  const size_t second_length = strlen(second);
  char* text = static_cast<char*>(tarv_malloc(first_length + delim_length + second_length + 1));
  if (text == nullptr) return nullptr;
  memcpy(text, first, first_length);
  memcpy(text + first_length, APPEND_DELIM, delim_length);
  memcpy(text + first_length + delim_length, second, second_length + 1);
  return text;
}

int report_field_failure(TarvTransaction* transaction, const char* name) {
  char message[64];
  snprintf(message, sizeof message, FAILED_TO_SET, name);
  report_failure(transaction, message);
  return TARV_S_PRE_SEND_ERROR;
}

int set_nvp_fields(TarvTransaction* transaction) {
  for (const Field& field : kFields) {
    // A field that cannot be added is reported: the request must not leave
    // without it unnoticed.
    if (add_or_append(transaction->request, field.name, value_of(field.nvp_value)) != 0)
      return report_field_failure(transaction, field.name);
  }
  return 0;
}

DOMNode* find_anchor(TarvTransaction* transaction) {
  xercesc::DOMDocument* document = transaction->request_document;
  const XMLCh* ns = transaction->settings.xml_namespace_uri;
  DOMNode* anchor = tarv_get_node(document, ns, XC_REQUEST_MESSAGE, XC_MERCHANT_REFERENCE_CODE);
  if (anchor == nullptr) anchor = tarv_get_node(document, ns, XC_REQUEST_MESSAGE, XC_MERCHANT_ID);
  return anchor;
}

int set_xml_fields(TarvTransaction* transaction) {
  DOMNode* after = find_anchor(transaction);
  for (const Field& field : kFields) {
    after = set_request_node(transaction, field.xml_name, value_of(field.xml_value), after,
                             field.name);
    if (after == nullptr) return report_field_failure(transaction, field.name);
  }
  return 0;
}

}  // namespace

int add_or_append(TarvMap* map, const char* name, const char* value) {
  if (map == nullptr || name == nullptr || value == nullptr) return 0;
  TarvNodeTag* present = tarv_hash_find(map->hashtable, name);
  if (present == nullptr) return tarv_add(map, name, value);

  // The map's total length sizes its text, so it must grow with the value.
  const size_t added = strlen(APPEND_DELIM) + strlen(value);
  if (map->total_length < 0 || added > static_cast<size_t>(INT_MAX - map->total_length)) return -1;
  char* grown = joined_value(present->value, value);
  if (grown == nullptr) return -1;
  free(present->value);
  present->value = grown;
  map->total_length += static_cast<int>(added);
  return 0;
}

DOMNode* set_request_node(TarvTransaction* transaction, const XMLCh* name, const char* value,
                          DOMNode* after, const char* name8) {
  const char* callers_value = tarv_get(transaction->request, name8);
  char* joined = nullptr;
  if (callers_value != nullptr) {
    joined = joined_value(callers_value, value);
    if (joined == nullptr) return nullptr;
  }
  DOMNode* node = tarv_set_node(transaction->request_document,
                                transaction->settings.xml_namespace_uri, XC_REQUEST_MESSAGE, name,
                                joined != nullptr ? joined : value, after);
  free(joined);
  return node;
}

int set_client_information(TarvTransaction* transaction) {
  if (transaction->request_document == nullptr) return set_nvp_fields(transaction);
  return set_xml_fields(transaction);
}
