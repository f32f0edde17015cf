// The transaction log file: entry layout, map entries and their masking,
// preparation with archiving at the size limit, and concurrent writers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alloc_hook.h"
#include "log.h"
#include "startup.h"
#include "tarvelon.h"
#include "transaction.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t MiB = 1048576;
const std::string kRule(79, '=');
const char kStampPattern[] = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first bytes of a file, so that big sparse logs are never read whole.
std::string read_prefix(const fs::path& path, size_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string text(size, '\0');
  in.read(&text[0], static_cast<std::streamsize>(size));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

// The local time as the entries print it, read independently of the log.
std::string local_stamp() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string archive_stamp() {
  char stamp[16];
  get_formatted_time(ARCHIVE_TIMESTAMP, stamp, sizeof stamp);
  return stamp;
}

// The type and data of an entry's head line; false when the line is no head.
// Parsed by hand: the data can be far too long for std::regex.
bool parse_head(const std::string& line, std::string* type, std::string* data) {
  static const std::regex stamp(kStampPattern);
  if (line.size() < 19 || !std::regex_match(line.substr(0, 19), stamp)) return false;
  size_t at = 19;
  if (at >= line.size() || line[at++] != ' ') return false;
  size_t column = at;
  while (at < line.size() && line[at] == ' ') ++at;
  size_t digits = at;
  while (at < line.size() && isdigit(static_cast<unsigned char>(line[at]))) ++at;
  if (at == digits || at - column < 4 || line.compare(at, 1, " ") != 0) return false;
  ++at;
  if (line.size() < at + 13 || line.compare(at + 10, 3, " > ") != 0) return false;
  *type = line.substr(at, 10);
  *data = line.substr(at + 13);
  return true;
}

// The thread column of entries written by the calling thread.
std::string thread_column() {
  char column[32];
  snprintf(column, sizeof column, "%4lu", tarv_get_thread_id());
  return column;
}

// The head of an entry from its time stamp to " > ".
std::string head(const std::string& stamp, const char* type) {
  return stamp + " " + thread_column() + " " + type + " > ";
}

TarvMap* make_map(const std::vector<std::pair<const char*, const char*>>& pairs) {
  TarvMap* map = tarv_create_map();
  for (const auto& [name, value] : pairs) tarv_add(map, name, value);
  return map;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library's load-time start-up makes the log mutex.
    ASSERT_NE(gTarvLogMutex, nullptr);
    char pattern[] = "/tmp/tarv-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    log_path = dir / "tarv.log";
    transaction = make_transaction(log_path, 10);
    empty_log();
  }

  void empty_log() const { write_file(log_path, ""); }

  // What the entries written since empty_log() hold after the file start
  // that the first of them wrote.
  std::string entries_text() const {
    std::string text = read_file(log_path);
    const size_t first_line = text.find('\n') + 1;
    std::string type, data;
    EXPECT_TRUE(parse_head(text.substr(0, first_line - 1), &type, &data) &&
                type == TARV_LT_FILESTART && data == "TARVELON LOG FILE")
        << text;
    return text.substr(first_line);
  }

  void TearDown() override {
    tarv_destroy_map(config);
    tarv_destroy_map(request);
    tarv_destroy_map(reply);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

 public:
  static TarvTransaction make_transaction(const fs::path& path, int maximum_size) {
    TarvTransaction made;
    memset(&made, 0, sizeof made);
    snprintf(made.settings.log_file_path, sizeof made.settings.log_file_path, "%s", path.c_str());
    made.settings.log_maximum_size = maximum_size;
    made.log_ready = true;
    return made;
  }

 protected:
  // The archives, then the log.
  std::vector<fs::path> log_files() const {
    std::vector<fs::path> files = archives();
    files.push_back(log_path);
    return files;
  }

  // Every file of the directory but the log, by name.
  std::vector<fs::path> archives() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path() != log_path) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
  }

  // The one-line data of the one entry that the log holds, after checking
  // the entry's head: time stamp within the call, thread column and type.
  std::string single_entry_data(const char* type, const std::string& before) {
    std::string text = entries_text();
    std::string after = local_stamp();
    std::string stamp = text.substr(0, 19);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(kStampPattern))) << text;
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    std::string expected_head = head(stamp, type);
    EXPECT_EQ(text.compare(0, expected_head.size(), expected_head), 0) << text;
    return text.substr(std::min(expected_head.size(), text.size()));
  }

  fs::path dir;
  fs::path log_path;
  TarvTransaction transaction;
  TarvMap* config = nullptr;
  TarvMap* request = nullptr;
  TarvMap* reply = nullptr;
};

// Layout of one entry: stamp, blank, thread id in at least four columns,
// blank, the ten-character type, " > ", then the data on the same line, or
// on the next line when it holds a line feed anywhere; a line feed ends it.
TEST_F(LogTest, EntryLayoutFollowsTheData) {
  struct Case {
    const char* type;
    const char* data;
    std::string written;  // everything after " > "
  } cases[] = {
      {TARV_LT_ERROR, "Failed to sign the document (0xD06).", "Failed to sign the document (0xD06).\n"},
      {TARV_LT_TRANSTATUS, "TARV_S_OK", "TARV_S_OK\n"},
      {TARV_LT_REPLY, "a=1\nb=2", "\na=1\nb=2\n"},
      {TARV_LT_CURLHDRIN, "HTTP/1.1 200 OK\r\n", "\nHTTP/1.1 200 OK\r\n\n"},
      {TARV_LT_CURLOTHER, "\n", "\n\n\n"},
      {TARV_LT_FAULT, nullptr, "(null)\n"},
      {TARV_LT_CURLTEXT, "", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    empty_log();
    std::string before = local_stamp();
    tarv_log(&transaction, c.type, c.data);
    EXPECT_EQ(single_entry_data(c.type, before), c.written);
  }
}

TEST_F(LogTest, TransactionStartWritesRuleStartAndOneLineConfiguration) {
  config = make_map({{"merchantID", "shop42"},
                     {"password", "s3cret!!"},
                     {"shop42.proxyPassword", "proxy-secret"},
                     {"shop42.password", "per-merchant"},
                     {"keysDirectory", "/etc/keys"}});
  transaction.config = config;
  tarv_log_transaction_start(&transaction);

  std::vector<std::string> lines = split(entries_text(), "\n");
  ASSERT_EQ(lines.size(), 5u) << read_file(log_path);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], kRule);
  std::string start_stamp = lines[2].substr(0, 19);
  EXPECT_EQ(lines[2], head(start_stamp, TARV_LT_TRANSTART));
  std::string config_head = head(lines[3].substr(0, 19), TARV_LT_CONFIG);
  ASSERT_EQ(lines[3].compare(0, config_head.size(), config_head), 0) << lines[3];
  EXPECT_EQ(lines[4], "");

  // The pairs in the map's own text order, passwords as runs of x of their
  // own length, everything else in the clear.
  std::vector<std::string> pairs = split(lines[3].substr(config_head.size()), ", ");
  std::vector<std::string> expected;
  char* plain_text = tarv_create_map_string(config);
  ASSERT_NE(plain_text, nullptr);
  std::vector<std::string> plain_lines = split(plain_text, "\n");
  tarv_destroy_map_string(plain_text);
  for (const std::string& line : plain_lines) {
    std::string name = line.substr(0, line.find('='));
    const char* value = tarv_get(config, name.c_str());
    bool secret = name == "password" || name.find("assword") != std::string::npos;
    expected.push_back(name + "=" + (secret ? std::string(strlen(value), 'x') : value));
  }
  EXPECT_EQ(pairs, expected);
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), "merchantID=shop42"), pairs.end());
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), "shop42.proxyPassword=xxxxxxxxxxxx"), pairs.end());
}

// A name that holds "password" or "passwd" in any case, with a merchant's
// prefix or without, is a password's: its value is written as x alone. The
// other settings are written as set; any other name is a field that a caller
// put there and is masked as a request field.
TEST_F(LogTest, ConfigurationMasksPasswordsWholeAndOtherNamesAsRequestFields) {
  struct Case {
    const char* name;
    const char* value;
    const char* logged;
  } cases[] = {
      {"password", "value-123", "xxxxxxxxx"},
      {"proxyPassword", "value-123", "xxxxxxxxx"},
      {"m1.password", "value-123", "xxxxxxxxx"},
      {"any.merchant.id.proxyPassword", "value-123", "xxxxxxxxx"},
      {"Password", "value-12345678901", "xxxxxxxxxxxxxxxxx"},
      {"PASSWORD", "value-12345678901", "xxxxxxxxxxxxxxxxx"},
      {"password ", "value-12345678901", "xxxxxxxxxxxxxxxxx"},
      {"keyPassword", "value-12345678901", "xxxxxxxxxxxxxxxxx"},
      {"proxy_password", "value-12345678901", "xxxxxxxxxxxxxxxxx"},
      {"m1.keyPasswd", "value-12345678901", "xxxxxxxxxxxxxxxxx"},
      {"passwordHint", "value-12345678901", "xxxxxxxxxxxxxxxxx"},
      {"proxyUsername", "value-12345678901", "value-12345678901"},
      {"m1.keyFilename", "value-12345678901", "value-12345678901"},
      {"tarvInternalLogSignedMessages", "true", "true"},
      {"card_accountNumber", "4111111111111111", "4111xxxxxxxx1111"},
      {"m1.card_cvNumber", "737", "xxx"},
      {"merchantReferenceCode", "order-77", "order-77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    empty_log();
    tarv_destroy_map(config);
    config = make_map({{c.name, c.value}});
    transaction.config = config;
    tarv_log_map(&transaction, TARV_LT_CONFIG);
    std::string data = single_entry_data(TARV_LT_CONFIG, "");
    EXPECT_EQ(data, std::string(c.name) + "=" + c.logged + "\n");
  }
}

// Credentials written into a URL-valued setting are masked where they stand;
// the rest of the URL, and every other setting, stays readable.
TEST_F(LogTest, ConfigurationMasksCredentialsInUrls) {
  struct Case {
    const char* name;
    const char* value;
    const char* logged;
  } cases[] = {
      {"proxyServer", "http://user:pass@proxy:3128", "http://xxxxxxxxx@proxy:3128"},
      {"proxyServer", "user:pass@proxy:3128", "xxxxxxxxx@proxy:3128"},
      {"shop42.proxyServer", "socks5://a@b:c@proxy", "socks5://xxxxx@proxy"},
      // The user information runs to the last "@": a password may hold "/",
      // "?" or "#" unencoded, and hiding a path that holds "@" hides no secret.
      {"serverURL", "https://merchant:secret@gw.example:8443/p@th?q=@",
       "https://xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx@"},
      {"proxyServer", "user:pa#ss@proxy:3128", "xxxxxxxxxx@proxy:3128"},
      {"proxyServer", "http://user:p/ss?w@rd@proxy:3128", "http://xxxxxxxxxxxxxx@proxy:3128"},
      {"proxyServer", "http://proxy:3128/", "http://proxy:3128/"},
      // A scheme is a letter, then letters, digits, "+", "-" or ".": what
      // else stands before "://" is user information.
      {"proxyServer", "pxuser77:Px://S3cret@127.0.0.1:9", "xxxxxxxxxxxxxxxxxxxx@127.0.0.1:9"},
      {"serverURL", "1https://u:p@gw:1/", "xxxxxxxxxxxx@gw:1/"},
      {"keysDirectory", "/keys/user:pass@host", "/keys/user:pass@host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    empty_log();
    tarv_destroy_map(config);
    config = make_map({{c.name, c.value}});
    transaction.config = config;
    tarv_log_map(&transaction, TARV_LT_CONFIG);
    EXPECT_EQ(single_entry_data(TARV_LT_CONFIG, ""), std::string(c.name) + "=" + c.logged + "\n");
    EXPECT_STREQ(tarv_get(config, c.name), c.value);  // the setting itself is unchanged
  }
}

TEST_F(LogTest, RequestAndReplyEntriesAreMaskedOnePairPerLine) {
  const char* card = "4111111111111111";
  request = make_map({{"cardAccountNumber", card}, {"holderSurname", "Fairweather"}});
  reply = make_map({{"approvalCardNumber", card}, {"holderSurname", "Fairweather"}});
  transaction.request = request;
  transaction.reply = &reply;

  tarv_log_map(&transaction, TARV_LT_REQUEST);
  tarv_log_map(&transaction, TARV_LT_REPLY);

  std::string text = entries_text();
  EXPECT_EQ(text.find(card), std::string::npos) << text;
  EXPECT_EQ(text.find("Fairweather"), std::string::npos) << text;
  std::vector<std::string> lines = split(text, "\n");
  ASSERT_EQ(lines.size(), 7u) << text;
  for (int at : {0, 3}) EXPECT_EQ(lines[at].substr(lines[at].size() - 3), " > ") << lines[at];
  EXPECT_NE(lines[0].find(TARV_LT_REQUEST), std::string::npos);
  EXPECT_NE(lines[3].find(TARV_LT_REPLY), std::string::npos);
  std::set<std::string> request_lines{lines[1], lines[2]};
  EXPECT_EQ(request_lines, (std::set<std::string>{"cardAccountNumber=4111xxxxxxxx1111",
                                                  "holderSurname=Faxxxxxxxer"}));
  EXPECT_EQ(lines[6], "");
}

// A password a caller puts into its request, or the gateway echoes, is
// masked whole, not by the value rule.
TEST_F(LogTest, RequestAndReplyEntriesMaskPasswordsWhole) {
  request = make_map({{"password", "abcdefghijklmnopqrst"}});
  reply = make_map({{"merchant_proxyPASSWD", "abcdefghijklmnopqrst"}});
  transaction.request = request;
  transaction.reply = &reply;
  tarv_log_map(&transaction, TARV_LT_REQUEST);
  EXPECT_EQ(single_entry_data(TARV_LT_REQUEST, ""), "password=" + std::string(20, 'x') + "\n");
  empty_log();
  tarv_log_map(&transaction, TARV_LT_REPLY);
  EXPECT_EQ(single_entry_data(TARV_LT_REPLY, ""),
            "merchant_proxyPASSWD=" + std::string(20, 'x') + "\n");
}

// A request map that is the configuration map itself keeps the
// configuration's separator and never shows its password; its request
// fields are masked in the CONFIG entry as in the REQUEST entry.
TEST_F(LogTest, ConfigurationUsedAsRequestKeepsItsSeparatorAndMasksPasswords) {
  config = make_map({{"password", "abcdefghijklmnopqrst"}});
  transaction.config = config;
  transaction.request = config;
  tarv_log_map(&transaction, TARV_LT_REQUEST);
  EXPECT_EQ(single_entry_data(TARV_LT_REQUEST, ""), "password=" + std::string(20, 'x') + "\n");

  tarv_add(config, "card_accountNumber", "4111111111111111");
  for (const char* type : {TARV_LT_CONFIG, TARV_LT_REQUEST}) {
    SCOPED_TRACE(type);
    empty_log();
    tarv_log_map(&transaction, type);
    std::string data = single_entry_data(type, "");
    EXPECT_EQ(data.find("4111111111111111"), std::string::npos) << data;
    EXPECT_NE(data.find("card_accountNumber=4111xxxxxxxx1111"), std::string::npos) << data;
  }
}

TEST_F(LogTest, MissingMapIsWrittenAsNull) {
  tarv_log_map(&transaction, TARV_LT_REPLY);  // no reply place at all
  EXPECT_EQ(single_entry_data(TARV_LT_REPLY, ""), "(null)\n");
  empty_log();
  TarvMap* no_reply = nullptr;
  transaction.reply = &no_reply;
  tarv_log_map(&transaction, TARV_LT_REPLY);
  EXPECT_EQ(single_entry_data(TARV_LT_REPLY, ""), "(null)\n");
}

// Whichever allocation fails, the entry is "(null)" or the whole masked
// text: never a clear secret, never a leak.
TEST_F(LogTest, MapTextThatCannotBeBuiltIsWrittenAsNull) {
  config = make_map({{"merchantID", "shop42"}, {"password", "s3cret!!"}});
  request = make_map({{"cardAccountNumber", "4111111111111111"}, {"holderSurname", "Fairweather"}});
  transaction.config = config;
  transaction.request = request;
  for (const char* type : {TARV_LT_CONFIG, TARV_LT_REQUEST}) {
    SCOPED_TRACE(type);
    empty_log();
    tarv_log_map(&transaction, type);
    const std::string whole = single_entry_data(type, "");
    bool failed_once = false;
    for (long n = 1; n < 20; ++n) {
      empty_log();
      tarv_fail_nth_allocation(n);
      tarv_log_map(&transaction, type);
      tarv_fail_nth_allocation(0);
      std::string data = single_entry_data(type, "");
      EXPECT_TRUE(data == "(null)\n" || data == whole) << n << ": " << data;
      failed_once = failed_once || data == "(null)\n";
    }
    EXPECT_TRUE(failed_once);
    EXPECT_EQ(whole.find("s3cret"), std::string::npos);
    EXPECT_EQ(whole.find("4111111111111111"), std::string::npos);
  }
}

TEST_F(LogTest, ErrorTexts) {
  EXPECT_STREQ(tarv_get_log_error(ERR_OK), "No log error.");
  EXPECT_STREQ(tarv_get_log_error(ERR_FOPEN), "Failed to open log file during preparation.");
  EXPECT_STREQ(tarv_get_log_error(ERR_FSEEK), "Failed to seek to end of log file during preparation.");
  EXPECT_STREQ(tarv_get_log_error(ERR_RENAME), "Failed to archive log file.");
  EXPECT_STREQ(tarv_get_log_error(static_cast<TarvLogError>(4)), "Unknown log error code.");
  EXPECT_STREQ(tarv_get_log_error(static_cast<TarvLogError>(-1)), "Unknown log error code.");
}

// A path that cannot be opened fails the preparation; an entry whose file
// cannot be opened later is lost without harm.
TEST_F(LogTest, UnopenablePathFailsPreparation) {
  write_file(dir / "plain-file", "x");
  fs::create_directory(dir / "a-directory");
  for (const fs::path& path :
       {dir / "missing" / "tarv.log", dir / "plain-file" / "tarv.log", dir / "a-directory"}) {
    SCOPED_TRACE(path);
    TarvTransaction unopenable = make_transaction(path, 10);
    TarvLogError result = tarv_prepare_log(&unopenable);
    EXPECT_EQ(result, ERR_FOPEN);
    EXPECT_STREQ(tarv_get_log_error(result), "Failed to open log file during preparation.");
    tarv_log(&unopenable, TARV_LT_ERROR, "lost");
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Runs `call` on another thread and tells whether it returned within a few
// seconds. One that is stuck opening the FIFO is released by giving the FIFO
// a reader, so that a failing test ends instead of hanging.
bool returns_promptly(const std::function<void()>& call, const fs::path& fifo) {
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  done.wait();
  if (reader >= 0) close(reader);
  return false;
}

// A path that names anything but a regular file fails the preparation at
// once, whether or not a FIFO there has a reader, and no entry goes to it;
// an entry for such a path is lost at once, too.
TEST_F(LogTest, PathThatIsNoRegularFileFailsPreparationWithoutWaitingOrWriting) {
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir / "link-to-fifo");
  const struct {
    const char* what;
    fs::path path;
    bool reader;  // a reader holds the FIFO open throughout
  } cases[] = {
      {"FIFO without a reader", fifo, false},
      {"FIFO with a reader", fifo, true},
      {"link to a FIFO with a reader", dir / "link-to-fifo", true},
      {"character device", "/dev/null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int reader = c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    TarvTransaction special = make_transaction(c.path, 10);
    TarvLogError result = ERR_OK;
    EXPECT_TRUE(returns_promptly([&] { result = tarv_prepare_log(&special); }, fifo));
    EXPECT_EQ(result, ERR_FOPEN);
    EXPECT_TRUE(returns_promptly([&] { tarv_log(&special, TARV_LT_ERROR, "lost"); }, fifo));
    if (reader >= 0) {
      char byte;
      EXPECT_LE(read(reader, &byte, 1), 0) << "an entry reached the FIFO";
      close(reader);
    }
  }
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  EXPECT_EQ(archives(), (std::vector<fs::path>{fifo, dir / "link-to-fifo"}));
}

TEST_F(LogTest, NewFileBeginsWithFileStart) {
  ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);
  tarv_log_transaction_start(&transaction);
  std::vector<std::string> lines = split(read_file(log_path), "\n");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], head(lines[0].substr(0, 19), TARV_LT_FILESTART) + "TARVELON LOG FILE");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], kRule);

  // A file that has entries is kept and gets no second file start.
  ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);
  std::string text = read_file(log_path);
  EXPECT_EQ(text.find("FILESTART"), text.rfind("FILESTART"));
  EXPECT_TRUE(archives().empty());
}

// A file emptied under the log between entries of one transaction (as
// logrotate's copytruncate or `truncate -s 0` do while a transaction waits
// for its reply): the next entry begins the file with its file start.
TEST_F(LogTest, EntryThatFindsTheFileEmptiedWritesTheFileStartFirst) {
  ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);
  tarv_log_transaction_start(&transaction);
  tarv_log(&transaction, TARV_LT_REQUEST, "amount=1.00");
  ASSERT_EQ(truncate(log_path.c_str(), 0), 0);
  tarv_log(&transaction, TARV_LT_ERROR, "28 : Operation timed out");
  tarv_log(&transaction, TARV_LT_TRANSTATUS, "TARV_S_RECEIVE_ERROR");

  std::vector<std::string> lines = split(read_file(log_path), "\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], head(lines[0].substr(0, 19), TARV_LT_FILESTART) + "TARVELON LOG FILE");
  EXPECT_EQ(lines[1], head(lines[1].substr(0, 19), TARV_LT_ERROR) + "28 : Operation timed out");
  EXPECT_EQ(lines[2], head(lines[2].substr(0, 19), TARV_LT_TRANSTATUS) + "TARV_S_RECEIVE_ERROR");
  EXPECT_EQ(lines[3], "");
}

// Processes that all find the emptied file at once: exactly one writes the
// file start, and it comes first.
TEST_F(LogTest, ProcessesFindingTheFileEmptiedWriteOneFileStart) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(truncate(log_path.c_str(), 0), 0);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Every child waits until the parent closes the pipe, then logs.
        close(start[1]);
        char byte;
        while (read(start[0], &byte, 1) < 0 && errno == EINTR) {
        }
        tarv_log(&transaction, TARV_LT_ERROR, ("P" + std::to_string(p)).c_str());
        _exit(0);
      }
      children.push_back(child);
    }
    close(start[0]);
    close(start[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> lines = split(read_file(log_path), "\n");
    ASSERT_EQ(lines.size(), kProcesses + 2u) << read_file(log_path);
    std::string type, data;
    ASSERT_TRUE(parse_head(lines[0], &type, &data)) << lines[0];
    EXPECT_EQ(type, TARV_LT_FILESTART);
    std::set<std::string> entries;
    for (size_t at = 1; at + 1 < lines.size(); ++at) {
      ASSERT_TRUE(parse_head(lines[at], &type, &data)) << lines[at];
      EXPECT_EQ(type, TARV_LT_ERROR);
      entries.insert(data);
    }
    EXPECT_EQ(entries.size(), static_cast<size_t>(kProcesses));
  }
}

// Lowers the process's file-size limit to `limit` bytes with SIGXFSZ
// ignored, so that a write beyond it would be cut short or fail as on a full
// disk; restores both when destroyed. The signal stays ignored here because
// these tests run in the test program's own process, where a regression
// should fail a test, not end the program; the default action, as PHP leaves
// it, is tested in child processes (test_log_limits).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    set_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
  bool set() const { return set_; }

 private:
  struct rlimit saved_ {};
  void (*old_handler_)(int) = nullptr;
  bool set_ = false;
};

// An entry that finds too little room is cut back whole, however much of it
// fit; once there is room again, the next entry stands on its own line. The
// transaction start is the entry that shows it best: its empty line and rule
// come before the head.
TEST_F(LogTest, EntryCutShortIsRemovedAndTheNextStartsOnItsOwnLine) {
  for (rlim_t room : {0, 1, 60, 100}) {
    SCOPED_TRACE(room);
    empty_log();
    tarv_log(&transaction, TARV_LT_REQUEST, "purchaseTotals_grandTotalAmount=12.00");
    const std::string before = read_file(log_path);
    {
      FileSizeLimit limit(before.size() + room);
      ASSERT_TRUE(limit.set());
      tarv_log(&transaction, TARV_LT_TRANSTART, "");
      EXPECT_EQ(read_file(log_path), before);
    }
    tarv_log(&transaction, TARV_LT_ERROR, "7 : Failed to connect");
    const std::string after = read_file(log_path);
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << after;
    std::string type, data;
    EXPECT_TRUE(parse_head(after.substr(before.size(), after.size() - before.size() - 1), &type, &data))
        << after;
    EXPECT_EQ(type, TARV_LT_ERROR);
    EXPECT_EQ(data, "7 : Failed to connect");
  }
}

// A file start that cannot be written is lost like any entry, and the
// transaction goes on: the preparation succeeds, the entries without room
// are lost, and the first entry with room begins the file with its file
// start.
TEST_F(LogTest, FileStartWithoutRoomIsLostAndTheFileBeginsOnceThereIsRoom) {
  const struct {
    const char* what;
    bool exists;  // an empty file, else none
    rlim_t limit;
  } cases[] = {
      {"missing file, no room", false, 0},
      {"missing file, room for part of the file start", false, 30},
      {"empty file, room for part of the file start", true, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(log_path);
    if (c.exists) empty_log();
    {
      FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.set());
      EXPECT_EQ(tarv_prepare_log(&transaction), ERR_OK);
      tarv_log(&transaction, TARV_LT_TRANSTART, "");
    }
    EXPECT_EQ(fs::exists(log_path) ? fs::file_size(log_path) : 0u, 0u);
    EXPECT_EQ(archives(), std::vector<fs::path>{});
    tarv_log(&transaction, TARV_LT_TRANSTATUS, "TARV_S_OK");
    std::vector<std::string> lines = split(read_file(log_path), "\n");
    ASSERT_EQ(lines.size(), 3u) << read_file(log_path);
    EXPECT_EQ(lines[0], head(lines[0].substr(0, 19), TARV_LT_FILESTART) + "TARVELON LOG FILE");
    EXPECT_EQ(lines[1], head(lines[1].substr(0, 19), TARV_LT_TRANSTATUS) + "TARV_S_OK");
  }
}

// Worker processes of 4 threads each write entries while the log is copied
// and emptied again and again, as logrotate's copytruncate does. The copy is
// taken under the log's lock, so that it shows no entry half-written; the
// emptying takes no lock, as logrotate's does not. Every copy, and the file
// at the end, begins with its file start and holds no other.
TEST_F(LogTest, FileTruncatedUnderProcessesBeginsWithItsOnlyFileStart) {
  constexpr int kProcesses = 8;
  constexpr int kThreads = 4;
  constexpr int kRotations = 40;
  // The writers run until the last rotation is done.
  void* shared = mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  std::atomic<bool>* stop = new (shared) std::atomic<bool>(false);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          // Entries in groups of a transaction's size, each group a fresh
          // transaction: one transaction writing without end would spend its
          // bound on lock waits and then try the lock without pause, taking
          // the processors from the watcher on a machine with few of them.
          const std::string writer = "P" + std::to_string(p) + "T" + std::to_string(t) + "-";
          for (int i = 0; !stop->load();) {
            TarvTransaction own = make_transaction(log_path, 10);
            for (int entry = 0; entry < 6; ++entry, ++i)
              tarv_log(&own, TARV_LT_ERROR, (writer + std::to_string(i)).c_str());
          }
        });
      for (std::thread& thread : threads) thread.join();
      _exit(0);
    }
    children.push_back(child);
  }

  int copies = 0, without_start = 0, further_starts = 0;
  auto audit = [&](const std::string& copy) {
    std::vector<std::string> lines = split(copy, "\n");
    lines.pop_back();  // after the last line feed
    if (lines.empty()) return;
    ++copies;
    std::string type, data;
    if (!parse_head(lines[0], &type, &data) || type != TARV_LT_FILESTART) ++without_start;
    for (size_t at = 1; at < lines.size(); ++at)
      if (parse_head(lines[at], &type, &data) && type == TARV_LT_FILESTART) ++further_starts;
  };
  // Copies are audited once the writers have stopped: auditing each while
  // they write would let the next copy grow with the audit's time, and so on.
  std::vector<std::string> copies_taken;
  const int watcher = open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(watcher, 0);
  for (int rotation = 0; rotation < kRotations; ++rotation) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(flock(watcher, LOCK_EX), 0);
    copies_taken.push_back(read_file(log_path));
    ASSERT_EQ(flock(watcher, LOCK_UN), 0);
    ASSERT_EQ(truncate(log_path.c_str(), 0), 0);
  }
  stop->store(true);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  close(watcher);
  munmap(shared, sizeof(std::atomic<bool>));
  for (const std::string& copy : copies_taken) audit(copy);
  audit(read_file(log_path));
  std::cout << "copies " << copies << ", without file start " << without_start
            << ", further file starts " << further_starts << std::endl;
  EXPECT_GE(copies, kRotations / 2);
  EXPECT_EQ(without_start, 0);
  EXPECT_EQ(further_starts, 0);
}

// Sizes are measured and compared in 64 bits: sparse files stand in for big
// logs, and limits of 2048 MB and more do not wrap.
void end_with_line_break(const fs::path& path, int64_t size) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, "\n", 1, size - 1), 1);
  close(fd);
}

TEST_F(LogTest, ArchivesOnlyFilesBeyondTheLimit) {
  struct Case {
    const char* name;
    int64_t size;  // -1: no file
    int maximum_megabytes;
    bool archived;
    bool file_start;
  } cases[] = {
      {"new file", -1, 10, false, true},
      {"empty file, limit 0", 0, 0, false, true},
      {"one byte, limit 0", 1, 0, true, true},
      {"empty file, negative limit", 0, -1, true, true},
      {"exactly the limit", MiB, 1, false, false},
      {"one byte past the limit", MiB + 1, 1, true, true},
      {"exactly 2048 MB", 2048 * MiB, 2048, false, false},
      {"one byte past 2048 MB", 2048 * MiB + 1, 2048, true, true},
      {"small file under a 2048 MB limit", MiB, 2048, false, false},
      {"4 GiB and one byte, limit 1", 4096 * MiB + 1, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    if (c.size >= 0) {
      write_file(log_path, "");
      ASSERT_EQ(truncate(log_path.c_str(), c.size), 0);
      // Ending in a line break, as a log does: archived as it is.
      if (c.size > 0) end_with_line_break(log_path, c.size);
    }
    transaction.settings.log_maximum_size = c.maximum_megabytes;
    std::string before = archive_stamp();
    ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);
    std::string after = archive_stamp();

    std::vector<fs::path> archived = archives();
    ASSERT_EQ(archived.size(), c.archived ? 1u : 0u);
    if (c.archived) {
      std::string name = archived[0].filename();
      std::string stamp = name.substr(strlen("tarv.log."));
      EXPECT_TRUE(std::regex_match(name, std::regex(R"(tarv\.log\.\d{8}T\d{6})"))) << name;
      EXPECT_TRUE(before <= stamp && stamp <= after) << stamp;
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(archived[0])), c.size);
    }
    std::string head_text = read_prefix(log_path, 64 * 1024);
    EXPECT_EQ(head_text.find("FILESTART") != std::string::npos, c.file_start);
    if (c.file_start)
      EXPECT_EQ(head_text.substr(19), " " + thread_column() + " FILESTART  > TARVELON LOG FILE\n");
    else
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(log_path)), c.size);
  }
}

// Archivings within one second, and a file that already has the stamped
// name, each keep their file: later ones get ".1", ".2", ...
TEST_F(LogTest, ArchivingNeverReplacesAFile) {
  transaction.settings.log_maximum_size = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    std::string stamp = archive_stamp();
    std::string stamped = log_path.string() + "." + stamp;
    write_file(stamped, "older file\n");
    write_file(log_path, "first log\n");
    ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);
    std::string second_log = read_file(log_path);
    ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);
    if (archive_stamp() != stamp) continue;  // the second turned: try again

    EXPECT_EQ(archives(), (std::vector<fs::path>{stamped, stamped + ".1", stamped + ".2"}));
    EXPECT_EQ(read_file(stamped), "older file\n");
    EXPECT_EQ(read_file(stamped + ".1"), "first log\n");
    EXPECT_EQ(read_file(stamped + ".2"), second_log);
    EXPECT_NE(second_log.find("FILESTART"), std::string::npos);
    EXPECT_NE(read_file(log_path).find("FILESTART"), std::string::npos);
    return;
  }
  FAIL() << "every attempt crossed a second boundary";
}

// The entries of one writer (a thread or a process) in one round: one line of
// 20,000 bytes, and three lines of over 3,000 bytes each; both far longer
// than a pipe or stdio buffer.
std::string long_entry(const std::string& writer, int round) {
  return writer + "-" + std::to_string(round) + ":" + std::string(20000, static_cast<char>(writer.back() - '0' + 'a'));
}

std::string entry_line(const std::string& writer, int round, const char* which) {
  return writer + "-" + std::to_string(round) + " " + which + " " +
         std::string(3000, static_cast<char>(writer.back() - '0' + 'A'));
}

std::string lines_entry(const std::string& writer, int round) {
  return entry_line(writer, round, "first") + "\n" + entry_line(writer, round, "second");
}

// Each round prepares the log (archiving every time at the size limit 0)
// and writes the two entries; the number of failed preparations.
int write_rounds(const fs::path& log_path, const std::string& writer, int rounds) {
  TarvTransaction own = LogTest::make_transaction(log_path, 0);
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    if (tarv_prepare_log(&own) != ERR_OK) ++failed;
    tarv_log(&own, TARV_LT_REQUEST, long_entry(writer, round).c_str());
    tarv_log(&own, TARV_LT_REPLY, lines_entry(writer, round).c_str());
  }
  return failed;
}

// Runs write_rounds in `processes` child processes at once; the number of
// failed preparations among them.
int write_rounds_in_processes(const fs::path& log_path, int processes, int rounds) {
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t child = fork();
    if (child < 0) ADD_FAILURE() << "fork failed";
    // No test-framework tear-down in the child.
    if (child == 0) _exit(write_rounds(log_path, "P" + std::to_string(p), rounds));
    if (child > 0) children.push_back(child);
  }
  int failed_preparations = 0;
  for (pid_t child : children) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
      ADD_FAILURE() << "a writing process did not end normally";
      continue;
    }
    failed_preparations += WEXITSTATUS(status);
  }
  return failed_preparations;
}

// What the files of a log hold after write_rounds: entries found whole (each
// once), lines that belong to no whole entry, and file starts out of place.
struct LogAudit {
  std::set<std::string> whole;
  int torn = 0;
  int files_without_start = 0;
  int further_starts = 0;

  void file(const std::string& text) {
    std::vector<std::string> lines = split(text, "\n");
    if (lines.back().empty()) lines.pop_back();
    std::string type, data;
    if (lines.empty() || !parse_head(lines[0], &type, &data) || type != TARV_LT_FILESTART ||
        data != "TARVELON LOG FILE")
      ++files_without_start;
    for (size_t at = 1; at < lines.size(); ++at) at += entry(lines, at);
  }

  // Audits the entry that begins at line `at`; the further lines it took.
  size_t entry(const std::vector<std::string>& lines, size_t at) {
    std::string type, data, writer;
    int round = 0;
    if (!parse_head(lines[at], &type, &data)) {
      ++torn;
    } else if (type == TARV_LT_FILESTART) {
      ++further_starts;
    } else if (type == TARV_LT_REQUEST) {
      count(id_of(data, &writer, &round) && data == long_entry(writer, round), data);
    } else if (type == TARV_LT_REPLY && data.empty() && at + 2 < lines.size()) {
      std::string text = lines[at + 1] + "\n" + lines[at + 2];
      count(id_of(text, &writer, &round) && text == lines_entry(writer, round), text);
      return 2;
    } else {
      ++torn;
    }
    return 0;
  }

  // The writer and round of an entry's data ("<writer>-<round>...").
  static bool id_of(const std::string& data, std::string* writer, int* round) {
    size_t dash = data.find('-');
    if (dash == std::string::npos || dash == 0) return false;
    *writer = data.substr(0, dash);
    return sscanf(data.c_str() + dash + 1, "%d", round) == 1;
  }

  void count(bool is_whole, const std::string& data) {
    if (is_whole && whole.insert(data).second) return;
    ++torn;
  }
};

// Eight threads of one process share the log.
TEST_F(LogTest, ConcurrentWritersKeepEveryEntryWhole) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { failures[t] = write_rounds(log_path, "T" + std::to_string(t), kRounds); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));

  LogAudit audit;
  std::vector<fs::path> files = log_files();
  for (const fs::path& file : files) audit.file(read_file(file));
  EXPECT_EQ(audit.torn, 0);
  EXPECT_EQ(audit.whole.size(), 2u * kThreads * kRounds);
  EXPECT_EQ(audit.files_without_start, 0);
  EXPECT_EQ(audit.further_starts, 0);
  // The first preparation created the file; every later one found it
  // non-empty and archived it.
  EXPECT_EQ(files.size(), static_cast<size_t>(kThreads * kRounds));
}

// Several processes share one log, as the worker processes of a web server
// do. No entry may be torn or lost, no preparation may fail, and every file
// must begin with exactly one file start.
TEST_F(LogTest, ProcessesSharingTheLogKeepEveryEntryWholeInFilesThatBeginWithFileStart) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 60;
  const int failed_preparations = write_rounds_in_processes(log_path, kProcesses, kRounds);

  LogAudit audit;
  std::vector<fs::path> files = log_files();
  for (const fs::path& file : files) audit.file(read_file(file));
  const int written = 2 * kProcesses * kRounds;
  const int lost = written - static_cast<int>(audit.whole.size());
  std::cout << "processes " << kProcesses << ", entries written " << written << ", torn "
            << audit.torn << ", lost " << lost << ", failed preparations " << failed_preparations
            << ", files " << files.size() << ", files without file start "
            << audit.files_without_start << ", further file starts " << audit.further_starts
            << std::endl;
  EXPECT_EQ(audit.torn, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(failed_preparations, 0);
  EXPECT_EQ(audit.files_without_start, 0);
  EXPECT_EQ(audit.further_starts, 0);
}


// Processes archive the log at every transaction while another process
// renames it away again and again, as logrotate's default method does: no
// preparation fails, and no entry is torn, lost or left without its file's
// file start.
TEST_F(LogTest, ProcessesKeepLoggingWhileTheLogIsRenamedUnderThem) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 100;
  fs::remove(log_path);  // the fixture's empty file: the log begins with the first transaction
  pid_t renamer = fork();
  ASSERT_GE(renamer, 0);
  if (renamer == 0) {
    for (long n = 0;; ++n) {
      const std::string moved = log_path.string() + ".moved." + std::to_string(n);
      if (renameat2(AT_FDCWD, log_path.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) != 0) --n;
    }
  }
  const int failed_preparations = write_rounds_in_processes(log_path, kProcesses, kRounds);
  kill(renamer, SIGKILL);
  waitpid(renamer, nullptr, 0);

  LogAudit audit;
  std::vector<fs::path> files = log_files();
  if (!fs::exists(log_path)) files.pop_back();
  for (const fs::path& file : files) audit.file(read_file(file));
  std::cout << "files " << files.size() << ", failed preparations " << failed_preparations
            << std::endl;
  EXPECT_EQ(failed_preparations, 0);
  EXPECT_EQ(audit.torn, 0);
  EXPECT_EQ(audit.whole.size(), 2u * kProcesses * kRounds);
  EXPECT_EQ(audit.files_without_start, 0);
  EXPECT_EQ(audit.further_starts, 0);
}

}  // namespace
