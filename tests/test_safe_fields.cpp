// The safe-fields table: its data, its lookups and index removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alloc_hook.h"
#include "safe_fields.h"

namespace {

// std::getline yields no part after a trailing separator, so one empty part is appended. "a_"
// gives {"a", ""}, "_a" gives {"", "a"}, and "" gives none.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

// A row with an empty fields string has no names; otherwise names are split on single blanks.
std::vector<std::string> names_of(const SafeFieldGroup& row) {
  return row.fields[0] == '\0' ? std::vector<std::string>() : split(row.fields, ' ');
}

std::string lower(std::string text) {
  // tolower is given an unsigned char value so bytes above 127 do not pass a negative argument.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool all_digits(const std::string& text) {
  // Empty is not digits, so an empty segment is not counted as an index, and "0c" is not one
  // either.
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// ---- The table's data.

TEST(SafeFieldsTable, HasTheDocumentedShape) {
  ASSERT_EQ(kSafeFieldGroupCount, 91u);
  // smallest starts above any row's size so the first row sets it.
  size_t names = 0, empty_lists = 0, largest = 0, smallest = 1000;
  size_t service_requests = 0, run_only = 0, service_replies = 0, decision_sections = 0;
  size_t two_level = 0, four_level = 0, other_levels = 0;
  for (size_t i = 0; i < kSafeFieldGroupCount; ++i) {
    const SafeFieldGroup& row = kSafeFieldGroups[i];
    std::vector<std::string> list = names_of(row);
    names += list.size();
    largest = std::max(largest, list.size());
    smallest = std::min(smallest, list.size());
    if (list.empty()) ++empty_lists;
    if (!list.empty() && list[0] == "run") ++service_requests;
    if (list.size() == 1 && list[0] == "run") ++run_only;
    if (!list.empty() && list[0] == "reasonCode") ++service_replies;
    // Starts true only for a non-empty list and is cleared by any one-level name. A row counts as
    // a decision section only when all its names contain an underscore.
    bool multi_level_only = !list.empty();
    for (const std::string& name : list) {
      size_t levels = split(name, '_').size();
      if (levels == 2) ++two_level;
      else if (levels == 4) ++four_level;
      else if (levels != 1) ++other_levels;
      if (levels == 1) multi_level_only = false;
    }
    if (multi_level_only) ++decision_sections;
  }
  EXPECT_EQ(names, 671u);
  EXPECT_EQ(empty_lists, 3u);
  EXPECT_EQ(smallest, 0u);
  EXPECT_EQ(largest, 55u);
  EXPECT_EQ(service_requests, 31u);
  EXPECT_EQ(run_only, 6u);
  EXPECT_EQ(service_replies, 31u);
  EXPECT_EQ(decision_sections, 1u);
  EXPECT_EQ(two_level, 35u);
  EXPECT_EQ(four_level, 4u);
  EXPECT_EQ(other_levels, 0u);
  // The rest: 26 nested records and the two default groups.
  EXPECT_EQ(kSafeFieldGroupCount - service_requests - service_replies - decision_sections, 28u);
}

// Groups must be non-empty, distinct and free of '_', since a grouped lookup takes the part before
// the first underscore as the group. requestMessage and replyMessage serve the bare names.
TEST(SafeFieldsTable, GroupsAreDistinctAndFitTheLookup) {
  std::set<std::string> seen;
  for (size_t i = 0; i < kSafeFieldGroupCount; ++i) {
    std::string group = kSafeFieldGroups[i].group;
    EXPECT_FALSE(group.empty());
    EXPECT_EQ(group.find('_'), std::string::npos) << group;
    EXPECT_TRUE(seen.insert(group).second) << "duplicate group " << group;
  }
  EXPECT_EQ(seen.count("requestMessage"), 1u);
  EXPECT_EQ(seen.count("replyMessage"), 1u);
}

TEST(SafeFieldsTable, ListsAreWellFormedAndIndexFree) {
  for (size_t i = 0; i < kSafeFieldGroupCount; ++i) {
    const SafeFieldGroup& row = kSafeFieldGroups[i];
    std::string list = row.fields;
    // Double, leading or trailing blanks would give split empty names.
    EXPECT_EQ(list.find("  "), std::string::npos) << row.group;
    if (!list.empty()) {
      EXPECT_NE(list.front(), ' ') << row.group;
      EXPECT_NE(list.back(), ' ') << row.group;
    }
    std::set<std::string> seen;
    for (const std::string& name : names_of(row)) {
      EXPECT_TRUE(seen.insert(name).second) << row.group << " lists " << name << " twice";
      for (const std::string& segment : split(name, '_')) {
        EXPECT_FALSE(segment.empty()) << row.group << ": " << name;
        EXPECT_FALSE(all_digits(segment)) << row.group << ": " << name;
      }
      std::vector<char> copy(name.begin(), name.end());
      copy.push_back('\0');
      // RemoveIndices rewrites its buffer in place, so it gets a NUL-terminated copy. A listed
      // name it would alter could never match a lookup, which strips indices first.
      SafeFields::RemoveIndices(copy.data());
      EXPECT_EQ(std::string(copy.data()), name) << row.group;
    }
  }
}

TEST(SafeFieldsTable, ListsNothingThatIdentifiesAPayerOrInstrument) {
  const char* forbidden[] = {
      "cardnumber", "accountnumber", "bankaccount", "iban",       "routing",    "expir",
      "expdate",    "cvv",           "cvc",         "cvn",        "verificationvalue",
      "securitycode", "firstname",   "lastname",    "middlename", "fullname",   "givenname",
      "familyname", "holdername",    "payername",   "customername", "street",   "addressline",
      "email",      "phone",         "mobile",      "fax",        "trackdata",  "magstripe",
      "password",   "pinblock",      "socialsecurity", "birth",   "passport"};
  for (size_t i = 0; i < kSafeFieldGroupCount; ++i) {
    const SafeFieldGroup& row = kSafeFieldGroups[i];
    // Fragments are matched in lowercase against group and fields together, so any casing is
    // caught; "UNSAFE" is checked against the fields as written.
    std::string text = lower(std::string(row.group) + " " + row.fields);
    for (const char* fragment : forbidden)
      EXPECT_EQ(text.find(fragment), std::string::npos) << row.group << " holds " << fragment;
    EXPECT_EQ(std::string(row.fields).find("UNSAFE"), std::string::npos) << row.group;
  }
}

TEST(SafeFieldsTable, DefaultRequestGroupNamesMerchantAndClientSoftware) {
  // Bare names go to the message type's default group; merchantReferenceCode is listed for both
  // request and reply.
  for (const char* name : {"merchantID", "merchantReferenceCode", "clientLibrary",
                           "clientLibraryVersion", "clientEnvironment",
                           "clientSecurityLibraryVersion"})
    EXPECT_TRUE(gSafeFields.IsSafe(SafeFields::REQUEST, name)) << name;
  for (const char* name : {"requestId", "decision", "reasonCode", "merchantReferenceCode",
                           "missingField", "invalidField"})
    EXPECT_TRUE(gSafeFields.IsSafe(SafeFields::REPLY, name)) << name;
}

// Every listed name is found through the full lookup, in its group.
TEST(SafeFieldsTable, EveryListedNameIsSafeThroughTheLookup) {
  for (size_t i = 0; i < kSafeFieldGroupCount; ++i) {
    const SafeFieldGroup& row = kSafeFieldGroups[i];
    std::string group = row.group;
    for (const std::string& name : names_of(row)) {
      // Names of the two default groups are looked up bare under their own message type, and every
      // other group's names as group_name under REQUEST.
      if (group == "requestMessage") {
        EXPECT_TRUE(gSafeFields.IsSafe(SafeFields::REQUEST, name.c_str())) << name;
      } else if (group == "replyMessage") {
        EXPECT_TRUE(gSafeFields.IsSafe(SafeFields::REPLY, name.c_str())) << name;
      } else {
        std::string full = group + "_" + name;
        EXPECT_TRUE(gSafeFields.IsSafe(SafeFields::REQUEST, full.c_str())) << full;
      }
    }
  }
}

// ---- Lookups.

struct LookupCase {
  int type;
  const char* name;
  bool safe;
};

TEST(SafeFieldsLookup, AnswersByGroupAndDefaultGroup) {
  const LookupCase cases[] = {
      // A name without underscore belongs to the message type's default group.
      {SafeFields::REQUEST, "merchantID", true},
      {SafeFields::REPLY, "merchantID", false},
      {SafeFields::REPLY, "decision", true},
      {SafeFields::REQUEST, "decision", false},
      {7, "decision", true},  // any non-zero type is a reply
      {7, "clientLibrary", false},
      // Grouped names, with and without indices.
      {SafeFields::REQUEST, "authorizeCard_run", true},
      {SafeFields::REPLY, "authorizeCardResult_reasonCode", true},
      {SafeFields::REQUEST, "item_3_unitPrice", true},
      {SafeFields::REQUEST, "item_12_taxDetail_0_rate", true},
      {SafeFields::REPLY, "decisionDetails_reviewProfile_rule_evaluation_outcome", true},
      {SafeFields::REPLY, "decisionDetails_reviewProfile_2_rule_10_evaluation_outcome", true},
      {SafeFields::REQUEST, "0_merchantID", true},
      // Sensitive fields of our vocabulary are never safe.
      {SafeFields::REQUEST, "paymentCard_cardNumber", false},
      {SafeFields::REQUEST, "paymentCard_securityCode", false},
      {SafeFields::REQUEST, "paymentCard_trackData", false},
      {SafeFields::REQUEST, "bankDetails_accountNumber", false},
      {SafeFields::REQUEST, "billingAddress_streetLine1", false},
      {SafeFields::REQUEST, "billingAddress_givenName", false},
      {SafeFields::REQUEST, "payerContact_email", false},
      {SafeFields::REQUEST, "item_0_cardNumber", false},
      {SafeFields::REQUEST, "UNSAFE", false},
      {SafeFields::REQUEST, "UNSAFE_amount", false},
      // Groups and fields match exactly, case included.
      {SafeFields::REQUEST, "Item_unitPrice", false},
      {SafeFields::REQUEST, "MERCHANTID", false},
      {SafeFields::REQUEST, "unknownGroup_amount", false},
      // A leading underscore gives the empty group, which does not exist.
      {SafeFields::REQUEST, "_hasEscapes", false},
      // Only whole listed names are safe: not the empty name, not a piece of a
      // listed name, not a run across the blank between two names.
      {SafeFields::REQUEST, "", false},
      {SafeFields::REPLY, "123", false},
      {SafeFields::REQUEST, "item_", false},
      {SafeFields::REQUEST, "paymentCard_", false},
      {SafeFields::REQUEST, "paymentCard_x", false},
      {SafeFields::REQUEST, "item_unitPr", false},
      {SafeFields::REQUEST, "item_Price", false},
      {SafeFields::REQUEST, "item_quantity unitOfMeasure", false},
      {SafeFields::REQUEST, "item_unitPriceTotal", false},
  };
  for (const LookupCase& c : cases)
    EXPECT_EQ(gSafeFields.IsSafe(static_cast<SafeFields::MessageType>(c.type), c.name), c.safe)
        << c.type << " " << c.name;
}

// The 128-character limit applies to the name as given. at_limit is 5 + 57×2 + 9 = 128 and passes.
// over_limit is 129 and is refused although its indices ("00" and the 0's) would also strip to
// item_unitPrice.
TEST(SafeFieldsLookup, LengthLimitIsTakenBeforeIndexRemoval) {
  std::string indices;
  for (int i = 0; i < 57; ++i) indices += "0_";
  std::string at_limit = "item_" + indices + "unitPrice";
  ASSERT_EQ(at_limit.size(), 128u);
  EXPECT_TRUE(gSafeFields.IsSafe(SafeFields::REQUEST, at_limit.c_str()));

  std::string over_limit = "item_0" + indices + "unitPrice";
  ASSERT_EQ(over_limit.size(), 129u);
  EXPECT_FALSE(gSafeFields.IsSafe(SafeFields::REQUEST, over_limit.c_str()));

  std::string huge(100000, 'a');
  EXPECT_FALSE(gSafeFields.IsSafe(SafeFields::REQUEST, huge.c_str()));
}

// The lookup strips indices without writing into the caller's string, which here is a const array.
TEST(SafeFieldsLookup, LeavesTheNameUnchanged) {
  const char name[] = "item_3_unitPrice";
  EXPECT_TRUE(gSafeFields.IsSafe(SafeFields::REQUEST, name));
  EXPECT_STREQ(name, "item_3_unitPrice");
}

// The two-string form looks the field up directly in the named group; a null group or field, or an
// unknown group, gives false.
TEST(SafeFieldsLookup, GroupLookupRejectsUnknownGroupsAndNulls) {
  EXPECT_TRUE(gSafeFields.IsSafe("billingAddress", "postalCode"));
  EXPECT_FALSE(gSafeFields.IsSafe("billingAddress", "streetLine1"));
  EXPECT_FALSE(gSafeFields.IsSafe("", ""));
  EXPECT_FALSE(gSafeFields.IsSafe("nowhere", ""));
  EXPECT_FALSE(gSafeFields.IsSafe(nullptr, "postalCode"));
  EXPECT_FALSE(gSafeFields.IsSafe("billingAddress", nullptr));
  EXPECT_FALSE(gSafeFields.IsSafe(SafeFields::REQUEST, nullptr));
}

TEST(SafeFieldsLookup, WithoutATableNothingIsSafe) {
  tarv_fail_nth_allocation(1);  // the map itself cannot be created
  SafeFields without_table;
  tarv_fail_nth_allocation(0);
  // With the map absent every lookup gives false, even for names the default groups list.
  EXPECT_FALSE(without_table.IsSafe(SafeFields::REQUEST, "merchantID"));
  EXPECT_FALSE(without_table.IsSafe(SafeFields::REQUEST, ""));
  EXPECT_FALSE(without_table.IsSafe("item", ""));
}

// Lookups share the read-only table and nothing else, so they may run on
// many threads at once (also run under ThreadSanitizer).
TEST(SafeFieldsConcurrency, ManyThreadsLookUpAtOnce) {
  const LookupCase cases[] = {
      {SafeFields::REQUEST, "merchantID", true},
      {SafeFields::REPLY, "decisionDetails_riskScore_0_value", true},
      {SafeFields::REQUEST, "item_5_unitPrice", true},
      {SafeFields::REQUEST, "paymentCard_cardNumber", false},
      {SafeFields::REPLY, "merchantID", false},
  };
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the counters themselves are not shared between
  // threads; 8 threads × 2000 rounds × 5 cases make 80000 lookups.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round)
        for (const LookupCase& c : cases)
          if (gSafeFields.IsSafe(static_cast<SafeFields::MessageType>(c.type), c.name) != c.safe)
            ++mismatches[t];
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// ---- Index removal.

struct IndexCase {
  const char* name;
  const char* removed;
};

TEST(SafeFieldsIndices, RemovesIndexSegments) {
  // An all-digit segment goes with one adjacent underscore ("a_1_2_b" gives "a_b", "123" gives
  // ""). A segment with a letter stays ("a_0c_b"), and so do a digit segment after an empty one
  // ("a__1") or after a leading underscore ("_0").
  const IndexCase cases[] = {
      {"a_0_b", "a_b"},     {"a_12", "a"},          {"a_1_2_b", "a_b"}, {"0_b", "b"},
      {"0_1_b", "b"},       {"0__b", "b"},          {"0_12c_b", "12c_b"}, {"123", ""},
      {"a_0c_b", "a_0c_b"}, {"a1_b", "a1_b"},       {"a__1", "a__1"},   {"a_1_", "a_"},
      {"_hasEscapes", "_hasEscapes"},               {"", ""},           {"_0", "_0"},
      {"item_10_taxDetail_2_rate", "item_taxDetail_rate"},
  };
  for (const IndexCase& c : cases) {
    // Copies the terminator too, since RemoveIndices works on a C string in place.
    std::vector<char> buffer(c.name, c.name + strlen(c.name) + 1);
    SafeFields::RemoveIndices(buffer.data());
    EXPECT_STREQ(buffer.data(), c.removed) << c.name;
  }
}

TEST(SafeFieldsIndices, ExamplesSplitIntoTheirGroupAndField) {
  // Each example, looked up, lands in the group and field shown: a field that
  // the target group lists is safe there and nowhere else.
  EXPECT_TRUE(gSafeFields.IsSafe(SafeFields::REQUEST, "billingAddress_0_city"));
  EXPECT_TRUE(gSafeFields.IsSafe(SafeFields::REQUEST, "merchantID_12"));      // default, merchantID
  EXPECT_TRUE(gSafeFields.IsSafe(SafeFields::REQUEST, "0__merchantID"));      // default, merchantID
  EXPECT_FALSE(gSafeFields.IsSafe(SafeFields::REQUEST, "billingAddress_1_"));  // group, empty field
  // "0c" is not an index, so the field read is 0c_city, which billingAddress does not list.
  EXPECT_FALSE(gSafeFields.IsSafe(SafeFields::REQUEST, "billingAddress_0c_city"));
  EXPECT_FALSE(gSafeFields.IsSafe(SafeFields::REQUEST, "billingAddress__1"));
}

}  // namespace
