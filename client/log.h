// The transaction log file: entries, the configuration entry with masked
// passwords, and archiving at the size limit. All writes hold the log mutex.
#ifndef TARV_LOG_H
#define TARV_LOG_H

#include <cstddef>

struct TarvTransaction;

// Entry types: ten-character tags, blank-padded.
inline constexpr char TARV_LT_FILESTART[] = "FILESTART ";
inline constexpr char TARV_LT_TRANSTART[] = "TRANSTART ";
inline constexpr char TARV_LT_CONFIG[] = "CONFIG    ";
inline constexpr char TARV_LT_REQUEST[] = "REQUEST   ";
inline constexpr char TARV_LT_REPLY[] = "REPLY     ";
inline constexpr char TARV_LT_FAULT[] = "FAULT     ";
inline constexpr char TARV_LT_ERROR[] = "ERROR     ";
inline constexpr char TARV_LT_TRANSTATUS[] = "TRANSTATUS";
inline constexpr char TARV_LT_CURLTEXT[] = "CURLTEXT  ";
inline constexpr char TARV_LT_CURLHDRIN[] = "CURLHDRIN ";
inline constexpr char TARV_LT_CURLHDROUT[] = "CURLHDROUT";
inline constexpr char TARV_LT_CURLDATIN[] = "CURLDATIN ";
inline constexpr char TARV_LT_CURLDATOUT[] = "CURLDATOUT";
inline constexpr char TARV_LT_CURLOTHER[] = "CURLOTHER ";

// The underlying type is fixed so that any int is a valid value (others
// have the text "Unknown log error code.").
enum TarvLogError : int { ERR_OK = 0, ERR_FOPEN = 1, ERR_FSEEK = 2, ERR_RENAME = 3 };

TarvLogError tarv_prepare_log(TarvTransaction* transaction);
void tarv_log(TarvTransaction* transaction, const char* type, const char* data);
void tarv_log_map(TarvTransaction* transaction, const char* type);
void tarv_log_transaction_start(TarvTransaction* transaction);
const char* tarv_get_log_error(TarvLogError error);

// Time stamp formats: six unsigned fields (year, month 1-12, day, hour,
// minute, second). Entry stamps are 19 characters, archive stamps 15.
inline constexpr char ENTRY_TIMESTAMP[] = "%04u-%02u-%02u %02u:%02u:%02u";
inline constexpr char ARCHIVE_TIMESTAMP[] = "%04u%02u%02uT%02u%02u%02u";

// Writes the current local time through format into buffer (size bytes,
// terminator included). Called under the log mutex.
void get_formatted_time(const char* format, char* buffer, size_t size);

// Scope guard of the (re-entrant) log mutex.
class TARVCPP_MUTEX {
 public:
  explicit TARVCPP_MUTEX(void* mutex);
  ~TARVCPP_MUTEX();
  TARVCPP_MUTEX(const TARVCPP_MUTEX&) = delete;
  TARVCPP_MUTEX& operator=(const TARVCPP_MUTEX&) = delete;

 private:
  friend class TarvLogMutexPause;
  void* mutex;
};

// Releases the log mutex for its scope and takes it again at the end, when
// this thread holds it through exactly one guard (as tarv_log and
// tarv_prepare_log do); held more deeply, it stays held, since an outer
// holder may rely on it.
class TarvLogMutexPause {
 public:
  TarvLogMutexPause();
  ~TarvLogMutexPause();
  TarvLogMutexPause(const TarvLogMutexPause&) = delete;
  TarvLogMutexPause& operator=(const TarvLogMutexPause&) = delete;

 private:
  void* released = nullptr;
};

#endif
