// The process-wide table of request and reply fields that may be logged in
// the clear. Everything not listed here is masked in the log.
#ifndef TARV_SAFE_FIELDS_H
#define TARV_SAFE_FIELDS_H

#include "tarvelon.h"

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
