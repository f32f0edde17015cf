// The hardened parser: external entities, external DTDs and network
// resources are never loaded, a document type declaration is refused, and
// entity expansion is bounded even where a declaration would get through.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/SAXException.hpp>

#include "xml_hardened_parser.h"
#include "xml_test_support.h"

using namespace xmltest;

namespace {

const char SECRET[] = "tarv-secret-file-content-7f3a";

// A loopback listener that accepts and immediately closes every connection,
// counting them; a fetch attempt therefore fails fast instead of hanging.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(fd_, 16);
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackListener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Connections seen so far, after taking any that are still queued.
  int connections() {
    accept_pending(20);
    return connections_;
  }

 private:
  void accept_loop() {
    while (!stop_) accept_pending(20);
  }
  void accept_pending(int wait_ms) {
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, wait_ms) > 0) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) break;
      close(client);
      ++connections_;
      wait_ms = 0;
    }
  }
  int fd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A local file holding SECRET, removed at the end of the test.
class SecretFile {
 public:
  SecretFile() {
    char name[] = "/tmp/tarv-xxe-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      (void)!write(fd, SECRET, strlen(SECRET));
      close(fd);
    }
  }
  ~SecretFile() { unlink(path_.c_str()); }
  std::string url() const { return "file://" + path_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string billion_laughs() {
  std::string text = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
  for (int level = 1; level < 10; ++level) {
    text += "<!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) text += "&lol" + std::to_string(level - 1) + ";";
    text += "\">";
  }
  return text + "]><lolz>&lol9;</lolz>";
}

struct Payload {
  std::string label;
  std::string text;
};

std::vector<Payload> hostile_payloads(const SecretFile& file, const LoopbackListener& listener) {
  const std::string decl = "<?xml version=\"1.0\"?>";
  return {
      {"external entity naming a local file",
       decl + "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + file.url() + "\">]><r>&x;</r>"},
      {"external entity naming a plain path",
       decl + "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + file.path() + "\">]><r>&x;</r>"},
      {"parameter entity naming a local file",
       decl + "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + file.url() + "\"> %p;]><r>a</r>"},
      {"external DTD naming a local file",
       decl + "<!DOCTYPE r SYSTEM \"" + file.url() + "\"><r>a</r>"},
      {"external entity over http",
       decl + "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + listener.url("/entity") + "\">]><r>&x;</r>"},
      {"parameter entity over http",
       decl + "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + listener.url("/param") + "\"> %p;]><r/>"},
      {"external DTD over http",
       decl + "<!DOCTYPE r PUBLIC \"-//x//y\" \"" + listener.url("/dtd") + "\"><r>a</r>"},
      {"schema location over http",
       decl + "<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:noNamespaceSchemaLocation=\"" + listener.url("/schema") + "\">a</r>"},
      {"billion laughs", billion_laughs()},
  };
}

// The document's text content with every entity expanded (a serialised
// document would show entity references, not what they loaded).
std::string content_of(const xercesc::DOMDocument* document) {
  char* text = nullptr;
  tarv_xmlstring_to_utf8(document->getDocumentElement()->getTextContent(), &text);
  CText owner(text);
  return str(owner);
}

// What a parse produced, as text: the error, or the document's content.
std::string outcome(const Parsed& parsed) {
  if (parsed.failed) return parsed.error;
  return content_of(parsed.document.get());
}

TEST(HardenedParse, HostileDocumentsGiveAnErrorAndLoadNothing) {
  SecretFile file;
  LoopbackListener listener;
  for (const Payload& payload : hostile_payloads(file, listener)) {
    SCOPED_TRACE(payload.label);
    const int connections_before = listener.connections();
    Parsed parsed = parse(payload.text.c_str());
    EXPECT_EQ(listener.connections(), connections_before) << "a resource was fetched over http";
    EXPECT_EQ(outcome(parsed).find(SECRET), std::string::npos) << outcome(parsed);
    if (payload.label.rfind("schema", 0) == 0) {
      // No document type declaration here: the document itself is fine, and
      // its schema location is simply not followed.
      EXPECT_FALSE(parsed.failed) << parsed.error;
      continue;
    }
    EXPECT_EQ(parsed.document, nullptr);
    EXPECT_EQ(parsed.error.rfind("SAXException: ", 0), 0u) << parsed.error;
    EXPECT_EQ(parsed.allocated, 1);
  }
}

TEST(HardenedParse, DocumentsWithoutDeclarationsStillParse) {
  // Predefined and character references are not entity expansions: a reply
  // full of escaped text must not run into the expansion limit.
  std::string text = "<r>";
  for (int i = 0; i < 20000; ++i) text += "&amp;&lt;&#65;";
  text += "</r>";
  Parsed parsed = parse(text.c_str());
  ASSERT_FALSE(parsed.failed) << parsed.error;
  CText value(tarv_get_node_value(parsed.document.get(), nullptr, nullptr, X("r")));
  EXPECT_EQ(str(value).size(), 3u * 20000u);
}

// The guards behind the refused declaration: the same hardened parser with the
// declaration let through again still loads nothing and stops a
// billion-laughs expansion.
std::string parse_with_declarations_allowed(const std::string& text) {
  HardenedXmlParser parser;
  parser.scanner()->setDisallowDTD(false);
  xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                   "WsDoc");
  try {
    parser.parse(input);
    Document document(parser.adoptDocument());
    return "parsed: " + content_of(document.get());
  } catch (const xercesc::SAXException& e) {
    char* message = nullptr;
    tarv_xmlstring_to_utf8(e.getMessage(), &message);
    CText owner(message);
    return "error: " + str(owner);
  }
}

TEST(HardenedParse, SecondGuardsHoldWhenADeclarationGetsThrough) {
  SecretFile file;
  LoopbackListener listener;
  for (const Payload& payload : hostile_payloads(file, listener)) {
    SCOPED_TRACE(payload.label);
    const int connections_before = listener.connections();
    const std::string result = parse_with_declarations_allowed(payload.text);
    EXPECT_EQ(listener.connections(), connections_before) << "a resource was fetched over http";
    EXPECT_EQ(result.find(SECRET), std::string::npos) << result;
    if (payload.label == "billion laughs") {
      EXPECT_NE(result.find("entity expansions"), std::string::npos) << result;
    }
  }
}

std::string repeated(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

std::string nested(size_t levels, const std::string& innermost = "x") {
  return repeated("<a>", levels) + innermost + repeated("</a>", levels);
}

// Nesting is bounded at 256 levels: deeper documents fail as a parse error
// with a message that says why, however deep they are, instead of building a
// tree that recursive consumers (serialiser, canonicalisation) overflow on.
TEST(HardenedParse, NestingDeeperThan256LevelsIsRefused) {
  const struct {
    const char* what;
    std::string text;
    bool parses;
  } cases[] = {
      {"256 levels", nested(256), true},
      {"256 levels, the innermost empty", nested(255, "<a/>"), true},
      {"257 levels", nested(257), false},
      {"257 levels, the innermost empty", nested(256, "<a/>"), false},
      {"100,000 levels", nested(100000), false},
      {"20,000 empty siblings", "<r>" + repeated("<b/>", 20000) + "</r>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed parsed = parse(c.text.c_str());
    EXPECT_EQ(parsed.failed, !c.parses) << parsed.error;
    if (c.parses) continue;
    EXPECT_EQ(parsed.document, nullptr);
    EXPECT_EQ(parsed.error.rfind("SAXException: ", 0), 0u) << parsed.error;
    EXPECT_NE(parsed.error.find("deeper than 256 levels"), std::string::npos) << parsed.error;
  }
}

// Parsers on many threads share the hardening's error handler and security
// manager; each thread's results must be its own.
TEST(HardenedParseConcurrency, ManyThreadsParseServeAndFailIndependently) {
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 60;
  std::atomic<int> wrong{0};
  auto work = [&wrong](int thread) {
    const std::string id = std::to_string(thread);
    const std::string good =
        "<s:Envelope xmlns:s=\"urn:s\"><s:Body><v>" + id + "</v></s:Body></s:Envelope>";
    const std::string doctype = "<!DOCTYPE r [<!ENTITY e \"" + id + "\">]><r>&e;</r>";
    for (int round = 0; round < ROUNDS; ++round) {
      Parsed ok = parse(good.c_str());
      CText value(ok.document ? tarv_get_node_value(ok.document.get(), nullptr, nullptr, X("v"))
                              : nullptr);
      char* text = nullptr;
      const bool served = ok.document && tarv_node_to_string(ok.document.get(), 1, &text) == 0;
      CText text_owner(text);
      if (ok.failed || str(value) != id || !served) ++wrong;

      for (const std::string& bad : {std::string("<r><") + id + "></r>", doctype}) {
        Parsed failed = parse(bad.c_str());
        if (failed.document || failed.error.rfind("SAXException: ", 0) != 0) ++wrong;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
