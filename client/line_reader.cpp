#include "line_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "alloc_hook.h"

LineReader::~LineReader() {
  if (line_ != small_) free(line_);
}

LineReader::Result LineReader::next() {
  length_ = 0;
  bool fits = true;
  bool read_any = false;
  while (chunk_start_ < chunk_end_ || refill()) {
    read_any = true;
    const char* from = chunk_ + chunk_start_;
    const size_t available = chunk_end_ - chunk_start_;
    const char* line_feed = static_cast<const char*>(memchr(from, '\n', available));
    const size_t taken =
        line_feed != nullptr ? static_cast<size_t>(line_feed - from) + 1 : available;
    // Past a line that cannot be held, the rest of it is still read, so
    // that none of it is taken for the next line.
    if (fits) fits = append(from, taken);
    chunk_start_ += taken;
    if (line_feed != nullptr) break;
  }
  if (!read_any || ferror(file_)) return END;
  line_[length_] = '\0';
  return fits ? LINE : SKIPPED;
}

// False at the end of the file or at a read error.
bool LineReader::refill() {
  chunk_start_ = 0;
  chunk_end_ = fread(chunk_, 1, sizeof chunk_, file_);
  return chunk_end_ > 0;
}

// Appends text to the line, keeping room for the terminator; false when the
// buffer cannot grow.
bool LineReader::append(const char* text, size_t size) {
  if (size >= capacity_ - length_ && !grow(length_ + size + 1)) return false;
  memcpy(line_ + length_, text, size);
  length_ += size;
  return true;
}

// Doubles the buffer until it holds `needed` bytes.
bool LineReader::grow(size_t needed) {
  size_t capacity = capacity_;
  while (capacity < needed) {
    if (capacity > SIZE_MAX / 2) return false;
    capacity *= 2;
  }
  char* larger = static_cast<char*>(tarv_malloc(capacity));
  if (larger == nullptr) return false;
  memcpy(larger, line_, length_);
  if (line_ != small_) free(line_);
  line_ = larger;
  capacity_ = capacity;
  return true;
}
