// Small file helpers of the simulator.
#ifndef GATEWAY_SIMULATOR_FILES_H
#define GATEWAY_SIMULATOR_FILES_H

#include <string>

namespace simulator {

// Writes `content` to `path` through a temporary file and a rename, so that a
// reader polling for the file never sees it half written; false on failure.
bool write_file_atomically(const std::string& path, const std::string& content);

// The whole file; false when it cannot be read.
bool read_file(const std::string& path, std::string* content);

}  // namespace simulator

#endif
