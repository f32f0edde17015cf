// tarv_run_transaction up to the first byte sent: the reply map, the checks
// of the process-wide resources and the parameters, the request form, the
// failures of the settings, the client information and the log, and the log
// of a transaction that fails in a stage, the caller's path check; and
// tarv_sign_document.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "startup.h"
#include "transaction_driver.h"
#include "transaction_test_support.h"
#include "xml_memory_failure.h"

using namespace txtest;

namespace {

class Driver : public TransactionFixture {
 protected:
  // Runs a transaction; the reply map it creates replaces the fixture's.
  int run(TarvMap* with_config, TarvMap* with_request) {
    tarv_destroy_map(reply);
    reply = reinterpret_cast<TarvMap*>(1);
    const int status = tarv_run_transaction(with_config, with_request, &reply);
    EXPECT_NE(reply, reinterpret_cast<TarvMap*>(1));
    if (reply == reinterpret_cast<TarvMap*>(1)) reply = nullptr;
    return status;
  }
  int run() { return run(config, request); }

};

// Replaces a process-wide start-up result for one test.
template <typename T>
class Swap {
 public:
  Swap(T& global, T value) : global_(global), saved_(global) { global = value; }
  ~Swap() { global_ = saved_; }

 private:
  T& global_;
  T saved_;
};

TEST_F(Driver, WithoutAPlaceForTheReplyNothingHappens) {
  EXPECT_EQ(tarv_run_transaction(config, request, nullptr), 1);
  Swap<void*> no_mutex(gTarvLogMutex, nullptr);
  EXPECT_EQ(tarv_run_transaction(config, request, nullptr), 1);
  EXPECT_EQ(tarv_get_count(request), 0);
}

TEST_F(Driver, FailedStartUpIsReportedBeforeTheParametersAreLookedAt) {
  Swap<CURLcode> no_curl(gGlobalInitResult, CURLE_FAILED_INIT);
  EXPECT_EQ(run(nullptr, nullptr), 1);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(tarv_get_count(reply), 1);
  EXPECT_EQ(error_info(), "curl_global_init() failed with 2");
}

TEST_F(Driver, MissingParameters) {
  EXPECT_EQ(run(nullptr, nullptr), 1);
  EXPECT_EQ(tarv_get_count(reply), 1);
  EXPECT_EQ(error_info(), "Parameter pConfig is required.");
  EXPECT_EQ(run(nullptr, request), 1);
  EXPECT_EQ(error_info(), "Parameter pConfig is required.");
  EXPECT_EQ(run(config, nullptr), 1);
  EXPECT_EQ(tarv_get_count(reply), 1);
  EXPECT_EQ(error_info(), "Parameter pRequest is required.");
}

// The message of the parse a request document gets.
std::string parser_error(const char* text) {
  return xmltest::parse(text, tarv_parse_request_xml).error;
}

const char* const GOOD_DOCUMENT = "<requestMessage xmlns=\"urn:schemas-tarvelon-com:transaction-data-1.50\">"
                                  "<amount>1</amount></requestMessage>";
const char* const BAD_DOCUMENT = "<requestMessage><amount>1</requestMessage>";
const char* const DOCTYPE_DOCUMENT =
    "<!DOCTYPE requestMessage [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
    "<requestMessage xmlns=\"urn:schemas-tarvelon-com:transaction-data-1.50\">&e;</requestMessage>";

TEST_F(Driver, TheNewestXmlDocumentPairDecidesTheForm) {
  const struct {
    const char* what;
    std::vector<const char*> documents;  // oldest first
    std::string message;
  } cases[] = {
      {"not well-formed", {BAD_DOCUMENT}, parser_error(BAD_DOCUMENT)},
      {"a document type declaration", {DOCTYPE_DOCUMENT}, parser_error(DOCTYPE_DOCUMENT)},
      {"the newest is not well-formed", {GOOD_DOCUMENT, BAD_DOCUMENT}, parser_error(BAD_DOCUMENT)},
      // Parsed: the transaction goes on to the settings, which lack a key.
      {"the newest is well-formed", {BAD_DOCUMENT, GOOD_DOCUMENT}, "keysDirectory is required."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    tarv_remove(config, TARV_C_KEYS_DIRECTORY);
    for (const char* document : c.documents) tarv_add(request, TARV_SK_XML_DOCUMENT, document);
    tarv_add(request, "note", "an ordinary pair");
    ASSERT_FALSE(c.message.empty());
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(tarv_get_count(reply), 1);
    EXPECT_EQ(error_info(), c.message);
    // The XML form takes the configured merchant id into the document, never the map.
    EXPECT_EQ(tarv_get(request, TARV_C_MERCHANT_ID), nullptr);
  }
}

TEST_F(Driver, FailuresBeforeTheLogIsReadyReachTheReplyOnly) {
  const struct {
    const char* what;
    void (*change)(TarvMap* config, TarvMap* request);
    const char* message;
  } cases[] = {
      {"settings", [](TarvMap* c, TarvMap*) { tarv_remove(c, TARV_C_KEYS_DIRECTORY); },
       "keysDirectory is required."},
      {"client information",
       [](TarvMap*, TarvMap* r) {
         tarv_add(r, TARV_SK_XML_DOCUMENT,
                  "<requestMessage xmlns=\"urn:other\"><merchantID>m</merchantID></requestMessage>");
       },
       "Failed to set clientLibrary."},
      {"log", [](TarvMap* c, TarvMap*) { tarv_add(c, TARV_C_LOG_DIRECTORY, "/nonexistent/dir"); },
       "Failed to open log file during preparation."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    enable_log();
    c.change(config, request);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(tarv_get_count(reply), 1);
    EXPECT_EQ(error_info(), c.message);
    EXPECT_EQ(read_file(log_dir + "/tarv.log"), "");
  }
}

TEST_F(Driver, ALoggedTransactionEndsWithItsStatusAfterEveryOtherEntry) {
  enable_log();
  tarv_add(config, TARV_C_PASSWORD, "wrong-pass");
  tarv_add(request, "cardNumber", "4111222233334444");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(error_info(), "Failed to sign the document (0xD06).");
  const std::string log = read_file(log_dir + "/tarv.log");
  const std::vector<std::string> order = {"TRANSTART  > ", "CONFIG     > ", "REQUEST    > ",
                                          "ERROR      > Failed to sign", "TRANSTATUS > "};
  size_t at = 0;
  for (const std::string& entry : order) {
    const size_t found = log.find(entry, at);
    ASSERT_NE(found, std::string::npos) << entry << "\n" << log;
    at = found;
  }
  EXPECT_EQ(log.substr(at), "TRANSTATUS > TARV_S_PRE_SEND_ERROR\n");
  EXPECT_EQ(log.find("wrong-pass"), std::string::npos) << log;
  EXPECT_EQ(log.find("22223333"), std::string::npos) << log;
}

// A port on the loopback that nobody listens on.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST_F(Driver, AStageAfterTheSignatureEndsTheTransactionWithItsStatus) {
  for (bool logged : {false, true}) {
    SCOPED_TRACE(logged ? "logged" : "not logged");
    restart();
    enable_log();
    if (!logged) tarv_add(config, TARV_C_ENABLE_LOG, "false");
    const std::string url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/gateway";
    tarv_add(config, TARV_C_SERVER_URL, url.c_str());
    EXPECT_EQ(run(), TARV_S_SEND_ERROR);
    EXPECT_FALSE(error_info().empty());
    const std::string log = read_file(log_dir + "/tarv.log");
    if (logged) {
      EXPECT_NE(log.find("REQUEST    > "), std::string::npos) << log;
      EXPECT_EQ(log.substr(log.rfind("TRANSTATUS")), "TRANSTATUS > TARV_S_SEND_ERROR\n");
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

// Elements nested `levels` deep around "x".
std::string nested(size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += "<a>";
  text += "x";
  for (size_t i = 0; i < levels; ++i) text += "</a>";
  return text;
}

// A request whose request element (requestMessage, or the NVP form's
// nvpRequest, level 1) holds elements `levels` - 1 deep: in the XML form in
// the document, in the NVP form as the markup of a value that _hasEscapes
// lets through.
void add_nested_request(TarvMap* request, bool xml_form, size_t levels) {
  if (xml_form) {
    const std::string text =
        std::string("<requestMessage xmlns=\"") + NS + "\">" + nested(levels - 1) + "</requestMessage>";
    tarv_add(request, TARV_SK_XML_DOCUMENT, text.c_str());
    return;
  }
  tarv_add(request, "note", nested(levels - 1).c_str());
  tarv_add(request, "_hasEscapes", "true");
}

// The envelope puts the request element two levels down (Envelope, Body), so
// a request that its parse accepts must leave room for them: in either form,
// one that would make the envelope too deep is refused with the parse error,
// never accepted and then failed by the signer.
TEST_F(Driver, ARequestIsRefusedAtItsParseWhenItsEnvelopeWouldNestTooDeep) {
  const std::string url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/gateway";
  for (bool xml_form : {true, false}) {
    for (size_t levels : {254u, 255u, 256u, 257u, 100000u}) {
      SCOPED_TRACE(std::string(xml_form ? "XML form, " : "NVP form, ") + std::to_string(levels));
      restart();
      tarv_add(config, TARV_C_SERVER_URL, url.c_str());
      add_nested_request(request, xml_form, levels);
      if (levels <= 254) {
        // Signed and sent; nobody listens.
        EXPECT_EQ(run(), TARV_S_SEND_ERROR) << error_info();
        continue;
      }
      EXPECT_EQ(run(), TARV_S_PRE_SEND_ERROR);
      EXPECT_EQ(error_info(), "SAXException: The document nests elements deeper than 254 levels.");
    }
  }
}

// A request must be UTF-8 as RFC 3629 defines it wherever it is read as
// UTF-8, in either form, or the XML library's decoder would drop what it
// passes over ("A\xF6\x8A\x91\x8BZ" sent as "AZ"); a request document that
// declares another encoding is read in that one and sent.
TEST_F(Driver, ARequestThatIsNotStrictUtf8IsRefusedBeforeItIsSigned) {
  const std::string url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/gateway";
  const std::string start = std::string("<requestMessage xmlns=\"") + NS + "\"><note>";
  const std::string end = "</note></requestMessage>";
  const struct {
    bool xml_form;
    std::string text;  // the document, or the value of the NVP form's note
    int status;
  } cases[] = {
      {true, start + "A\xF6\x8A\x91\x8BZ" + end, TARV_S_PRE_SEND_ERROR},
      {false, "A\xF6\x8A\x91\x8BZ", TARV_S_PRE_SEND_ERROR},
      {true, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + start + "caf\xE9" + end,
       TARV_S_SEND_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    restart();
    tarv_add(config, TARV_C_SERVER_URL, url.c_str());
    tarv_add(request, c.xml_form ? TARV_SK_XML_DOCUMENT : "note", c.text.c_str());
    EXPECT_EQ(run(), c.status) << error_info();
    if (c.status == TARV_S_PRE_SEND_ERROR) {
      EXPECT_EQ(error_info(), "SAXException: invalid UTF-8 sequence starting with byte 0xF6");
    }
  }
}

// The parser's message about a request it cannot read names no character of
// a value and holds no line break, in _errorInfo and in the ERROR entry
// (which the NVP form's failures get; the XML form's come before the log is
// ready): a stray byte is named by its value in hex, never by the byte after
// it, and what the parser would quote of a value (an entity's name after a
// bare "&", a digit) reads "...". Names of the caller's own elements stay;
// in the NVP form every name stands inside a value and is hidden too.
TEST_F(Driver, TheParsersMessageQuotesNoValue) {
  const std::string card = "4111111111111111";
  const std::string start = std::string("<requestMessage xmlns=\"") + NS + "\"><note>";
  const std::string end = "</note></requestMessage>";
  const std::string stray_e9 = "SAXException: invalid UTF-8 sequence starting with byte 0xE9";
  enum Form { XML, NVP, NVP_ESCAPED };
  const struct {
    Form form;
    std::string text;  // the document, or the value of the NVP form's note
    std::string message;
  } cases[] = {
      {XML, start + "\xE9" + card + end, stray_e9},
      {XML, start + "caf\xE9\n" + card + end, stray_e9},
      {XML, start + "caf\xE9\r\n" + card + end, stray_e9},
      {XML, start + "AT&T" + card + end, "SAXException: unterminated entity reference '...'"},
      {XML, start + "&c" + card + ";" + end, "SAXException: entity '...' not found"},
      {XML, start + "&#12a" + card + ";" + end,
       "SAXException: '...' is not a valid digit for the specified radix"},
      {XML, start + card + "</nota></requestMessage>", "SAXException: expected end of tag 'note'"},
      {NVP, "\xE9" + card, stray_e9},
      {NVP, "caf\xE9", stray_e9},  // the line break between pairs follows
      {NVP_ESCAPED, "\xC3" + card, "SAXException: invalid UTF-8 sequence starting with byte 0xC3"},
      {NVP_ESCAPED, "AT&T" + card, "SAXException: unterminated entity reference '...'"},
      {NVP_ESCAPED, "&c" + card + ";", "SAXException: entity '...' not found"},
      {NVP_ESCAPED, "x<c" + card + ">", "SAXException: expected end of tag '...'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    restart();
    enable_log();
    tarv_add(request, c.form == XML ? TARV_SK_XML_DOCUMENT : "note", c.text.c_str());
    if (c.form == NVP_ESCAPED) tarv_add(request, "_hasEscapes", "true");
    EXPECT_EQ(run(), TARV_S_PRE_SEND_ERROR);
    EXPECT_EQ(error_info(), c.message);
    const std::string log = read_file(log_dir + "/tarv.log");
    EXPECT_EQ(log.find(card), std::string::npos) << log;
    if (c.form == XML) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find("ERROR      > " + c.message + "\n"), std::string::npos) << log;
    }
  }
}

// Memory running out inside the XML library, wherever it happens in a
// logged transaction of either form, ends it with status 1 and leaves no
// document behind, also when the exception ends the transaction through the
// catch-all: the nth XML allocation fails, for every n that the transaction
// reaches. Documents are counted here; the texts the client core allocates
// itself are the leak checker's (the sanitizer build). The key file is
// missing, so the signer makes no XML allocation of its own and the
// signature fails the same way each time.
TEST_F(Driver, OutOfMemoryInTheXmlLibraryLeavesNoDocumentBehind) {
  const std::string PARSE_OUT_OF_MEMORY =
      "A XMLException was thrown while parsing the XML document.";
  for (bool xml_form : {false, true}) {
    SCOPED_TRACE(xml_form ? "XML form" : "NVP form");
    restart();
    enable_log();
    tarv_add(config, TARV_C_KEY_FILENAME, "missing.p12");
    if (xml_form)
      tarv_add(request, TARV_SK_XML_DOCUMENT, GOOD_DOCUMENT);
    else
      tarv_add(request, "note", "a & b");
    xmltest::InstalledXmlMemory installed;
    xmltest::FailingXmlMemory& memory = xmltest::FailingXmlMemory::instance();
    long documents = memory.document_blocks();
    const long before = memory.allocations();
    ASSERT_EQ(run(), 1);
    ASSERT_EQ(error_info(), "Failed to sign the document (0x746).");
    ASSERT_EQ(memory.document_blocks(), documents);
    const long allocations = memory.allocations() - before;
    for (long n = 1; n <= allocations; ++n) {
      memory.fail_nth(n);
      EXPECT_EQ(run(), 1) << "allocation " << n;
      EXPECT_FALSE(memory.failure_pending()) << "allocation " << n;
      // A parse that runs out of memory leaves the parser's own buffers.
      if (error_info() != PARSE_OUT_OF_MEMORY) {
        EXPECT_EQ(memory.document_blocks(), documents)
            << "allocation " << n << ": " << error_info();
      }
      documents = memory.document_blocks();  // each failure on its own
    }
  }
}

// A caller's path check that records what it is asked and refuses the file
// of one name.
struct PathCheck {
  std::vector<std::pair<std::string, std::string>> asked;  // setting, path
  std::string refused;

  static const char* check(void* context, const char* setting, const char* path) {
    auto* self = static_cast<PathCheck*>(context);
    self->asked.emplace_back(setting, path);
    return self->refused == setting ? "the test's rule" : nullptr;
  }
};

// A loopback port that listens without accepting: a connection made to it
// shows as readable.
class Listener {
 public:
  Listener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/gateway"; }
  bool connected() const {
    pollfd waiting{fd_, POLLIN, 0};
    return poll(&waiting, 1, 0) == 1;
  }

 private:
  int fd_;
  int port_ = 0;
};

class DriverWithPathCheck : public Driver {
 protected:
  int run_checked(PathCheck* check) {
    tarv_destroy_map(reply);
    reply = nullptr;
    return tarv_run_transaction_with_path_check(config, request, &reply, PathCheck::check, check);
  }
  std::string keys(const char* file) const {
    return std::string(TARV_TEST_BINARY_DIR) + "/keys/" + file;
  }
};

// The check is asked about the paths the later stages use, per-merchant keys
// and defaults applied, and only about the files they use. Expected paths
// start with "KEYS/" for the keys directory and "LOG/" for the log's.
TEST_F(DriverWithPathCheck, IsAskedAboutEachFileTheTransactionUses) {
  using Asked = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> more_config;
    bool logged;
    Asked expected;
  } cases[] = {
      {"defaults", {}, true,
       {{"Key's full path", "KEYS/modern.p12"},
        {"SSL Cert File's Full Path", "KEYS/ca-bundle.crt"},
        {"Log file's full path", "LOG/tarv.log"}}},
      {"per-merchant keys",
       {{"merchant7.keyFilename", "other.p12"},
        {"merchant7.sslCertFile", "/etc/ssl/merchant.pem"},
        {"merchant7.logFilename", "shop.log"}},
       true,
       {{"Key's full path", "KEYS/other.p12"},
        {"SSL Cert File's Full Path", "/etc/ssl/merchant.pem"},
        {"Log file's full path", "LOG/shop.log"}}},
      // Without verification libcurl reads no CA bundle; without the log
      // nothing is written.
      {"no verification, no log", {{"noSSLVerify", "true"}}, false,
       {{"Key's full path", "KEYS/modern.p12"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    enable_log();
    if (!c.logged) tarv_add(config, TARV_C_ENABLE_LOG, "false");
    for (const auto& [name, value] : c.more_config) tarv_add(config, name, value);
    tarv_add(config, TARV_C_SERVER_URL, ("https://127.0.0.1:" + std::to_string(closed_port())).c_str());
    PathCheck check;
    EXPECT_NE(run_checked(&check), 0);
    Asked expected = c.expected;
    for (auto& [setting, path] : expected) {
      if (path.rfind("KEYS/", 0) == 0) path = keys(path.substr(5).c_str());
      if (path.rfind("LOG/", 0) == 0) path = log_dir + "/" + path.substr(4);
    }
    EXPECT_EQ(check.asked, expected);
  }
}

TEST_F(DriverWithPathCheck, ARefusedFileEndsTheTransactionBeforeAnythingIsReadWrittenOrSent) {
  const struct {
    const char* setting;
    size_t asked;  // the refused file is the last one asked about
  } cases[] = {{"Key's full path", 1}, {"SSL Cert File's Full Path", 2}, {"Log file's full path", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    restart();
    enable_log();
    Listener listener;
    tarv_add(config, TARV_C_SERVER_URL, listener.url().c_str());
    PathCheck check;
    check.refused = c.setting;
    EXPECT_EQ(run_checked(&check), TARV_S_PRE_SEND_ERROR);
    ASSERT_EQ(check.asked.size(), c.asked);
    EXPECT_EQ(tarv_get_count(reply), 1);
    EXPECT_EQ(error_info(), std::string(c.setting) + " (" + check.asked.back().second +
                                ") is not within the paths allowed by the test's rule.");
    EXPECT_EQ(access((log_dir + "/tarv.log").c_str(), F_OK), -1) << "the log was written";
    EXPECT_FALSE(listener.connected()) << "the request was sent";
  }
  // Every file allowed: the same transaction is signed and sent.
  restart();
  Listener listener;
  tarv_add(config, TARV_C_SERVER_URL, listener.url().c_str());
  tarv_add(config, TARV_C_TIMEOUT, "1");
  PathCheck check;
  EXPECT_EQ(run_checked(&check), TARV_S_SEND_ERROR) << error_info();
  EXPECT_TRUE(listener.connected());
}

TEST(SignDocument, ForwardsToTheSignerUnchanged) {
  const std::string envelope = signertest::envelope(signertest::SAMPLE_BODY);
  const std::string key = signertest::keyFile("modern.p12");
  char* sentinel = reinterpret_cast<char*>(16);
  char* signed_text = sentinel;
  EXPECT_EQ(tarv_sign_document(envelope.c_str(), key.c_str(), "wrong-pass", &signed_text), 3334);
  EXPECT_EQ(signed_text, sentinel);
  EXPECT_EQ(tarv_sign_document(envelope.c_str(), key.c_str(), signertest::kPassword, &signed_text), 0);
  ASSERT_NE(signed_text, sentinel);
  EXPECT_TRUE(signertest::verifies(signed_text));
  free(signed_text);
}

}  // namespace
