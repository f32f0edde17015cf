// Writing one log entry: the time stamp, the thread id, the type and the
// data, built whole in memory and appended with one write. The log mutex
// keeps the threads of this process in order; the file's lock, held for the
// write, keeps entries of other processes from mixing in.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "log.h"
#include "log_file.h"
#include "startup.h"
#include "transaction.h"

namespace {

constexpr char NEWLINE[] = "\n";
constexpr char NULL_ENTRY[] = "(null)";
constexpr char ENTRY_FORMAT[] = "%s %4lu %s > %s%s%s";
constexpr char TRANSTART_ENTRY[] = "";
// The rule of 79 '=' that precedes every transaction start.
constexpr char TRANSTART_MARKER[] =
    "===============================================================================";
static_assert(sizeof(TRANSTART_MARKER) == 80, "the rule has 79 characters");
constexpr size_t ENTRY_TIMESTAMP_SIZE = 20;  // 19 characters and the terminator

}  // namespace

void get_formatted_time(const char* format, char* buffer, size_t size) {
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) memset(&local, 0, sizeof local);
  snprintf(buffer, size, format, static_cast<unsigned>(local.tm_year + 1900),
           static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
           static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
           static_cast<unsigned>(local.tm_sec));
}

char* tarv_format_log_entry(const char* type, const char* data, size_t* length) {
  // A transaction start is preceded by an empty line and the rule.
  const size_t rule_length = strcmp(type, TARV_LT_TRANSTART) == 0 ? sizeof TRANSTART_MARKER + 1 : 0;
  char stamp[ENTRY_TIMESTAMP_SIZE];
  get_formatted_time(ENTRY_TIMESTAMP, stamp, sizeof stamp);
  // Data of several lines starts on the line after the head.
  const char* head_break = strchr(data, '\n') != nullptr ? NEWLINE : "";
  const unsigned long thread = tarv_get_thread_id();
  const int entry_length =
      snprintf(nullptr, 0, ENTRY_FORMAT, stamp, thread, type, head_break, data, NEWLINE);
  if (entry_length < 0) return nullptr;
  const size_t total = rule_length + static_cast<size_t>(entry_length);
  char* text = static_cast<char*>(malloc(total + 1));
  if (text == nullptr) return nullptr;
  if (rule_length != 0) snprintf(text, rule_length + 1, "%s%s%s", NEWLINE, TRANSTART_MARKER, NEWLINE);
  snprintf(text + rule_length, total + 1 - rule_length, ENTRY_FORMAT, stamp, thread, type,
           head_break, data, NEWLINE);
  *length = total;
  return text;
}

void tarv_log(TarvTransaction* transaction, const char* type, const char* data) {
  TARVCPP_MUTEX lock(gTarvLogMutex);
  if (data == nullptr) data = NULL_ENTRY;
  if (type == nullptr) type = NULL_ENTRY;

  // An entry that cannot be written is lost silently: after preparation the
  // log never fails a transaction.
  size_t length = 0;
  char* text = tarv_format_log_entry(type, data, &length);
  if (text == nullptr) return;
  tarv_append_log_entry(transaction->settings.log_file_path, text, length,
                        &transaction->log_lock_clock);
  free(text);
}

void tarv_log_transaction_start(TarvTransaction* transaction) {
  tarv_log(transaction, TARV_LT_TRANSTART, TRANSTART_ENTRY);
  tarv_log_map(transaction, TARV_LT_CONFIG);
}
