// Writing one log entry: open the file for appending, write the time stamp,
// the thread id, the type and the data, close it. Each entry is written
// whole under the log mutex, so entries of different threads never mix.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "log.h"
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

void tarv_log(TarvTransaction* transaction, const char* type, const char* data) {
  TARVCPP_MUTEX lock(gTarvLogMutex);
  if (data == nullptr) data = NULL_ENTRY;
  if (type == nullptr) type = NULL_ENTRY;

  // An entry that cannot be written is lost silently: after preparation the
  // log never fails a transaction.
  FILE* file = fopen(transaction->settings.log_file_path, "a");
  if (file == nullptr) return;

  if (strcmp(type, TARV_LT_TRANSTART) == 0) fprintf(file, "%s%s%s", NEWLINE, TRANSTART_MARKER, NEWLINE);

  char stamp[ENTRY_TIMESTAMP_SIZE];
  get_formatted_time(ENTRY_TIMESTAMP, stamp, sizeof stamp);
  // Data of several lines starts on the line after the head.
  const char* head_break = strchr(data, '\n') != nullptr ? NEWLINE : "";
  fprintf(file, ENTRY_FORMAT, stamp, tarv_get_thread_id(), type, head_break, data, NEWLINE);
  fclose(file);
}

void tarv_log_transaction_start(TarvTransaction* transaction) {
  tarv_log(transaction, TARV_LT_TRANSTART, TRANSTART_ENTRY);
  tarv_log_map(transaction, TARV_LT_CONFIG);
}
