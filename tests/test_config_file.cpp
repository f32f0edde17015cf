// Configuration files: line format, comments, white space, overlong lines,
// and the text helpers split and trim.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "alloc_hook.h"
#include "config_file.h"
#include "tarvelon.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct MapDeleter {
  void operator()(TarvMap* map) const { tarv_destroy_map(map); }
};
using MapPtr = std::unique_ptr<TarvMap, MapDeleter>;

// A configuration file in the build tree, removed when the test ends.
class ConfigFile : public testing::Test {
 protected:
  void TearDown() override { remove(path_.c_str()); }

  MapPtr load(const std::string& content) {
    FILE* file = fopen(path_.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
    return MapPtr(tarv_load_config(path_.c_str()));
  }

  // Every pair of the map, sorted, duplicates included.
  static Pairs pairs_of(TarvMap* map) {
    Pairs pairs;
    const char* name;
    const char* value;
    for (tarv_get_first(map, &name, &value); name != nullptr; tarv_get_next(map, &name, &value)) {
      pairs.emplace_back(name, value);
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  }

  std::string path_ = std::string(TARV_TEST_BINARY_DIR) + "/config_file_" +
                      testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                      std::to_string(getpid()) + ".ini";
};

struct LineCase {
  const char* content;
  Pairs pairs;  // sorted
};

TEST_F(ConfigFile, LineFormat) {
  const LineCase cases[] = {
      {"a = b\n", {{"a", "b"}}},
      {"a=b=c\n", {{"a", "b=c"}}},
      {"=x\n", {{"", "x"}}},
      {"a=\n", {{"a", ""}}},
      {"#a=b\n   #a=b\n\t# a = b\n", {}},
      {"a#=b\n", {{"a#", "b"}}},
      {"b=1 # note\n", {{"b", "1 # note"}}},
      {"  first name  =  some value \t\n", {{"first name", "some value"}}},
      {"\n   \n\t\nno equals here\n", {}},
      {"last=line without line feed", {{"last", "line without line feed"}}},
      {"Key=1\nkey=2\n", {{"Key", "1"}, {"key", "2"}}},
      {"k=1\nk=2\n", {{"k", "1"}, {"k", "2"}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.content);
    MapPtr map = load(c.content);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(pairs_of(map.get()), c.pairs);
  }
}

TEST_F(ConfigFile, CarriageReturnsAreTrimmedAway) {
  const std::string lf = "merchantID=shop7\nkeysDirectory = /keys \n\n#c=d\nplain\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  MapPtr with_lf = load(lf);
  MapPtr with_crlf = load(crlf);
  ASSERT_NE(with_crlf, nullptr);
  EXPECT_EQ(pairs_of(with_crlf.get()), pairs_of(with_lf.get()));
  EXPECT_STREQ(tarv_get(with_crlf.get(), "keysDirectory"), "/keys");
}

TEST_F(ConfigFile, LaterLineWinsAndMapEndsInOverwriteMode) {
  MapPtr map = load("timeout=10\ntimeout=20\n");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->add_behavior, TARV_AB_OVERWRITE);
  EXPECT_STREQ(tarv_get(map.get(), "timeout"), "20");
  EXPECT_EQ(tarv_add(map.get(), "timeout", "30"), 0);
  EXPECT_EQ(tarv_add(map.get(), "enableLog", "true"), 0);
  EXPECT_EQ(pairs_of(map.get()),
            (Pairs{{"enableLog", "true"}, {"timeout", "10"}, {"timeout", "30"}}));
}

// Up to 254 characters and the line feed, as a line was always read; longer
// lines are read whole too, so no part of one is ever taken for a line.
TEST_F(ConfigFile, LinesOfAnyLengthAreReadWhole) {
  const std::string v253(253, 'v');
  const std::string evil = "proxyServer=evil.example:3128";
  const std::string cert_path = "/etc/keys/" + std::string(232, 'd') + "/";
  const std::string huge(3 << 20, 'h');
  std::string with_nul = "# old setting" + std::string(1, '\0') + std::string(250, ' ') + evil;
  const std::pair<std::string, Pairs> built[] = {
      {"k=" + std::string(252, 'v') + "\n", {{"k", std::string(252, 'v')}}},
      {"k=" + v253 + "\nnext=1\n", {{"k", v253}, {"next", "1"}}},
      // 284 bytes: the value's tail, past the 255th character, reads like a pair.
      {"sslCertFile=" + cert_path + evil + "\n", {{"sslCertFile", cert_path + evil}}},
      {"k=" + v253 + "n2=" + std::string(42, 'w') + "\n",
       {{"k", v253 + "n2=" + std::string(42, 'w')}}},
      {std::string(260, 'n') + "=" + std::string(39, 'w') + "\n",
       {{std::string(260, 'n'), std::string(39, 'w')}}},
      // A comment is a comment to the end of its line.
      {"# " + std::string(300, '-') + " old proxy login pxold / pass=OldPr0xyS3cret\nnext=1\n",
       {{"next", "1"}}},
      // A comment of 254 characters, then a pair of its own line.
      {"#" + std::string(253, '#') + "\n" + evil + "\n", {{"proxyServer", "evil.example:3128"}}},
      // A NUL byte does not end the line: what follows it on the line is no pair.
      {with_nul + "\r\nnext=1", {{"next", "1"}}},
      // Values of megabytes survive whole.
      {"big=" + huge + "\r\nlast=" + huge, {{"big", huge}, {"last", huge}}},
  };
  ASSERT_EQ(("sslCertFile=" + cert_path + evil).size(), 284u);
  for (const auto& [content, pairs] : built) {
    SCOPED_TRACE(content.substr(0, 40) + "... (" + std::to_string(content.size()) + " bytes)");
    MapPtr map = load(content);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(pairs_of(map.get()) == pairs);
  }
}

TEST_F(ConfigFile, EmptyFileGivesEmptyMapMissingFileGivesNull) {
  MapPtr empty = load("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(tarv_get_count(empty.get()), 0);
  EXPECT_EQ(tarv_load_config((path_ + ".missing").c_str()), nullptr);
  EXPECT_EQ(tarv_load_config(nullptr), nullptr);
}

// A path that names no regular file reads like a missing file.
TEST(ConfigFilePath, WhatIsNotARegularFileGivesNull) {
  for (const char* path : {TARV_TEST_BINARY_DIR, "/dev/null", "/"}) {
    SCOPED_TRACE(path);
    TarvMap* map = tarv_load_config(path);
    EXPECT_EQ(map, nullptr);
    tarv_destroy_map(map);
  }
}

TEST_F(ConfigFile, OutOfMemory) {
  {
    // The room for a line longer than 255 characters: that line is skipped
    // whole, and the lines after it are read.
    tarv_fail_nth_allocation(2);
    MapPtr map = load("long=" + std::string(300, 'v') + "proxyServer=evil\nb=2\n");
    tarv_fail_nth_allocation(0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(pairs_of(map.get()), (Pairs{{"b", "2"}}));
  }
  {
    tarv_fail_nth_allocation(1);  // the map itself: the file is closed, no map
    EXPECT_EQ(load("a=1\n"), nullptr);
    tarv_fail_nth_allocation(0);
  }
  tarv_fail_nth_allocation(2);  // the first pair's name copy: that pair is missing
  MapPtr map = load("a=1\nb=2\n");
  tarv_fail_nth_allocation(0);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(pairs_of(map.get()), (Pairs{{"b", "2"}}));
}

TEST(ConfigText, Split) {
  char text[] = "a=b=c";
  char* name;
  char* value;
  split(text, &name, &value);
  EXPECT_STREQ(name, "a");
  EXPECT_STREQ(value, "b=c");
  EXPECT_EQ(name, text);

  char plain[] = "no equals";
  name = value = plain;
  split(plain, &name, &value);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(value, nullptr);
  EXPECT_STREQ(plain, "no equals");

  name = value = plain;
  split(nullptr, &name, &value);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(value, nullptr);
}

TEST(ConfigText, Trim) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a b \t\r\n", "a b"}, {"\v\fx", "x"}, {"x", "x"}, {" \t\r\n ", ""}, {"", ""},
  };
  for (const auto& c : cases) {
    std::string buffer = c.first;
    char* text = &buffer[0];
    trim(&text);
    EXPECT_STREQ(text, c.second) << '"' << c.first << '"';
  }
}

}  // namespace
