/*
 * Writes a file whole through a temporary file that is then renamed over the target, and reads a
 * whole file into a string.
 */
#include "files.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace simulator {

bool write_file_atomically(const std::string& path, const std::string& content) {
  // The process id in the temporary name keeps two simulator processes that write the same path
  // from sharing one temporary file.
  std::string temporary = path + ".partial." + std::to_string(getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  ok = std::fclose(file) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  // Any failure removes the temporary file, so the target keeps its earlier content or stays
  // absent.
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

bool read_file(const std::string& path, std::string* content) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  *content = text.str();
  return true;
}

}  // namespace simulator
