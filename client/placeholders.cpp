// Temporary weak definitions so the library links while its parts are built
// side by side; every real definition overrides these. Removed once all exist.
#include <cstdlib>

#include "log.h"
#include "map_internal.h"
#include "masking.h"
#include "openssl_locks.h"
#include "settings.h"
#include "startup.h"
#include "string_util.h"
#include "tarvelon.h"
#include "transaction.h"
#include "wssecurity.h"
#include "xml_helpers.h"

// Marks a definition weak for GCC and Clang: when another object file defines the same name
// without it, the linker takes that one, and otherwise this body is used.
#define WEAK __attribute__((weak))

using namespace xercesc;

// The map helpers report failure: insert gives -1, find gives NULL, and hash gives 0, which would
// put every key in one bucket.
WEAK char* tarv_strdup(const char*) { return nullptr; }
WEAK int tarv_hash_insert(TarvNodeTag**, const char*, const char*) { return -1; }
WEAK TarvNodeTag* tarv_hash_find(TarvNodeTag**, const char*) { return nullptr; }
WEAK void tarv_hash_delete(TarvNodeTag**, const char*) {}
WEAK void tarv_hash_delete_all(TarvNodeTag**) {}
WEAK void tarv_hash_find_next(TarvNodeTag**, TarvPosition*) {}
WEAK void tarv_hash_get_string(TarvNodeTag**, char*, const char*, bool, SafeFields::MessageType) {}
WEAK unsigned char hash(const char*) { return 0; }
WEAK void free_node(TarvNodeTag*) {}
WEAK char* tarv_internal_create_map_string(TarvMap*, const char*, bool, SafeFields::MessageType) { return nullptr; }
extern "C" {
// With no map created, each call below ignores its map argument and returns its empty or failing
// value.
WEAK TarvMap* tarv_create_map(void) { return nullptr; }
WEAK void tarv_destroy_map(TarvMap*) {}
WEAK TarvAddBehavior tarv_set_add_behavior(TarvMap*, TarvAddBehavior) { return TARV_AB_NO_CHECK; }
WEAK int tarv_add(TarvMap*, const char*, const char*) { return -1; }
WEAK void tarv_remove(TarvMap*, const char*) {}
WEAK const char* tarv_get(TarvMap*, const char*) { return nullptr; }
// Both outputs are set to NULL, so a loop that ends at a NULL name stops at once; n and v must not
// be NULL.
WEAK void tarv_get_first(TarvMap*, const char** n, const char** v) { *n = *v = nullptr; }
WEAK void tarv_get_next(TarvMap*, const char** n, const char** v) { *n = *v = nullptr; }
WEAK int tarv_get_count(TarvMap*) { return 0; }
WEAK char* tarv_create_map_string(TarvMap*) { return nullptr; }
// Frees with free(), so it suits only strings from malloc; a NULL text is fine, since free(NULL)
// does nothing.
WEAK void tarv_destroy_map_string(char* text) { free(text); }
WEAK TarvMap* tarv_load_config(const char*) { return nullptr; }
// Fails before any send and leaves the reply pointer untouched, so a caller must not read *reply
// after this status.
WEAK int tarv_run_transaction(TarvMap*, TarvMap*, TarvMap**) { return TARV_S_PRE_SEND_ERROR; }
WEAK int tarv_sign_document(const char*, const char*, const char*, char**) { return -1; }
WEAK int wssecurityInit(void) { return 0; }
WEAK int wssecurityFini(void) { return 0; }
WEAK int signDocument(const char*, const char*, const char*, char**) { return -1; }
WEAK const char* getVersion(void) { return "1.0.0"; }
}

WEAK void tarv_mask_in_place(const char*, char*) {}
WEAK char* mask(const char*, const char*) { return nullptr; }
WEAK void tarv_mask_sensitive_data(SafeFields::MessageType, DOMNode*, const char*) {}

WEAK DOMImplementation* gpTarvDOMImplementation = nullptr;
// Each converter sets its out-pointer to NULL and returns -1, so a caller that frees the result on
// failure frees nothing.
WEAK int tarv_xmlstring_to_utf8(const XMLCh*, char** r) { *r = nullptr; return -1; }
WEAK int tarv_ascii_to_xmlstring(const char*, XMLCh** r) { *r = nullptr; return -1; }
WEAK int tarv_node_to_string(const DOMNode*, char, char** r) { *r = nullptr; return -1; }
// The error points to a literal and the allocated flag is 0, so parse_body reports the text but
// does not free it.
WEAK void tarv_parse_xml(const char*, DOMDocument** d, char** e, char* a) {
  *d = nullptr; *e = const_cast<char*>("XML parsing is not available."); *a = 0;
}
WEAK DOMNode* tarv_get_node(DOMDocument*, const XMLCh*, const XMLCh*, const XMLCh*) { return nullptr; }
WEAK DOMNode* tarv_get_text_node(DOMDocument*, const XMLCh*, const XMLCh*, const XMLCh*) { return nullptr; }
WEAK char* tarv_get_node_value(DOMDocument*, const XMLCh*, const XMLCh*, const XMLCh*) { return nullptr; }
WEAK DOMNode* tarv_set_node(DOMDocument*, const XMLCh*, const XMLCh*, const XMLCh*, const char*, DOMNode*) { return nullptr; }
WEAK DOMImplementation* tarv_get_dom_implementation() { return nullptr; }
WEAK char* form_exception_message(const char*, const XMLCh*) { return nullptr; }
WEAK void tarv_harden_parser(XercesDOMParser*) {}

WEAK int get_effective_settings(TarvTransaction*) { return 1; }
WEAK const char* get_config_setting(TarvTransaction*, const char*) { return nullptr; }
// Returns the caller's fallback, matching get_config_setting, which finds no setting.
WEAK const char* get_with_default(TarvTransaction*, const char*, const char* f) { return f; }
WEAK int tarv_combine_path(char*, const char*, const char*) { return -1; }
WEAK bool tarv_flag_value(const char*) { return false; }

// Records nothing, so refuse_unrepresentable_pairs and the reply handlers still return their
// failure codes with no report stored.
WEAK void report_failure(TarvTransaction*, const char*) {}
WEAK const char* status_to_string(TarvStatus) { return "(unknown)"; }

WEAK TarvLogError tarv_prepare_log(TarvTransaction*) { return ERR_FOPEN; }
WEAK void tarv_log(TarvTransaction*, const char*, const char*) {}
WEAK void tarv_log_map(TarvTransaction*, const char*) {}
WEAK void tarv_log_transaction_start(TarvTransaction*) {}
WEAK const char* tarv_get_log_error(TarvLogError) { return "Unknown log error code."; }

WEAK void* gTarvLogMutex = nullptr;
WEAK CURLcode gGlobalInitResult = CURLE_OK;
WEAK unsigned long tarv_get_thread_id() { return 0; }
// openssl_locks.cpp defines these four without the weak mark, so its versions win whenever it is
// linked; this pthreads_thread_id would give 0 to every thread.
WEAK void tarv_openssl_init() {}
WEAK void tarv_openssl_cleanup() {}
WEAK void pthreads_locking_callback(int, int, const char*, int) {}
WEAK unsigned long pthreads_thread_id() { return 0; }
