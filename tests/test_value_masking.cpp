// The value-masking rule at its length boundaries, track data, and the
// masked copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "alloc_hook.h"
#include "map_internal.h"
#include "masking.h"

namespace {

struct MaskCase {
  const char* name;
  const char* value;
  const char* masked;
};

TEST(ValueMasking, LengthBoundariesAndTrackData) {
  const MaskCase cases[] = {
      {"cardNumber", "", ""},
      {"cardNumber", "7", "x"},
      {"cardNumber", "123456789", "xxxxxxxxx"},
      {"cardNumber", "1234567890", "12xxxxxx90"},
      {"cardNumber", "123456789012345", "12xxxxxxxxxxx45"},
      {"cardNumber", "1234567890123456", "1234xxxxxxxx3456"},
      {"cardNumber", "12345678901234567890", "1234xxxxxxxxxxxx7890"},
      {"trackData", "12345678901234567890", "xxxxxxxxxxxxxxxxxxxx"},
      {"card_trackData2", "1234567890", "xxxxxxxxxx"},
      {"TrackData", "1234567890", "12xxxxxx90"},  // the check is case-sensitive
      {"trackdata", "1234567890123456", "1234xxxxxxxx3456"},
      // Bytes, not characters: the two bytes of U+00E9 become two x, and a
      // character at the edge of the kept part is cut.
      {"name", "caf\xc3\xa9""es", "xxxxxxx"},
      {"name", "1\xc3\xa9""3456789", "1\xc3xxxxxx89"},
  };
  for (const MaskCase& c : cases) {
    std::string value = c.value;
    tarv_mask_in_place(c.name, &value[0]);
    EXPECT_EQ(value, c.masked) << c.name << " '" << c.value << "'";
    char* copy = mask(c.name, c.value);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, c.masked);
    free(copy);
  }
}

TEST(ValueMasking, NullAndEmptyValuesAreLeftAlone) {
  tarv_mask_in_place("trackData", nullptr);
  tarv_mask_in_place(nullptr, nullptr);
  char empty[] = "";
  tarv_mask_in_place(nullptr, empty);  // the name is not examined
  EXPECT_STREQ(empty, "");
}

TEST(ValueMasking, MissingNameMasksTheWholeValue) {
  char value[] = "12345678901234567890";
  tarv_mask_in_place(nullptr, value);
  EXPECT_STREQ(value, "xxxxxxxxxxxxxxxxxxxx");
}

TEST(ValueMasking, MaskLeavesTheOriginalAndReportsOutOfMemory) {
  const char original[] = "1234567890123456";
  char* copy = mask("cardNumber", original);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(original, "1234567890123456");
  free(copy);
  tarv_fail_nth_allocation(1);
  EXPECT_EQ(mask("cardNumber", original), nullptr);
  tarv_fail_nth_allocation(0);
}

TEST(ValueMasking, MapTextMasksBytesOfMultiByteCharacters) {
  TarvMap* map = tarv_create_map();
  ASSERT_NE(map, nullptr);
  tarv_add(map, "_city", "caf\xc3\xa9""es");  // six characters, seven bytes
  char* text = tarv_internal_create_map_string(map, "\n", true, SafeFields::REQUEST);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "_city=xxxxxxx");
  free(text);
  tarv_destroy_map(map);
}

}  // namespace
