// Log entries of a whole map: the configuration (password values fully
// masked, credentials in URLs masked, names that are no setting masked as
// request fields), the request and the reply (values masked unless listed
// as safe, passwords whole), all through the one map text. The text is
// built before the log mutex is taken; only the write holds it.
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "map_internal.h"
#include "transaction.h"

namespace {

constexpr char NEWLINE[] = "\n";
constexpr char CONFIG_DELIM[] = ", ";

TarvMap* map_of_type(TarvTransaction* transaction, const char* type) {
  if (strcmp(type, TARV_LT_CONFIG) == 0) return transaction->config;
  if (strcmp(type, TARV_LT_REQUEST) == 0) return transaction->request;
  return transaction->reply != nullptr ? *transaction->reply : nullptr;
}

}  // namespace

void tarv_log_map(TarvTransaction* transaction, const char* type) {
  TarvMap* map = map_of_type(transaction, type);
  const bool masked = strcmp(type, TARV_LT_REQUEST) == 0 || strcmp(type, TARV_LT_REPLY) == 0;
  // A configuration's names that are no setting are looked up as request
  // fields: a caller may put its request into the configuration.
  const SafeFields::MessageType message_type =
      strcmp(type, TARV_LT_REPLY) == 0 ? SafeFields::REPLY : SafeFields::REQUEST;

  // The configuration map (also when it serves as the request) keeps its
  // pairs on one line and never shows a password or a URL's credentials.
  const bool configuration = map != nullptr && map == transaction->config;
  const unsigned policy = (masked ? TARV_VALUES_MASKED : TARV_VALUES_CLEAR) |
                          (configuration ? TARV_CONFIGURATION_MASKED : TARV_VALUES_CLEAR);
  char* text = tarv_create_map_text(map, configuration ? CONFIG_DELIM : NEWLINE, policy,
                                    message_type);

  tarv_log(transaction, type, text);  // NULL text is written as "(null)"
  free(text);
}
