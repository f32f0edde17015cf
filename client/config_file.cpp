// tarv_load_config: a file of name=value lines into a new map.
#include "config_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "line_reader.h"
#include "regular_file.h"
#include "tarvelon.h"

namespace {

const char EQUALS = '=';
const char INI_COMMENT_CHAR = '#';

bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Adds the pair of one line, if it holds one that is not a comment.
void add_line(TarvMap* map, char* line) {
  char* name;
  char* value;
  split(line, &name, &value);
  if (value == nullptr) return;
  trim(&name);
  if (name[0] == INI_COMMENT_CHAR) return;
  trim(&value);
  // A pair that cannot be stored for want of memory is skipped; the rest of
  // the file is still read.
  tarv_add(map, name, value);
}

}  // namespace

void split(char* text, char** name, char** value) {
  char* equals = text != nullptr ? strchr(text, EQUALS) : nullptr;
  if (equals == nullptr) {
    *name = nullptr;
    *value = nullptr;
    return;
  }
  *equals = '\0';
  *name = text;
  *value = equals + 1;
}

void trim(char** text) {
  char* start = *text;
  while (is_space(*start)) ++start;
  for (char* end = start + strlen(start); end > start && is_space(end[-1]); --end) end[-1] = '\0';
  *text = start;
}

namespace {

// The file opened for reading when it is a regular file; NULL otherwise, as
// for a missing one.
FILE* open_regular_file(const char* filename) {
  int fd = tarv_open_regular_file(filename, O_RDONLY);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace

extern "C" TarvMap* tarv_load_config(const char* filename) {
  if (filename == nullptr) return nullptr;
  FILE* file = open_regular_file(filename);
  if (file == nullptr) return nullptr;
  TarvMap* map = tarv_create_map();
  if (map == nullptr) {
    fclose(file);
    return nullptr;
  }
  // Every line is read whole, so no part of a long line is ever taken for a
  // line of its own. The end of the file and a read error both end the
  // reading. A line that memory cannot hold is skipped whole, as a pair that
  // cannot be stored is.
  LineReader reader(file);
  for (LineReader::Result result; (result = reader.next()) != LineReader::END;)
    if (result == LineReader::LINE) add_line(map, reader.line());
  tarv_set_add_behavior(map, TARV_AB_OVERWRITE);
  fclose(file);
  return map;
}
