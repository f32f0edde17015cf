// The process-wide table of request and reply fields that may be logged in
// the clear. Everything not listed here is masked in the log.
#ifndef TARV_SAFE_FIELDS_H
#define TARV_SAFE_FIELDS_H

#include <stddef.h>

#include "tarvelon.h"

// Default groups of names without a group prefix; below an element with one of
// these paths, document paths start afresh.
#define REQUEST_MESSAGE "requestMessage"
#define REPLY_MESSAGE "replyMessage"

// Longest name that SafeFields::IsSafe looks up; longer names are never safe.
constexpr size_t MAX_FIELD_LENGTH = 128;

// One row of the safe-fields table: a group and its safe field names,
// separated by single blanks.
struct SafeFieldGroup {
  const char* group;
  const char* fields;
};

// The rows of the table, in the order they are added (safe_fields_table.cpp).
// Constant-initialised, so they are ready before any static constructor runs.
extern const SafeFieldGroup kSafeFieldGroups[];
extern const size_t kSafeFieldGroupCount;

class SafeFields {
 public:
  enum MessageType { REQUEST = 0, REPLY = 1 };

  SafeFields();
  ~SafeFields();
  SafeFields(const SafeFields&) = delete;
  SafeFields& operator=(const SafeFields&) = delete;

  // True when a value of the field may be logged in the clear. A name without
  // a group prefix belongs to the message type's default group.
  bool IsSafe(MessageType type, const char* name) const;
  // True when the group's list holds the field.
  bool IsSafe(const char* group, const char* field) const;
  // Removes, in place, the segments of a name that are indices.
  static void RemoveIndices(char* name);

 private:
  TarvMap* table;  // group name -> blank-separated safe field names
};

extern SafeFields gSafeFields;

#endif
