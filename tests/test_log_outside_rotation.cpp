// The log when an outside rotation (logrotate) moves or empties the file at
// the worst moment for the library: between its measuring and its own
// archive rename, and between its emptied-file check and an entry's write.
//
// This program replaces renameat2(), write() and writev() for the library's objects
// linked into it; an armed call first does what logrotate would do at that
// moment, then the call itself. An armed write can also be cut short, as a
// full disk cuts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log.h"
#include "startup.h"
#include "transaction.h"

namespace fs = std::filesystem;

namespace {

// Armed: the next rename of this path first moves the file to gMovedTo.
std::string gRenameAwayFrom;
std::string gMovedTo;
// Armed: the next write first empties the file it goes to.
bool gTruncateBeforeWrite = false;
// Armed (non-zero): the next write writes this many bytes of its last part
// and reports that short count.
size_t gCutShortAfter = 0;
int gWrites = 0;

}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
  if (!gRenameAwayFrom.empty() && gRenameAwayFrom == from) {
    gRenameAwayFrom.clear();
    syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, gMovedTo.c_str(), 0);
  }
  return static_cast<int>(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

namespace {

// What an armed write does before (or instead of) the write itself; -2 when
// the write is to go ahead as asked.
ssize_t armed_write(int fd, const void* last_part, size_t last_length) {
  ++gWrites;
  if (gTruncateBeforeWrite) {
    gTruncateBeforeWrite = false;
    if (ftruncate(fd, 0) != 0) return -1;
  }
  if (gCutShortAfter == 0) return -2;
  // Only the first bytes, as a full disk allows them.
  const size_t room = std::min(gCutShortAfter, last_length);
  gCutShortAfter = 0;
  return syscall(SYS_write, fd, last_part, room);
}

}  // namespace

extern "C" ssize_t writev(int fd, const struct iovec* parts, int count) {
  const ssize_t armed = armed_write(fd, parts[count - 1].iov_base, parts[count - 1].iov_len);
  return armed != -2 ? armed : syscall(SYS_writev, fd, parts, count);
}

extern "C" ssize_t write(int fd, const void* data, size_t length) {
  const ssize_t armed = armed_write(fd, data, length);
  return armed != -2 ? armed : syscall(SYS_write, fd, data, length);
}

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The type of an entry's head line: the ten characters before " > ".
std::string type_of(const std::string& line) {
  const size_t arrow = line.find(" > ");
  return arrow == std::string::npos || arrow < 10 ? "" : line.substr(arrow - 10, 10);
}

class LogOutsideRotation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gTarvLogMutex, nullptr);
    char pattern[] = "/tmp/tarv-log-rotation-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    log_ = dir_ / "tarv.log";
    memset(&transaction_, 0, sizeof transaction_);
    snprintf(transaction_.settings.log_file_path, sizeof transaction_.settings.log_file_path, "%s",
             log_.c_str());
    transaction_.log_ready = true;
  }

  void TearDown() override {
    gRenameAwayFrom.clear();
    gTruncateBeforeWrite = false;
    gCutShortAfter = 0;
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  fs::path log_;
  TarvTransaction transaction_;
};

// logrotate's rename falls after the preparation measured the full file and
// before it archives it: the file is gone from its name, so there is nothing
// to archive; the transaction begins the new file and goes on.
TEST_F(LogOutsideRotation, FileRenamedAwayBeforeItsArchivingBeginsANewFile) {
  std::ofstream(log_) << "earlier entry\n";
  transaction_.settings.log_maximum_size = 0;
  gRenameAwayFrom = log_.string();
  gMovedTo = (dir_ / "tarv.log.1").string();

  ASSERT_EQ(tarv_prepare_log(&transaction_), ERR_OK);
  EXPECT_TRUE(gRenameAwayFrom.empty()) << "the archive rename was never tried";
  tarv_log(&transaction_, TARV_LT_TRANSTATUS, "TARV_S_OK");

  EXPECT_EQ(files(), (std::vector<std::string>{"tarv.log", "tarv.log.1"}));
  EXPECT_EQ(read_file(dir_ / "tarv.log.1"), "earlier entry\n");
  const std::vector<std::string> lines = lines_of(read_file(log_));
  ASSERT_EQ(lines.size(), 2u) << read_file(log_);
  EXPECT_EQ(type_of(lines[0]), TARV_LT_FILESTART);
  EXPECT_EQ(type_of(lines[1]), TARV_LT_TRANSTATUS);
}

// copytruncate empties the file after an entry found it holding entries and
// before the entry is written: the file still begins with its file start.
TEST_F(LogOutsideRotation, FileEmptiedJustBeforeAnEntryStillBeginsWithFileStart) {
  std::ofstream(log_) << "earlier entry\n";
  gTruncateBeforeWrite = true;
  tarv_log(&transaction_, TARV_LT_ERROR, "28 : Operation timed out");
  EXPECT_FALSE(gTruncateBeforeWrite) << "no entry was written";

  const std::vector<std::string> lines = lines_of(read_file(log_));
  ASSERT_EQ(lines.size(), 2u) << read_file(log_);
  EXPECT_EQ(type_of(lines[0]), TARV_LT_FILESTART);
  EXPECT_EQ(type_of(lines[1]), TARV_LT_ERROR);
  EXPECT_NE(lines[1].find("> 28 : Operation timed out"), std::string::npos);
}

// A write cut short (a full disk) is cut back and never continued: at a
// file-size limit the next write would raise SIGXFSZ. The entry is lost
// whole, and the next one follows the earlier entries directly.
TEST_F(LogOutsideRotation, WriteCutShortIsCutBackWithoutASecondWrite) {
  tarv_log(&transaction_, TARV_LT_REQUEST, "amount=1.00");
  const std::string before = read_file(log_);
  gCutShortAfter = 20;
  gWrites = 0;
  tarv_log(&transaction_, TARV_LT_ERROR, "28 : Operation timed out");
  EXPECT_EQ(gWrites, 1);
  EXPECT_EQ(read_file(log_), before);

  tarv_log(&transaction_, TARV_LT_TRANSTATUS, "TARV_S_OK");
  const std::vector<std::string> lines = lines_of(read_file(log_));
  ASSERT_EQ(lines.size(), 3u) << read_file(log_);
  EXPECT_EQ(type_of(lines[1]), TARV_LT_REQUEST);
  EXPECT_EQ(type_of(lines[2]), TARV_LT_TRANSTATUS);
}

}  // namespace
