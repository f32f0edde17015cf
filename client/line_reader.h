// Reading a text file line by line, each line whole whatever its length.
#ifndef TARV_LINE_READER_H
#define TARV_LINE_READER_H

#include <cstddef>
#include <cstdio>

// Reads lines through their line feed (the last one to the end of the file).
// The file is read in chunks searched for line feeds, and the line's buffer
// doubles as a line outgrows it, so reading takes time linear in the size of
// the file. A line of up to 255 characters with its line feed needs no
// allocation.
class LineReader {
 public:
  enum Result { LINE, SKIPPED, END };

  explicit LineReader(FILE* file) : file_(file) {}
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // LINE: the next line, line feed included, is in line(), NUL-terminated (a
  // NUL byte read from the file ends its text early, never the line).
  // SKIPPED: the line was read past, but memory ran out to hold it. END: the
  // end of the file, or a read error, before a whole line (a line cut by a
  // read error is dropped).
  Result next();

  char* line() { return line_; }

 private:
  static constexpr size_t SMALL_LINE_SIZE = 256;  // 255 characters and the terminator
  static constexpr size_t CHUNK_SIZE = 4096;

  bool refill();
  bool append(const char* text, size_t size);
  bool grow(size_t needed);

  FILE* file_;
  char chunk_[CHUNK_SIZE];
  size_t chunk_start_ = 0;
  size_t chunk_end_ = 0;
  char small_[SMALL_LINE_SIZE];
  char* line_ = small_;
  size_t capacity_ = SMALL_LINE_SIZE;
  size_t length_ = 0;
};

#endif
