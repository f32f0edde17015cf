// The process-wide safe-fields table and its lookups.
#include "safe_fields.h"

#include <string.h>

// Built before the library's load-time object (priority 200) and therefore
// destroyed after it: nothing in the load-time start-up or tear-down may find
// the table missing, and the table itself needs nothing but the map functions.
SafeFields gSafeFields __attribute__((init_priority(150)));

SafeFields::SafeFields() : table(tarv_create_map()) {
  if (table == nullptr) return;  // every lookup then answers false
  // A failed addition just leaves that group out, so its fields are masked.
  for (size_t i = 0; i < kSafeFieldGroupCount; ++i)
    tarv_add(table, kSafeFieldGroups[i].group, kSafeFieldGroups[i].fields);
}

SafeFields::~SafeFields() {
  if (table != nullptr) tarv_destroy_map(table);
  table = nullptr;
}

bool SafeFields::IsSafe(MessageType type, const char* name) const {
  if (table == nullptr || name == nullptr) return false;
  // Longer names are refused before index removal could shorten them; strnlen
  // never reads more than one byte past the limit.
  size_t length = strnlen(name, MAX_FIELD_LENGTH + 1);
  if (length > MAX_FIELD_LENGTH) return false;

  // Each lookup works on its own copy, so lookups may run on many threads.
  char copy[MAX_FIELD_LENGTH + 1];
  memcpy(copy, name, length);
  copy[length] = '\0';
  RemoveIndices(copy);

  char* underscore = strchr(copy, '_');
  if (underscore != nullptr) {
    *underscore = '\0';
    return IsSafe(copy, underscore + 1);
  }
  return IsSafe(type == REQUEST ? REQUEST_MESSAGE : REPLY_MESSAGE, copy);
}

namespace {

// True when the blank-separated list holds the field as one whole name. Only
// whole names count: a piece of a listed name (or the empty name) must not
// let an unlisted field, such as a shorter or longer one sharing its letters,
// reach the log in the clear.
bool list_holds_name(const char* list, const char* field) {
  const size_t length = strlen(field);
  if (length == 0 || strchr(field, ' ') != nullptr) return false;
  for (const char* hit = strstr(list, field); hit != nullptr; hit = strstr(hit + 1, field)) {
    const bool starts = hit == list || hit[-1] == ' ';
    const bool ends = hit[length] == '\0' || hit[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

bool SafeFields::IsSafe(const char* group, const char* field) const {
  if (table == nullptr || group == nullptr || field == nullptr) return false;
  // tarv_get only reads the map (it never moves the map's iteration cursor).
  const char* fields = tarv_get(table, group);
  if (fields == nullptr) return false;
  return list_holds_name(fields, field);
}

namespace {

enum IndexScan { SEGMENT_START, IN_TEXT, IN_DIGITS, DONE };

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// One pass from left to right. The write position w never passes the read
// position, so the text never grows. A segment of digits only is dropped with
// the underscore before it; leading numeric segments go with the underscore
// after them; digits after a second underscore in a row belong to a
// non-numeric segment and stay.
void SafeFields::RemoveIndices(char* name) {
  if (name == nullptr) return;
  size_t read = 0, w = 0, run_start = 0;
  IndexScan state = SEGMENT_START;
  while (state != DONE) {
    char c = name[read++];
    bool write = true;
    switch (state) {
      case SEGMENT_START:
        if (is_digit(c)) {
          run_start = w;
          state = IN_DIGITS;
        } else {
          state = IN_TEXT;
        }
        break;
      case IN_TEXT:
        if (c == '_') state = SEGMENT_START;
        break;
      case IN_DIGITS:
        if (is_digit(c)) break;
        if (c != '_' && c != '\0') {
          state = IN_TEXT;
        } else if (run_start > 0) {
          w = run_start - 1;  // drop the digits and the underscore before them
          state = SEGMENT_START;
        } else if (c == '\0') {
          w = 0;  // the whole name was leading indices
          state = SEGMENT_START;
        } else {
          w = 0;  // a leading index: drop it with the underscore after it
          write = false;
        }
        break;
      case DONE:
        break;
    }
    if (write) name[w++] = c;
    if (c == '\0') state = DONE;
  }
}
