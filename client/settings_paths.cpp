// The small text functions behind the settings: joining a directory and a file
// name, reading a flag and reading a number the way the C library does.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "settings.h"

namespace {

constexpr char DIR_SEPARATOR = '/';
constexpr size_t kMaximumPathLength = 256;

}  // namespace

// An empty directory has no last character, so it is not one that ends in the
// separator: the file name is placed under "/" (the same place the default
// log directory names), and nothing before the text is ever read.
int tarv_combine_path(char* destination, const char* directory, const char* file) {
  const size_t directory_length = strlen(directory);
  const bool needs_separator =
      directory_length == 0 || directory[directory_length - 1] != DIR_SEPARATOR;
  const size_t file_length = strlen(file);
  const size_t total = directory_length + (needs_separator ? 1 : 0) + file_length;
  if (total > kMaximumPathLength) return -1;

  char* end = destination;
  memcpy(end, directory, directory_length);
  end += directory_length;
  if (needs_separator) *end++ = DIR_SEPARATOR;
  memcpy(end, file, file_length);
  end[file_length] = '\0';
  return 0;
}

bool tarv_flag_value(const char* text) { return strcmp(text, "true") == 0 || strcmp(text, "1") == 0; }

// strtol reads exactly what atoi reads (leading white space, a sign, decimal
// digits up to the first other character, 0 without digits) but has a defined
// result out of range; values beyond an int are held at the nearest limit.
int tarv_setting_number(const char* text) {
  const long value = strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
