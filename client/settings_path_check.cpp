// check_settings_paths: the caller's rule (such as PHP's open_basedir) asked
// about the files the computed settings name, before the log is prepared,
// the key read or the CA bundle handed to libcurl.
#include <cstdio>

#include "settings.h"
#include "transaction.h"

namespace {

constexpr int kFailed = TARV_S_PRE_SEND_ERROR;

// 0 when the rule lets the file be used; else the report names the file, its
// path and the rule that refused it.
int check_path(TarvTransaction* transaction, const char* setting, const char* path) {
  const char* rule = transaction->path_check(transaction->path_check_context, setting, path);
  if (rule == nullptr) return 0;
  // The path holds at most 256 characters; a longer rule name is cut.
  char message[512];
  snprintf(message, sizeof message, "%s (%s) is not within the paths allowed by %.100s.", setting,
           path, rule);
  report_failure(transaction, message);
  return kFailed;
}

}  // namespace

// The files exactly as the later stages use them: the signer reads the key
// file; libcurl reads the CA bundle only when it verifies the server; the log
// is opened, and archived in its own directory, only when it is enabled.
int check_settings_paths(TarvTransaction* transaction) {
  if (transaction->path_check == nullptr) return 0;
  const TarvSettings& settings = transaction->settings;
  if (check_path(transaction, KEY_PATH_NAME, settings.key_path) != 0) return kFailed;
  if (!settings.no_ssl_verify &&
      check_path(transaction, SSL_CERT_FILE_PATH_NAME, settings.ssl_cert_file) != 0)
    return kFailed;
  if (settings.enable_log &&
      check_path(transaction, LOG_FILE_PATH_NAME, settings.log_file_path) != 0)
    return kFailed;
  return 0;
}
