// Placeholder until the safe-fields table is filled in: nothing is safe.
#include "safe_fields.h"

SafeFields gSafeFields;

SafeFields::SafeFields() : table(nullptr) {}
SafeFields::~SafeFields() {}
bool SafeFields::IsSafe(MessageType, const char*) const { return false; }
bool SafeFields::IsSafe(const char*, const char*) const { return false; }
void SafeFields::RemoveIndices(char*) {}
