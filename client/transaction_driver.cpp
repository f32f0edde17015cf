// The transaction driver: tarv_run_transaction runs the stages of one
// request and reply exchange in a fixed order, each stopping the transaction
// with its status when it fails, and cleans up on every path; and
// tarv_sign_document, which signs a ready envelope.
//
//   initialize       check_global_inits, parameters, determine_request_type,
//                    get_effective_settings, check_settings_paths,
//                    set_client_information, log
//   run_transaction  sign_request, send_request, process_reply
//   cleanup          then the TRANSTATUS entry when the log is ready
#include "transaction_driver.h"

#include <cstdio>
#include <cstdlib>

#include "cert_kit.h"
#include "client_information.h"
#include "http_exchange.h"
#include "log.h"
#include "map_internal.h"
#include "reply_handling.h"
#include "settings.h"
#include "soap_envelope.h"
#include "wssecurity.h"

namespace {

constexpr int kFailed = TARV_S_PRE_SEND_ERROR;
constexpr char PARAMETER_CONFIG[] = "Parameter pConfig";
constexpr char PARAMETER_REQUEST[] = "Parameter pRequest";
constexpr char UNEXPECTED_EXCEPTION[] = "An unexpected exception ended the transaction.";

void reset(TarvMap* config, TarvMap* request, TarvMap** reply, TarvTransaction* transaction) {
  transaction->request_document = nullptr;
  transaction->signed_request = nullptr;
  transaction->settings.xml_namespace_uri = nullptr;
  transaction->response.data = nullptr;
  transaction->response.length = 0;
  transaction->curl_error[0] = '\0';
  transaction->log_ready = false;
  transaction->config = config;
  transaction->request = request;
  transaction->reply = reply;
}

int fail_required(TarvTransaction* transaction, const char* name) {
  char message[64];
  snprintf(message, sizeof message, "%s is required.", name);
  report_failure(transaction, message);
  return kFailed;
}

// The log is prepared last, so that either every entry of a transaction from
// TRANSTART to TRANSTATUS is written or none.
int prepare_log(TarvTransaction* transaction) {
  const TarvLogError code = tarv_prepare_log(transaction);
  if (code != ERR_OK) {
    report_failure(transaction, tarv_get_log_error(code));
    return kFailed;
  }
  transaction->log_ready = true;
  tarv_log_transaction_start(transaction);
  return 0;
}

int run_and_catch(TarvMap* config, TarvMap* request, TarvMap** reply,
                  TarvTransaction* transaction) {
  try {
    const int status = initialize(config, request, reply, transaction);
    return status != 0 ? status : run_transaction(transaction);
  } catch (...) {
    // Nothing may leave the C interface; the stages release what they made
    // through the record, which cleanup empties.
    report_failure(transaction, UNEXPECTED_EXCEPTION);
    return kFailed;
  }
}

}  // namespace

int initialize(TarvMap* config, TarvMap* request, TarvMap** reply, TarvTransaction* transaction) {
  reset(config, request, reply, transaction);
  if (reply == nullptr) return kFailed;
  *reply = tarv_create_map();
  if (*reply == nullptr) return kFailed;

  int status = check_global_inits(transaction);
  if (status != 0) return status;
  if (config == nullptr) return fail_required(transaction, PARAMETER_CONFIG);
  if (request == nullptr) return fail_required(transaction, PARAMETER_REQUEST);
  if ((status = determine_request_type(transaction)) != 0) return status;
  if ((status = get_effective_settings(transaction)) != 0) return status;
  if ((status = check_settings_paths(transaction)) != 0) return status;
  if ((status = set_client_information(transaction)) != 0) return status;
  if (transaction->settings.enable_log) return prepare_log(transaction);
  return 0;
}

int determine_request_type(TarvTransaction* transaction) {
  transaction->request_document = nullptr;
  const TarvNodeTag* pair = tarv_hash_find(transaction->request->hashtable, TARV_SK_XML_DOCUMENT);
  if (pair == nullptr) return 0;
  // Refused here, with the parser's message, when its envelope would be too
  // deep for the signer's parse.
  transaction->request_document = parse_or_report(transaction, pair->value, REQUEST_MAX_DEPTH);
  return transaction->request_document != nullptr ? 0 : kFailed;
}

int run_transaction(TarvTransaction* transaction) {
  int status = sign_request(transaction);
  if (status == 0) status = send_request(transaction);
  if (status == 0) status = process_reply(transaction);
  return status;
}

void cleanup(TarvTransaction* transaction) {
  if (transaction->request_document != nullptr) {
    try {
      transaction->request_document->release();
    } catch (...) {
      // Releasing a document does not throw; nothing may leave here if it did.
    }
  }
  free(transaction->signed_request);
  free(transaction->settings.xml_namespace_uri);
  free(transaction->response.data);
  // The key and proxy passwords leave no copy on the caller's stack.
  T_wipe(transaction->settings.password, sizeof transaction->settings.password);
  T_wipe(transaction->settings.proxy_password, sizeof transaction->settings.proxy_password);
  // Nothing reads them after this, but no pointer is left dangling.
  transaction->request_document = nullptr;
  transaction->signed_request = nullptr;
  transaction->settings.xml_namespace_uri = nullptr;
  transaction->response.data = nullptr;
  transaction->response.length = 0;
}

extern "C" {

int tarv_run_transaction(TarvMap* pConfig, TarvMap* pRequest, TarvMap** ppReply) {
  return tarv_run_transaction_with_path_check(pConfig, pRequest, ppReply, nullptr, nullptr);
}

int tarv_run_transaction_with_path_check(TarvMap* pConfig, TarvMap* pRequest, TarvMap** ppReply,
                                         TarvPathCheck check, void* context) {
  TarvTransaction transaction{};
  // Set before the stages run; the record's reset leaves them.
  transaction.path_check = check;
  transaction.path_check_context = context;
  const int status = run_and_catch(pConfig, pRequest, ppReply, &transaction);
  cleanup(&transaction);
  // The last entry of a logged transaction, after the clean-up.
  if (transaction.log_ready)
    tarv_log(&transaction, TARV_LT_TRANSTATUS, status_to_string(static_cast<TarvStatus>(status)));
  return status;
}

int tarv_sign_document(const char* document, const char* key_path, const char* password,
                       char** signed_document) {
  return signDocument(document, key_path, password, signed_document);
}

}  // extern "C"
