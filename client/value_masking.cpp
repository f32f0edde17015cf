// Masking of a single value: most of its bytes are overwritten with 'x', so a
// log shows at most a few leading and trailing bytes of anything sensitive.
#include <cstring>

#include "masking.h"
#include "string_util.h"

namespace {

// How many bytes at each end of an n-byte value stay readable.
size_t bytes_kept_at_each_end(const char* name, size_t n) {
  static constexpr const char* TRACK_DATA = "trackData";
  // Track data is masked whole whatever its length. A missing name cannot be
  // examined, so its value is masked whole too.
  if (name == nullptr || strstr(name, TRACK_DATA) != nullptr || n <= 9) return 0;
  if (n <= 15) return 2;
  return 4;
}

}  // namespace

void tarv_mask_in_place(const char* name, char* value) {
  static constexpr char MASK_CHAR = 'x';
  if (value == nullptr || value[0] == '\0') return;
  size_t n = strlen(value);
  size_t kept = bytes_kept_at_each_end(name, n);
  memset(value + kept, MASK_CHAR, n - 2 * kept);
}

char* mask(const char* name, const char* value) {
  char* copy = tarv_strdup(value);
  if (copy != nullptr) tarv_mask_in_place(name, copy);
  return copy;
}
