// TarvMap: bucket order, add behaviours and counters, iteration, the map text
// and the out-of-memory paths.
#include <gtest/gtest.h>

#include <cstring>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "alloc_hook.h"
#include "map_internal.h"
#include "tarvelon.h"

// Taking an int rather than TarvAddBehavior lets a test hand the map any value a C caller could
// store. Its result is the behaviour stored before the call, as the checks against the previous
// value show.
extern "C" int c_caller_set_add_behavior(TarvMap* map, int behavior);

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Lets unique_ptr free each map through tarv_destroy_map, so a map is released however a test
// leaves, including through a failed ASSERT.
struct MapDeleter {
  void operator()(TarvMap* map) const { tarv_destroy_map(map); }
};
using MapPtr = std::unique_ptr<TarvMap, MapDeleter>;

// The behaviour is set before any pair is added. If creation fails, the null map reaches
// tarv_set_add_behavior, which returns 0 for null without touching anything.
MapPtr new_map(TarvAddBehavior behavior = TARV_AB_NO_CHECK) {
  MapPtr map(tarv_create_map());
  tarv_set_add_behavior(map.get(), behavior);
  return map;
}

// Builds the text with the given separator and masking, judging masking against the REQUEST group.
// The result is released with free. "(null)" marks a failed build so it cannot be mistaken for the
// empty text of an empty map.
std::string text_of(TarvMap* map, const char* separator = "\n", bool masked = false) {
  char* text = tarv_internal_create_map_string(map, separator, masked, SafeFields::REQUEST);
  if (text == nullptr) return "(null)";
  std::string result(text);
  free(text);
  return result;
}

// The loop stops at the first null name. After the last pair the cursor yields null once, then
// wraps to the first pair, so a loop that did not stop there would never end.
Pairs iterate(TarvMap* map) {
  Pairs pairs;
  const char* name;
  const char* value;
  for (tarv_get_first(map, &name, &value); name != nullptr; tarv_get_next(map, &name, &value)) {
    pairs.emplace_back(name, value);
  }
  return pairs;
}

// Disarms the allocation-failure switch however a test ends.
struct AllocationFailure {
  // Arms failure of the nth allocation; 0 disarms it. The destructor disarms even when an
  // assertion inside the scope fails, so later allocations in the program are not made to fail.
  explicit AllocationFailure(long nth) { tarv_fail_nth_allocation(nth); }
  ~AllocationFailure() { tarv_fail_nth_allocation(0); }
};

// Worked sums: "ab" is 97 + 98 = 195. "\xff\x02" is 255 + 2 = 257, and 257 mod 256 = 1. Because
// the sum ignores order, anagrams always collide.
TEST(MapHash, BucketIsByteSumModulo256) {
  EXPECT_EQ(hash(""), 0);
  EXPECT_EQ(hash("_errorInfo"), 21);
  EXPECT_EQ(hash("merchantID"), 223);
  EXPECT_EQ(hash("\xff\x02"), 1);  // bytes are unsigned and the sum wraps
  EXPECT_EQ(hash("ab"), hash("ba"));
}

// The "x" placeholders make the test fail if tarv_get_first left its outputs untouched instead of
// writing null to both.
TEST(Map, NewMapIsEmpty) {
  MapPtr map = new_map();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(tarv_get_count(map.get()), 0);
  EXPECT_EQ(map->total_length, 0);
  EXPECT_EQ(map->add_behavior, TARV_AB_NO_CHECK);
  EXPECT_EQ(map->position.index, 0);
  EXPECT_EQ(text_of(map.get()), "");
  const char* name = "x";
  const char* value = "x";
  tarv_get_first(map.get(), &name, &value);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(value, nullptr);
}

// A null map, name or value makes tarv_add return 0 rather than -1, and nothing is stored.
TEST(Map, NullArgumentsAreHarmless) {
  MapPtr map = new_map();
  EXPECT_EQ(tarv_add(map.get(), "n", nullptr), 0);
  EXPECT_EQ(tarv_add(map.get(), nullptr, "v"), 0);
  EXPECT_EQ(tarv_add(nullptr, "n", "v"), 0);
  EXPECT_EQ(tarv_get_count(map.get()), 0);
  EXPECT_EQ(tarv_get(map.get(), nullptr), nullptr);
  EXPECT_EQ(tarv_get(nullptr, "n"), nullptr);
  tarv_remove(map.get(), nullptr);
  tarv_remove(nullptr, "n");
  EXPECT_EQ(tarv_set_add_behavior(nullptr, TARV_AB_OVERWRITE), 0);
  EXPECT_EQ(tarv_get_count(nullptr), 0);
  EXPECT_EQ(tarv_create_map_string(nullptr), nullptr);
  const char* name = "x";
  const char* value = "x";
  tarv_get_first(nullptr, &name, &value);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(value, nullptr);
  name = value = "x";
  tarv_get_next(nullptr, &name, &value);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(value, nullptr);
  tarv_destroy_map(nullptr);
  tarv_destroy_map_string(nullptr);
}

// The caller's buffers are changed after the add. The stored pair stays the same, so the map keeps
// copies rather than the caller's pointers.
TEST(Map, CopiesNamesAndValues) {
  MapPtr map = new_map();
  char name[] = "key";
  char value[] = "value";
  ASSERT_EQ(tarv_add(map.get(), name, value), 0);
  name[0] = 'K';
  value[0] = 'V';
  EXPECT_STREQ(tarv_get(map.get(), "key"), "value");
  EXPECT_EQ(tarv_get(map.get(), "Key"), nullptr);  // names are case-sensitive
}

// total_length counts name and value bytes: "" + "v" gives 1 and "e" + "" gives 1, so 2. The empty
// name sums to 0 and lands in bucket 0.
TEST(Map, EmptyNameAndValueAreOrdinaryPairs) {
  MapPtr map = new_map();
  ASSERT_EQ(tarv_add(map.get(), "", "v"), 0);
  ASSERT_EQ(tarv_add(map.get(), "e", ""), 0);
  EXPECT_NE(map->hashtable[0], nullptr);
  EXPECT_STREQ(tarv_get(map.get(), ""), "v");
  EXPECT_STREQ(tarv_get(map.get(), "e"), "");
  EXPECT_EQ(tarv_get_count(map.get()), 2);
  EXPECT_EQ(map->total_length, 2);
  EXPECT_EQ(text_of(map.get()), "=v\ne=");  // bucket 0 comes first
}

// Both insertion orders give one text, because "_errorInfo" sums to bucket 21 and "merchantID" to
// bucket 223.
TEST(Map, TextFollowsBucketOrderNotInsertionOrder) {
  for (bool error_first : {true, false}) {
    MapPtr map = new_map();
    if (error_first) tarv_add(map.get(), "_errorInfo", "failed");
    tarv_add(map.get(), "merchantID", "shop7");
    if (!error_first) tarv_add(map.get(), "_errorInfo", "failed");
    EXPECT_EQ(text_of(map.get()), "_errorInfo=failed\nmerchantID=shop7");
    EXPECT_EQ(text_of(map.get(), "&"), "_errorInfo=failed&merchantID=shop7");
    EXPECT_EQ((iterate(map.get())), (Pairs{{"_errorInfo", "failed"}, {"merchantID", "shop7"}}));
  }
}

// A separator appears only between pairs. "=" and newlines inside a name or value are written
// unescaped, so the text cannot be split back into pairs reliably.
TEST(Map, TextWritesPairsAsStored) {
  MapPtr map = new_map();
  tarv_add(map.get(), "a=b", "c\nd");
  char* text = tarv_create_map_string(map.get());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "a=b=c\nd");  // one pair: no separator, nothing escaped
  tarv_destroy_map_string(text);
}

// The newer pair goes to the head of its bucket, so tarv_get returns it and tarv_remove takes only
// it. What remains is "n" + "first" = 6 bytes.
TEST(Map, NoCheckKeepsEveryPairNewestFirst) {
  MapPtr map = new_map(TARV_AB_NO_CHECK);
  tarv_add(map.get(), "n", "first");
  tarv_add(map.get(), "n", "second");
  EXPECT_EQ(tarv_get_count(map.get()), 2);
  EXPECT_STREQ(tarv_get(map.get(), "n"), "second");
  EXPECT_EQ(text_of(map.get()), "n=second\nn=first");
  tarv_remove(map.get(), "n");
  EXPECT_STREQ(tarv_get(map.get(), "n"), "first");
  EXPECT_EQ(tarv_get_count(map.get()), 1);
  EXPECT_EQ(map->total_length, 6);
}

// Adds "n" with the second value to a map holding "m"="1" and "n"="old".
struct AddCase {
  TarvAddBehavior behavior;
  const char* value;
  int count;
  // Expected sum of name and value bytes after the add. For example, under no-check "n"+"old" (4)
  // + "m"+"1" (2) + "n"+"newer" (6) = 12. Overwriting gives 6 + 2 = 8, or 1 + 2 = 3 with an empty
  // value.
  int total_length;
  const char* newest;
  const char* text;
};

TEST(Map, AddBehavioursAndCounters) {
  // The last row stores 3, a value outside the named behaviours, and expects the same outcome as
  // no-check.
  const AddCase cases[] = {
      {TARV_AB_NO_CHECK, "newer", 3, 12, "newer", "m=1\nn=newer\nn=old"},
      {TARV_AB_KEEP_CURRENT, "newer", 2, 6, "old", "m=1\nn=old"},
      {TARV_AB_OVERWRITE, "newer", 2, 8, "newer", "m=1\nn=newer"},
      {TARV_AB_OVERWRITE, "", 2, 3, "", "m=1\nn="},
      {static_cast<TarvAddBehavior>(3), "newer", 3, 12, "newer", "m=1\nn=newer\nn=old"},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "behaviour " << static_cast<int>(c.behavior) << ", value '"
                                    << c.value << "'");
    MapPtr map = new_map();
    tarv_add(map.get(), "n", "old");
    tarv_add(map.get(), "m", "1");
    // tarv_set_add_behavior returns the behaviour it replaces, here the no-check set by new_map.
    EXPECT_EQ(tarv_set_add_behavior(map.get(), c.behavior), TARV_AB_NO_CHECK);
    EXPECT_EQ(tarv_add(map.get(), "n", c.value), 0);
    EXPECT_EQ(tarv_get_count(map.get()), c.count);
    EXPECT_EQ(map->total_length, c.total_length);
    EXPECT_STREQ(tarv_get(map.get(), "n"), c.newest);
    EXPECT_EQ(text_of(map.get()), c.text);
    // A name not yet present is added under every behaviour.
    EXPECT_EQ(tarv_add(map.get(), "z", "9"), 0);
    EXPECT_EQ(tarv_get_count(map.get()), c.count + 1);
  }
}

// A C caller may store any int as the behaviour, as C allows, either through
// tarv_set_add_behavior or by assigning the field; the map reads it without
// undefined behaviour (the UndefinedBehaviorSanitizer build checks the loads),
// acts as no-check, and hands it back as it was stored.
TEST(Map, BehaviourOutsideTheEnumActsAsNoCheckAndComesBackAsStored) {
  for (int stored : {-1, 3, 4, 7, 1000, INT_MIN}) {
    SCOPED_TRACE(stored);
    MapPtr map = new_map();
    tarv_add(map.get(), "n", "old");
    EXPECT_EQ(c_caller_set_add_behavior(map.get(), stored), TARV_AB_NO_CHECK);
    EXPECT_EQ(tarv_add(map.get(), "n", "newer"), 0);
    EXPECT_EQ(tarv_get_count(map.get()), 2);
    EXPECT_EQ(c_caller_set_add_behavior(map.get(), TARV_AB_OVERWRITE), stored);

    // memcpy puts the raw int bits into the enum field with no conversion, which a C++ assignment
    // would not allow without a cast.
    std::memcpy(&map->add_behavior, &stored, sizeof stored);  // what a C assignment does
    EXPECT_EQ(tarv_add(map.get(), "n", "newest"), 0);
    EXPECT_EQ(tarv_get_count(map.get()), 3);
    EXPECT_EQ(c_caller_set_add_behavior(map.get(), TARV_AB_KEEP_CURRENT), stored);
    EXPECT_EQ(c_caller_set_add_behavior(map.get(), TARV_AB_NO_CHECK), TARV_AB_KEEP_CURRENT);
  }
}

// Overwrite finds the newest "n" ("older") and replaces its value in place; "oldest" stays behind
// it. Bytes: "n"+"new" 4, "n"+"oldest" 7, "o"+"x" 2.
TEST(Map, OverwriteReplacesOnlyTheNewestPairInPlace) {
  MapPtr map = new_map();
  tarv_add(map.get(), "n", "oldest");
  tarv_add(map.get(), "n", "older");
  tarv_add(map.get(), "o", "x");
  tarv_set_add_behavior(map.get(), TARV_AB_OVERWRITE);
  tarv_add(map.get(), "n", "new");
  EXPECT_EQ(text_of(map.get()), "n=new\nn=oldest\no=x");
  EXPECT_EQ(map->total_length, 4 + 7 + 2);
}

// "ba" sums to the same bucket as "ab" (195). Removal must therefore compare whole names, not only
// buckets.
TEST(Map, RemoveOfAbsentNameDoesNothing) {
  MapPtr map = new_map();
  tarv_add(map.get(), "ab", "1");
  tarv_remove(map.get(), "ba");  // same bucket, other name
  tarv_remove(map.get(), "zz");
  EXPECT_EQ(tarv_get_count(map.get()), 1);
  EXPECT_EQ(map->total_length, 3);
  EXPECT_STREQ(tarv_get(map.get(), "ab"), "1");
}

// "c`" is 99 + 96 = 195. Since each add goes to the head, "c`" is the head, "ba" the middle and
// "ab" the tail. Two 3-byte pairs remain, giving 6.
TEST(Map, RemoveUnlinksFromAnyPlaceInItsBucket) {
  // "ab", "ba" and "c`" share bucket 195; removal from tail, middle and head.
  for (const char* victim : {"ab", "ba", "c`"}) {
    MapPtr map = new_map();
    tarv_add(map.get(), "ab", "1");
    tarv_add(map.get(), "ba", "2");
    tarv_add(map.get(), "c`", "3");
    tarv_remove(map.get(), victim);
    EXPECT_EQ(tarv_get(map.get(), victim), nullptr);
    EXPECT_EQ(tarv_get_count(map.get()), 2);
    EXPECT_EQ(map->total_length, 6);
    EXPECT_EQ(iterate(map.get()).size(), 2u);
  }
}

TEST(Map, RemovingEveryPairLeavesAnEmptyText) {
  MapPtr map = new_map();
  tarv_add(map.get(), "a", "1");
  tarv_add(map.get(), "b", "22");
  tarv_remove(map.get(), "a");
  tarv_remove(map.get(), "b");
  EXPECT_EQ(tarv_get_count(map.get()), 0);
  EXPECT_EQ(map->total_length, 0);
  EXPECT_EQ(text_of(map.get()), "");
}

// "a" (bucket 97) comes before "b" (bucket 98) whatever the insertion order. Past the end the
// cursor index is -1, and the next call starts over.
TEST(MapIteration, CyclesPastTheEnd) {
  MapPtr map = new_map();
  tarv_add(map.get(), "b", "2");
  tarv_add(map.get(), "a", "1");
  const char* name;
  const char* value;
  tarv_get_first(map.get(), &name, &value);
  EXPECT_STREQ(name, "a");
  tarv_get_next(map.get(), &name, &value);
  EXPECT_STREQ(name, "b");
  EXPECT_STREQ(value, "2");
  tarv_get_next(map.get(), &name, &value);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(map->position.index, -1);
  tarv_get_next(map.get(), &name, &value);
  EXPECT_STREQ(name, "a");
  EXPECT_STREQ(value, "1");
}

// "c\x01" sums to 100 and "\x01" to 1. Buckets are walked in ascending order, and within bucket
// 195 the newer "ba" comes before "ab".
TEST(MapIteration, WalksBucketsThenNewestToOldest) {
  MapPtr map = new_map();
  tarv_add(map.get(), "c\x01", "3");  // bucket 100
  tarv_add(map.get(), "ab", "1");     // bucket 195
  tarv_add(map.get(), "ba", "2");     // bucket 195, newer
  tarv_add(map.get(), "\x01", "0");   // bucket 1
  EXPECT_EQ((iterate(map.get())), (Pairs{{"\x01", "0"}, {"c\x01", "3"}, {"ba", "2"}, {"ab", "1"}}));
}

// "" is in bucket 0 and "\x02" in bucket 2, so a cursor that starts at bucket 0 without a node
// yields "" first.
TEST(MapIteration, NextWithoutFirstStartsAtTheFirstPair) {
  MapPtr map = new_map();
  tarv_add(map.get(), "\x02", "b1");
  tarv_add(map.get(), "", "b0");
  const char* name;
  const char* value;
  tarv_get_next(map.get(), &name, &value);  // a new map's cursor: bucket 0, no node
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(value, "b0");
}

TEST(MapIteration, ChangesDuringIteration) {
  // Cursor on "m" (bucket 109). An addition to a later bucket is visited, one
  // to the cursor's bucket (it goes before the cursor) or an earlier one is
  // not, and an overwrite does not move the cursor.
  MapPtr map = new_map();
  tarv_add(map.get(), "m", "1");
  tarv_add(map.get(), "z", "9");
  const char* name;
  const char* value;
  tarv_get_first(map.get(), &name, &value);
  ASSERT_STREQ(name, "m");
  tarv_add(map.get(), "a", "early");      // bucket 97
  tarv_add(map.get(), "m", "again");      // bucket 109, before the cursor
  tarv_add(map.get(), "n", "later");      // bucket 110
  tarv_set_add_behavior(map.get(), TARV_AB_OVERWRITE);
  tarv_add(map.get(), "z", "replaced");   // bucket 122
  Pairs rest;
  for (tarv_get_next(map.get(), &name, &value); name != nullptr; tarv_get_next(map.get(), &name, &value)) {
    rest.emplace_back(name, value);
  }
  // "a" (bucket 97) lies before the cursor, and "m"="again" went to the head of the cursor's
  // bucket, ahead of it. Only "n" is new to the walk, and "z" is seen with its replaced value.
  EXPECT_EQ(rest, (Pairs{{"n", "later"}, {"z", "replaced"}}));
}

TEST(MapIteration, RemovingThePairUnderTheCursorContinuesWithItsSuccessor) {
  // Cursor on the head, the middle and the last pair of bucket 195, and on the
  // only pair of the first bucket: the iteration goes on with the pair after it.
  const char* victims[] = {"c`", "ba", "ab", "\x01"};
  for (const char* victim : victims) {
    MapPtr map = new_map();
    tarv_add(map.get(), "\x01", "0");
    tarv_add(map.get(), "ab", "1");
    tarv_add(map.get(), "ba", "2");
    tarv_add(map.get(), "c`", "3");
    tarv_add(map.get(), "z", "4");
    // The untouched walk order is the reference. A removal under the cursor must neither skip nor
    // repeat any later pair.
    Pairs expected = iterate(map.get());
    Pairs seen;
    const char* name;
    const char* value;
    for (tarv_get_first(map.get(), &name, &value); name != nullptr; tarv_get_next(map.get(), &name, &value)) {
      seen.emplace_back(name, value);
      // Each name here is added once, so removing by name takes exactly the pair the cursor stands
      // on.
      if (seen.back().first == victim) tarv_remove(map.get(), name);
    }
    EXPECT_EQ(seen, expected) << "removed " << victim;
  }
}

TEST(MapOutOfMemory, FailedAddLeavesTheMapUnchanged) {
  // An insertion allocates the name, the value and the node: fail each in turn.
  for (long nth = 1; nth <= 3; ++nth) {
    MapPtr map = new_map();
    tarv_add(map.get(), "kept", "value");
    std::string before = text_of(map.get());
    {
      AllocationFailure failure(nth);
      EXPECT_EQ(tarv_add(map.get(), "added", "pair"), -1) << "allocation " << nth;
    }
    EXPECT_EQ(tarv_get_count(map.get()), 1);
    // 9 is "kept" (4) + "value" (5). A failed add at any of the three allocations must leave both
    // counters as they were.
    EXPECT_EQ(map->total_length, 9);
    EXPECT_EQ(tarv_get(map.get(), "added"), nullptr);
    EXPECT_EQ(text_of(map.get()), before);
  }
}

TEST(MapOutOfMemory, FailedOverwriteKeepsTheOldValue) {
  MapPtr map = new_map(TARV_AB_OVERWRITE);
  tarv_add(map.get(), "n", "old");
  {
    AllocationFailure failure(1);
    // The one allocation here is the copy of the new value. When it fails, the old value and its 4
    // counted bytes ("n"+"old") stay.
    EXPECT_EQ(tarv_add(map.get(), "n", "longer value"), -1);
  }
  EXPECT_STREQ(tarv_get(map.get(), "n"), "old");
  EXPECT_EQ(tarv_get_count(map.get()), 1);
  EXPECT_EQ(map->total_length, 4);
}

TEST(MapOutOfMemory, CreateAndTextReturnNull) {
  {
    AllocationFailure failure(1);
    EXPECT_EQ(tarv_create_map(), nullptr);
  }
  MapPtr map = new_map();
  tarv_add(map.get(), "a", "1");
  // Declared after the map, so it is destroyed first and disarms failure before the map is freed.
  AllocationFailure failure(1);
  EXPECT_EQ(tarv_create_map_string(map.get()), nullptr);
}

TEST(MapCounters, AddThatWouldOverflowACounterIsRefused) {
  MapPtr map = new_map();
  tarv_add(map.get(), "a", "1");
  // INT_MAX - 3 plus "bc"+"de" (4 bytes) would pass INT_MAX, so that add is refused. "b"+"cd" (3
  // bytes) lands exactly on INT_MAX.
  map->total_length = INT_MAX - 3;  // as if the map held nearly 2 GiB of text
  EXPECT_EQ(tarv_add(map.get(), "bc", "de"), -1);
  EXPECT_EQ(tarv_add(map.get(), "b", "cd"), 0);  // exactly fits
  EXPECT_EQ(map->total_length, INT_MAX);
  EXPECT_EQ(tarv_get_count(map.get()), 2);

  tarv_set_add_behavior(map.get(), TARV_AB_OVERWRITE);
  // Overwrite counts only the difference in value length. "cde" over "cd" adds 1 and would pass
  // INT_MAX, while "c" subtracts 1, giving INT_MAX - 1.
  EXPECT_EQ(tarv_add(map.get(), "b", "cde"), -1);  // one byte longer than the old value
  EXPECT_STREQ(tarv_get(map.get(), "b"), "cd");
  EXPECT_EQ(tarv_add(map.get(), "b", "c"), 0);      // shorter always fits
  EXPECT_EQ(map->total_length, INT_MAX - 1);
  // The real bytes are "a"+"1" (2) and "b"+"c" (2), so 4.
  map->total_length = 4;  // restore the truth before the map is read again

  tarv_set_add_behavior(map.get(), TARV_AB_NO_CHECK);
  // With the pair count at INT_MAX one more entry would overflow it, so the add fails and neither
  // the count nor the map changes.
  map->num_entries = INT_MAX;
  EXPECT_EQ(tarv_add(map.get(), "d", "4"), -1);
  EXPECT_EQ(map->num_entries, INT_MAX);
  EXPECT_EQ(tarv_get(map.get(), "d"), nullptr);
}

TEST(MapCounters, ImpossibleCountersGiveNoText) {
  MapPtr map = new_map();
  tarv_add(map.get(), "a", "1");
  // A negative total_length cannot describe any map, so building the text is refused rather than
  // sized from it.
  map->total_length = -5;
  EXPECT_EQ(tarv_create_map_string(map.get()), nullptr);
}

TEST(MapMaskedText, EveryUnsafeValueIsMaskedAndTheLengthKept) {
  // Names that begin with "_" have an empty group and are never safe.
  MapPtr map = new_map();
  tarv_add(map.get(), "_short", "secret");
  tarv_add(map.get(), "_long", "4111111111111111");
  tarv_add(map.get(), "_empty", "");
  std::string clear = text_of(map.get(), "|");
  std::string masked = text_of(map.get(), "|", true);
  // Masking replaces characters one for one, so the masked and clear texts have the same length.
  // The 16-digit value keeps its first and last four characters, while the 6-byte value is hidden
  // entirely.
  EXPECT_EQ(masked.size(), clear.size());
  EXPECT_NE(masked.find("_short=xxxxxx"), std::string::npos) << masked;
  EXPECT_NE(masked.find("_long=4111xxxxxxxx1111"), std::string::npos) << masked;
  EXPECT_NE(masked.find("_empty="), std::string::npos) << masked;
}

TEST(MapMaskedText, ValueStaysMaskedWhenItsMaskedCopyCannotBeAllocated) {
  MapPtr map = new_map();
  tarv_add(map.get(), "_pin", "1234");
  tarv_add(map.get(), "_card", "4111111111111111");
  // Allocation 1 is the text; 2 and 3 are the two masked copies.
  for (long nth = 2; nth <= 3; ++nth) {
    AllocationFailure failure(nth);
    // When a masked copy cannot be allocated, the value still comes out masked and the text keeps
    // its full shape; the clear value is never shown in its place.
    EXPECT_EQ(text_of(map.get(), "\n", true), "_pin=xxxx\n_card=4111xxxxxxxx1111");
  }
}

}  // namespace
