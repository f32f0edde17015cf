// A full transaction's log in every log mode, read whole: no card number,
// card verification value, key password or proxy credential in the clear.
// The transaction runs through an HTTP proxy with credentials, so that the
// traced headers carry a proxy authorisation.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <filesystem>
#include <regex>
#include <string>

#include "alpn_h2_server.h"
#include "end_to_end_support.h"
#include "proxy_servers.h"

namespace {

using e2e::Outcome;
using e2e::Pairs;

constexpr char CARD_NUMBER[] = "4111111111111111";
constexpr char CARD_VERIFICATION_VALUE[] = "9173";
constexpr char PROXY_USER[] = "log-proxy-user";
constexpr char PROXY_PASSWORD[] = "log-proxy-secret";
constexpr char URL_USER[] = "log-url-user";
constexpr char URL_PASSWORD[] = "log-url-secret";

// A new scratch directory, for the HTTP/2 server's certificates.
std::string scratch_dir() {
  char pattern[] = "/tmp/tarv-h2-certs-XXXXXX";
  return mkdtemp(pattern) != nullptr ? pattern : "";
}

std::string base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

// The secrets as they could appear anywhere in the log. The verification
// value is short, so it counts only as a number of its own (not inside a
// longer run of digits or Base64 text), or next to the x of a masked part.
void expect_no_secret(const std::string& log) {
  EXPECT_EQ(log.find(CARD_NUMBER), std::string::npos);
  const std::string apart = "[^0-9A-Za-wyz+/]";
  EXPECT_FALSE(std::regex_search(log, std::regex("(^|" + apart + ")" + CARD_VERIFICATION_VALUE +
                                                 "($|" + apart + ")")));
  EXPECT_EQ(log.find(e2e::KEY_PASSWORD), std::string::npos);
  EXPECT_EQ(log.find(PROXY_PASSWORD), std::string::npos);
  EXPECT_EQ(log.find(base64(std::string(PROXY_USER) + ":" + PROXY_PASSWORD)), std::string::npos);
}

struct Mode {
  const char* name;
  bool signed_messages;
  bool curl_verbose;
};

const Mode MODES[] = {
    {"plain", false, false},
    {"signed messages", true, false},
    {"curl verbose", false, true},
    {"both", true, true},
};

Pairs nvp_request() {
  return {{"merchantReferenceCode", "log-check"},
          {"card_accountNumber", CARD_NUMBER},
          {"card_cvNumber", CARD_VERIFICATION_VALUE},
          {"authorizeCard_run", "true"},
          {"amount", "3.00"},
          {"simulatorEcho", "card_accountNumber,card_cvNumber"}};
}

// `more` goes at the end of the requestMessage.
Pairs xml_request(const std::string& more = "") {
  return e2e::xml_request(std::string("<merchantReferenceCode>log-check</merchantReferenceCode>"
                                      "<card><accountNumber>") +
                          CARD_NUMBER + "</accountNumber><cvNumber>" + CARD_VERIFICATION_VALUE +
                          "</cvNumber></card><authorizeCard run=\"true\"/>"
                          "<simulatorEcho>card_accountNumber,card_cvNumber</simulatorEcho>" +
                          more);
}

class LogSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(simulator_.started()) << simulator_.output();
    ASSERT_TRUE(proxy_.started()) << proxy_.output();
    ASSERT_TRUE(socks_.started()) << socks_.output();
  }

  // One transaction in the given mode, with the settings `route` added (the
  // later of two pairs of a name wins); its whole log in log_.
  Outcome run_logged(const Mode& mode, const Pairs& request, const Pairs& route) {
    std::string file = std::string("tarv-") + std::to_string(++runs_) + ".log";
    Pairs config = e2e::with(e2e::simulator_config(simulator_),
                             {{"enableLog", "true"},
                              {"logDirectory", simulator_.file("")},
                              {"logFilename", file},
                              {"tarvInternalLogSignedMessages", mode.signed_messages ? "true" : "false"},
                              {"curlVerbose", mode.curl_verbose ? "true" : "false"}});
    Outcome outcome = e2e::run(e2e::with(config, route), request);
    log_ = simtest::read_whole_file(simulator_.file(file));
    return outcome;
  }

  // The whole log of one transaction in the given mode, through the HTTP
  // proxy or, with `socks` true, the SOCKS5 proxy; `more` is added to the
  // configuration.
  std::string logged(const Mode& mode, const Pairs& request, bool socks = false,
                     int expected_status = 0, const Pairs& more = {}) {
    const Pairs proxy = {{"proxyServer", socks ? socks_.address() : proxy_.address()},
                         {"proxyType", socks ? "1" : "0"},
                         {"proxyUsername", PROXY_USER},
                         {"proxyPassword", PROXY_PASSWORD}};
    Outcome outcome = run_logged(mode, request, e2e::with(proxy, more));
    EXPECT_EQ(outcome.status, expected_status) << outcome.text();
    EXPECT_TRUE(simulator_.records().back().verified());
    last_reply_ = outcome.text();
    last_fault_string_ = outcome.get("_faultString");
    return log_;
  }

  // An entry's head: the type padded to ten characters, then " > ".
  static std::string entry(const std::string& type) {
    return type + std::string(10 - type.size(), ' ') + " > ";
  }

  static void expect_entries_of(const Mode& mode, const std::string& log, bool socks = false,
                                const char* answer = "REPLY") {
    for (const char* type : {"TRANSTART", "CONFIG", "REQUEST", answer, "TRANSTATUS"})
      EXPECT_NE(log.find(entry(type)), std::string::npos) << type;
    if (mode.signed_messages) {
      EXPECT_NE(log.find("SignatureValue"), std::string::npos);
    }
    if (mode.curl_verbose) {
      for (const char* type : {"CURLHDROUT", "CURLDATOUT", "CURLHDRIN", "CURLDATIN"})
        EXPECT_NE(log.find(entry(type)), std::string::npos) << type;
      if (!socks) {
        EXPECT_NE(log.find("Proxy-Authorization"), std::string::npos)
            << "the traced CONNECT shows the header, its value masked";
      }
    }
  }

  simtest::GatewaySimulator simulator_;
  simtest::HttpProxy proxy_{PROXY_USER, PROXY_PASSWORD};
  simtest::Socks5Proxy socks_{PROXY_USER, PROXY_PASSWORD};
  int runs_ = 0;
  std::string last_reply_;  // the reply pairs of the last transaction
  std::string last_fault_string_;
  std::string log_;  // the log of the last transaction
};

TEST_F(LogSecrets, NvpTransactionInEveryMode) {
  for (const Mode& mode : MODES) {
    SCOPED_TRACE(mode.name);
    std::string log = logged(mode, nvp_request());
    expect_entries_of(mode, log);
    expect_no_secret(log);
  }
  // The gateway got the values in the clear all the same, and its reply,
  // which returned them, reached the caller unmasked.
  EXPECT_EQ(simulator_.records().back().field("card_accountNumber"), CARD_NUMBER);
  EXPECT_NE(last_reply_.find(std::string("card_accountNumber=") + CARD_NUMBER), std::string::npos)
      << last_reply_;
}

TEST_F(LogSecrets, XmlTransactionInEveryMode) {
  for (const Mode& mode : MODES) {
    SCOPED_TRACE(mode.name);
    std::string log = logged(mode, xml_request());
    expect_entries_of(mode, log);
    expect_no_secret(log);
  }
  EXPECT_EQ(simulator_.records().back().field("card_cvNumber"), CARD_VERIFICATION_VALUE);
  EXPECT_NE(last_reply_.find(std::string("<c:accountNumber>") + CARD_NUMBER), std::string::npos)
      << last_reply_;
}

// Secrets that a caller's document carries outside element text: in an
// attribute value, and at the end of a comment or a processing instruction,
// which are free text and masked whole. The log never shows them; the
// gateway receives the document as written.
TEST_F(LogSecrets, XmlAttributeValuesAndCommentsInEveryMode) {
  const std::string attribute = std::string("cvNumber=\"") + CARD_VERIFICATION_VALUE + "\"";
  const std::string comment = std::string("<!-- ") + CARD_NUMBER + " -->";
  const std::string remark =
      std::string("<!-- card verification value ") + CARD_VERIFICATION_VALUE + "-->";
  const std::string instruction =
      std::string("<?note card verification value ") + CARD_VERIFICATION_VALUE + "?>";
  const Pairs request = e2e::xml_request(
      "<merchantReferenceCode>log-check</merchantReferenceCode><card " + attribute + ">" + comment +
      remark + instruction + "</card><authorizeCard run=\"true\"/>");
  for (const Mode& mode : MODES) {
    SCOPED_TRACE(mode.name);
    std::string log = logged(mode, request);
    expect_entries_of(mode, log);
    expect_no_secret(log);
    const std::string sent = simulator_.records().back().body();  // records() is a copy
    EXPECT_NE(sent.find(attribute), std::string::npos) << sent;
    EXPECT_NE(sent.find(comment), std::string::npos) << sent;
    EXPECT_NE(sent.find(remark + instruction), std::string::npos) << sent;
  }
}

// A gateway that quotes request values in its fault string, the card
// verification value at its very end: the FAULT entry, the received body and
// the trace show neither, while the caller gets the fault string whole.
TEST_F(LogSecrets, FaultQuotingRequestValuesInEveryMode) {
  Pairs request = nvp_request();
  request.push_back({"simulatorOutcome", "echoFault"});
  for (const Mode& mode : MODES) {
    SCOPED_TRACE(mode.name);
    std::string log = logged(mode, request, false, 6);
    expect_entries_of(mode, log, false, "FAULT");
    expect_no_secret(log);
    EXPECT_EQ(last_fault_string_.substr(last_fault_string_.size() - 4), CARD_VERIFICATION_VALUE);
    EXPECT_NE(last_fault_string_.find(CARD_NUMBER), std::string::npos);
  }
}

// The SOCKS5 proxy's user name and password travel in its own handshake,
// which the trace describes in text entries.
TEST_F(LogSecrets, NvpTransactionThroughSocks5InEveryMode) {
  for (const Mode& mode : MODES) {
    SCOPED_TRACE(mode.name);
    std::string log = logged(mode, nvp_request(), true);
    expect_entries_of(mode, log, true);
    expect_no_secret(log);
  }
}

// A proxy taken from the environment, written without a scheme: libcurl
// quotes it whole in its trace and, when it cannot use it (here for the
// blank in the password), in its error text. Neither the log nor _errorInfo
// shows the password, while the rest of the text stays readable.
TEST_F(LogSecrets, SchemelessEnvironmentProxyInEveryMode) {
  const std::string unusable_password = "log-proxy secret";
  const struct {
    std::string password;
    int status;
  } proxies[] = {{PROXY_PASSWORD, 0}, {unusable_password, 2}};
  for (const auto& proxy : proxies) {
    simtest::ProxyVariable variable(
        "https_proxy", std::string(PROXY_USER) + ":" + proxy.password + "@" + proxy_.address());
    for (const Mode& mode : MODES) {
      SCOPED_TRACE(std::string(mode.name) + ", password " + proxy.password);
      Outcome outcome = run_logged(mode, nvp_request(), {});
      EXPECT_EQ(outcome.status, proxy.status) << outcome.text();
      const std::string error_info = outcome.get("_errorInfo");
      if (proxy.status != 0) {
        EXPECT_EQ(error_info, "5 : Unsupported proxy syntax in '" +
                                  std::string(strlen(PROXY_USER) + 1 + proxy.password.size(), 'x') +
                                  "@" + proxy_.address() + "'");
        EXPECT_NE(log_.find("ERROR      > " + error_info), std::string::npos) << log_;
      }
      if (mode.curl_verbose) {
        EXPECT_NE(log_.find("Uses proxy env variable https_proxy == '"), std::string::npos) << log_;
      }
      expect_no_secret(log_ + error_info);
      EXPECT_EQ((log_ + error_info).find(unusable_password), std::string::npos) << log_;
    }
  }
}

// A proxyServer whose password holds an unencoded "#", "?" or "/": libcurl
// cannot use it and quotes it whole. The CONFIG entry, the trace, the ERROR
// entry and _errorInfo take its user information to the last "@".
TEST_F(LogSecrets, ProxySettingWithUnencodedDelimitersInEveryMode) {
  for (const char* password : {"log#proxy#secret", "log?proxy?secret", "log/proxy/secret"}) {
    const std::string user_information = std::string(PROXY_USER) + ":" + password;
    for (const Mode& mode : MODES) {
      SCOPED_TRACE(std::string(mode.name) + ", password " + password);
      Outcome outcome = run_logged(
          mode, nvp_request(), {{"proxyServer", user_information + "@" + proxy_.address()}});
      EXPECT_EQ(outcome.status, 2) << outcome.text();
      const std::string masked = std::string(user_information.size(), 'x') + "@" + proxy_.address();
      EXPECT_NE(log_.find("proxyServer=" + masked), std::string::npos) << log_;
      EXPECT_EQ(outcome.get("_errorInfo"), "5 : Unsupported proxy syntax in '" + masked + "'");
      const std::string seen = log_ + outcome.text();
      EXPECT_EQ(seen.find("proxy" + std::string(1, password[3]) + "secret"), std::string::npos)
          << seen;
    }
  }
}

// Proxy values that libcurl quotes whole in its trace and its error text: a
// value without a scheme whose password looks like one ("Px://"), passwords
// holding a line break, set as proxyServer or taken from https_proxy, and a
// password holding the name of a credential header. The CONFIG entry, the
// trace, the ERROR entry and _errorInfo show the address, never the user or
// any part of the password.
TEST_F(LogSecrets, ProxyCredentialsOfOddShapesInEveryMode) {
  const std::string address = "@127.0.0.1:1";
  const struct {
    bool environment;  // https_proxy, else proxyServer
    const char* scheme;
    std::string user_information;
    bool refused;  // libcurl refuses the syntax, else it cannot connect
  } cases[] = {
      {false, "", "pxuser77:Px://S3cret", true},
      {true, "", "pxuser77:Px://S3cret", true},
      {false, "http://", "pxuser77:Lf1half\nLf2half", true},
      {true, "", "pxuser77:Cr1half\rCr2half", true},
      {false, "", "pxuser77:Cr1half\r\nLf2half", true},
      {true, "http://", "pxuser77:Lf1half\nLf2half", true},
      {true, "", "pxuser77:S3cret1authorization:x", false},
  };
  for (const auto& c : cases) {
    const std::string value = c.scheme + c.user_information + address;
    const std::string shown = c.scheme + std::string(c.user_information.size(), 'x') + address;
    std::unique_ptr<simtest::ProxyVariable> variable;
    if (c.environment) variable.reset(new simtest::ProxyVariable("https_proxy", value));
    for (const Mode& mode : MODES) {
      SCOPED_TRACE(std::string(mode.name) + (c.environment ? ", https_proxy " : ", proxyServer ") +
                   value);
      Outcome outcome = run_logged(mode, nvp_request(),
                                   c.environment ? Pairs{} : Pairs{{"proxyServer", value}});
      EXPECT_EQ(outcome.status, 2) << outcome.text();
      const std::string error_info = outcome.get("_errorInfo");
      if (c.refused) {
        EXPECT_EQ(error_info, "5 : Unsupported proxy syntax in '" + shown + "'");
      } else {
        EXPECT_EQ(error_info.rfind("7 : Failed to connect to 127.0.0.1 port 1", 0), 0u)
            << error_info;
      }
      EXPECT_NE(log_.find("ERROR      > " + error_info + "\n"), std::string::npos) << log_;
      if (!c.environment) {
        const std::string pair = "proxyServer=" + shown;
        EXPECT_TRUE(log_.find(pair + ",") != std::string::npos ||
                    log_.find(pair + "\n") != std::string::npos)
            << log_;
      }
      if (c.environment && mode.curl_verbose) {
        EXPECT_NE(log_.find(std::string("Uses proxy env variable https_proxy == '") + c.scheme),
                  std::string::npos)
            << log_;
      }
      const std::string seen = log_ + error_info;
      for (const char* secret : {"pxuser77", "S3cret", "Lf1half", "Lf2half", "Cr1half", "Cr2half"})
        EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " in\n" << seen;
    }
  }
}

// A server URL that libcurl cannot parse (a blank in the path, an unclosed
// address, a blank in the password) leaves libcurl's error buffer empty:
// _errorInfo and the ERROR entry give libcurl's own text for the code, and
// no entry shows the password.
TEST_F(LogSecrets, ServerUrlThatLibcurlCannotParseInEveryMode) {
  const std::string port = std::to_string(simulator_.port());
  const std::string expected = std::string("3 : ") + curl_easy_strerror(CURLE_URL_MALFORMAT);
  for (const std::string& url :
       {"https://127.0.0.1:" + port + "/commerce/1.x/transaction Processor",
        std::string("https://[::1/commerce/1.x/transactionProcessor"),
        "https://azuser55:pa ss1word@127.0.0.1:" + port + "/commerce/1.x/transactionProcessor"}) {
    for (const Mode& mode : MODES) {
      SCOPED_TRACE(std::string(mode.name) + ", " + url);
      Outcome outcome = run_logged(mode, nvp_request(), {{"serverURL", url}});
      EXPECT_EQ(outcome.status, 2) << outcome.text();
      EXPECT_EQ(outcome.get("_errorInfo"), expected);
      EXPECT_NE(log_.find("ERROR      > " + expected + "\n"), std::string::npos) << log_;
      for (const char* secret : {"azuser55", "ss1word"})
        EXPECT_EQ(log_.find(secret), std::string::npos) << secret << " in\n" << log_;
    }
  }
}

// Over HTTP/2, offered by the server in its handshake, libcurl traces the
// request's header fields as text lines, with the Basic token of the
// credentials written into the server URL. The exchange then fails, as that
// server speaks no HTTP/2; neither the token nor the password shows.
TEST_F(LogSecrets, ServerUrlCredentialsOverHttp2InEveryMode) {
  const std::string cert_dir = scratch_dir();
  ASSERT_EQ(std::system(("bash '" TARV_TEST_SOURCE_DIR "/fixtures/make_server_cert.sh' '" +
                         cert_dir + "'").c_str()),
            0);
  simtest::AlpnH2Server server(cert_dir);
  std::filesystem::remove_all(cert_dir);  // loaded: no longer needed
  ASSERT_TRUE(server.started());
  const std::string url = server.url(std::string(URL_USER) + ":" + URL_PASSWORD + "@",
                                     "/commerce/1.x/transactionProcessor");
  for (const Mode& mode : MODES) {
    SCOPED_TRACE(mode.name);
    Outcome outcome =
        run_logged(mode, nvp_request(), {{"serverURL", url}, {"noSSLVerify", "true"}});
    EXPECT_TRUE(outcome.status == 2 || outcome.status == 3) << outcome.text();
    if (mode.curl_verbose) {
      EXPECT_NE(log_.find("using HTTP/2"), std::string::npos) << log_;
      EXPECT_NE(log_.find("[authorization:xxx"), std::string::npos) << log_;
    }
    const std::string seen = log_ + outcome.text();
    expect_no_secret(seen);
    for (const std::string& secret :
         {std::string(URL_PASSWORD), base64(std::string(URL_USER) + ":" + URL_PASSWORD)})
      EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " in\n" << seen;
  }
}

// The data of the first entry of a type: after its head up to the next
// entry's time stamp (or the end of the log).
std::string entry_data(const std::string& log, const std::string& type) {
  const std::string head = type + std::string(10 - type.size(), ' ') + " > ";
  const size_t start = log.find(head);
  if (start == std::string::npos) return "";
  const size_t data = start + head.size();
  std::smatch next;
  const std::string rest = log.substr(data);
  if (std::regex_search(rest, next, std::regex(R"(\n\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )")))
    return rest.substr(0, static_cast<size_t>(next.position(0)) + 1);
  return rest;
}

// The names of the gateway's message elements where the protocol does not
// put them: in a fault's detail, in a namespace not the transaction's, and
// inside an XML request. They are free text, masked whole, never read as the
// message itself: the values they quote under a decision or at the end of
// an error text stay hidden in every copy of the log.
TEST_F(LogSecrets, MessageNamesOutsideTheirPlaceInEveryMode) {
  auto nvp_with = [](const char* outcome) {
    return e2e::with(nvp_request(), {{"simulatorOutcome", outcome}});
  };
  auto xml_with = [](const char* outcome) {
    return xml_request(std::string("<simulatorOutcome>") + outcome + "</simulatorOutcome>");
  };
  const struct {
    const char* name;
    Pairs request;
    int status;
    const char* answer;
  } cases[] = {
      {"nvp, messages in the fault's detail", nvp_with("messageInFault"), 6, "FAULT"},
      {"xml, messages in the fault's detail", xml_with("messageInFault"), 6, "FAULT"},
      {"nvp, reply in another namespace", nvp_with("foreignNamespaceReply"), 4, "ERROR"},
      {"xml, reply in another namespace", xml_with("foreignNamespaceReply"), 4, "ERROR"},
      {"xml, nvpRequest inside the request",
       xml_request(std::string("<nvpRequest>merchantReferenceCode=") + CARD_NUMBER +
                   "\namount=" + CARD_VERIFICATION_VALUE + "</nvpRequest>"),
       0, "REPLY"},
  };
  for (const auto& c : cases) {
    for (const Mode& mode : MODES) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      std::string log = logged(mode, c.request, false, c.status);
      expect_entries_of(mode, log, false, c.answer);
      expect_no_secret(log);
      // The caller still gets what the gateway sent (_faultDocument, _rawReply).
      if (c.status != 0) {
        EXPECT_NE(last_reply_.find(CARD_NUMBER), std::string::npos) << last_reply_;
      }
    }
  }
}

// A gateway that writes markup into its nvpReply text, or the card values
// into the element's attributes: the text is read as pairs only when it is
// character data alone, and the attributes are no pairs. The received
// body's REPLY entry and the trace mask them whole; the caller gets the
// reply read as before.
TEST_F(LogSecrets, MarkupAndAttributesInTheNvpReplyInEveryMode) {
  const struct {
    const char* outcome;
    std::string shown;  // in the received body's REPLY entry
  } cases[] = {
      {"markupInReply", "<!--x-->"},
      {"attributesOnReply", "card_accountNumber=\"" + std::string(strlen(CARD_NUMBER), 'x') + "\""},
  };
  for (const auto& c : cases) {
    for (const Mode& mode : MODES) {
      SCOPED_TRACE(std::string(c.outcome) + ", " + mode.name);
      std::string log = logged(mode, e2e::with(nvp_request(), {{"simulatorOutcome", c.outcome}}));
      expect_entries_of(mode, log);
      expect_no_secret(log);
      if (mode.signed_messages) {
        const std::string reply = entry_data(log, "REPLY");
        EXPECT_NE(reply.find(c.shown), std::string::npos) << reply;
      }
      EXPECT_NE(last_reply_.find("decision=ACCEPT"), std::string::npos) << last_reply_;
    }
  }
}

// Names in markup that carry a card number, a processing instruction's
// target and a namespace address, in the caller's XML request, in the reply
// and in a fault's detail: every entry of every mode masks them, a target
// whole, an address as the texts beside it (by the value rule in the request
// and on the replyMessage element, whole in a fault and on the nvpReply
// element, whose attributes are no pairs), while the protocol's own
// namespaces stay readable. The caller gets the reply or fault as sent.
TEST_F(LogSecrets, MarkupNamesInEveryMode) {
  const std::string instruction =
      std::string("<?pi") + CARD_NUMBER + " " + CARD_NUMBER + "?>";
  const std::string names = std::string("<card xmlns:n=\"urn:pan:") + CARD_NUMBER +
                            "\"><n:holder>Fairweather</n:holder></card>" + instruction;
  auto xml_with = [&](const char* outcome) {
    return xml_request(names + "<simulatorOutcome>" + outcome + "</simulatorOutcome>");
  };
  auto nvp_with = [](const char* outcome) {
    return e2e::with(nvp_request(), {{"simulatorOutcome", outcome}});
  };
  const std::string by_value_rule = "xmlns:q=\"urn:xxxxxxxxxxxx1111\"";
  const std::string whole =
      "xmlns:q=\"" + std::string(strlen("urn:") + strlen(CARD_NUMBER), 'x') + "\"";
  const struct {
    const char* name;
    Pairs request;
    bool xml;
    int status;
    const char* answer;
    const std::string& address;  // the answer entry's declaration
  } cases[] = {
      {"xml request, names in the reply", xml_with("namesInReply"), true, 0, "REPLY",
       by_value_rule},
      {"nvp request, names in the reply", nvp_with("namesInReply"), false, 0, "REPLY", whole},
      {"xml request, names in the fault", xml_with("namesInFault"), true, 6, "FAULT", whole},
      {"nvp request, names in the fault", nvp_with("namesInFault"), false, 6, "FAULT", whole},
  };
  const std::string masked_instruction = "<?" + std::string(18, 'x') + " " +
                                         std::string(16, 'x') + "?>";
  for (const auto& c : cases) {
    for (const Mode& mode : MODES) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      const std::string log = logged(mode, c.request, false, c.status);
      expect_entries_of(mode, log, false, c.answer);
      expect_no_secret(log);
      EXPECT_NE(last_reply_.find(CARD_NUMBER), std::string::npos) << last_reply_;
      if (c.xml) {
        const std::string request = entry_data(log, "REQUEST");
        EXPECT_NE(request.find("xmlns:n=\"urn:xxxxxxxxxxxxxxxx1111\""), std::string::npos)
            << request;
        EXPECT_NE(request.find(masked_instruction), std::string::npos) << request;
        EXPECT_NE(request.find(std::string("xmlns=\"") + e2e::NAMESPACE + "\""),
                  std::string::npos)
            << request;
      }
      // An NVP reply's plain REPLY entry is the reply map: no markup.
      if (c.xml || mode.signed_messages || std::string(c.answer) == "FAULT") {
        const std::string answer = entry_data(log, c.answer);
        EXPECT_NE(answer.find(c.address), std::string::npos) << answer;
      }
      if (mode.signed_messages) {
        for (const char* kept : {"xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"",
                                 "xmlns:wsse=\"http://schemas.xmlsoap.org/ws/2002/04/secext\"",
                                 "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\""})
          EXPECT_NE(entry_data(log, "REQUEST").find(kept), std::string::npos) << kept;
        EXPECT_NE(entry_data(log, c.answer).find(masked_instruction), std::string::npos);
      }
    }
  }
}

// The FAULT entry shows what a merchant follows a fault up with, the fault
// code and the requestID that the reply map holds as _faultCode and
// _faultRequestID, in the clear; the fault string and the rest of the
// detail stay masked whole.
TEST_F(LogSecrets, FaultEntryShowsCodeAndRequestIdInEveryMode) {
  const struct {
    const char* outcome;
    int status;
  } cases[] = {{"criticalServerFault", 5}, {"serverFault", 6}, {"clientFault", 7},
               {"echoFault", 6}, {"messageInFault", 6}};
  for (const auto& c : cases) {
    for (const Mode& mode : MODES) {
      SCOPED_TRACE(std::string(c.outcome) + ", " + mode.name);
      Pairs request = e2e::with(nvp_request(), {{"simulatorOutcome", c.outcome}});
      Outcome outcome = run_logged(mode, request, {});
      ASSERT_EQ(outcome.status, c.status) << outcome.text();
      const std::string fault = entry_data(log_, "FAULT");
      const std::string code = outcome.get("_faultCode");
      const std::string request_id = outcome.get("_faultRequestID");
      const std::string fault_string = outcome.get("_faultString");
      ASSERT_FALSE(code.empty() || request_id.empty() || fault_string.empty()) << outcome.text();
      EXPECT_NE(fault.find("<faultcode>" + code + "</faultcode>"), std::string::npos) << fault;
      EXPECT_NE(fault.find(":requestID>" + request_id + "</"), std::string::npos) << fault;
      EXPECT_NE(fault.find("<faultstring>" + std::string(fault_string.size(), 'x') +
                           "</faultstring>"),
                std::string::npos)
          << fault;
      expect_no_secret(log_);
    }
  }
}

// Every value whose name holds "password" or "passwd", in any case and with
// or without a merchant's prefix, is masked whole wherever it is logged: in
// the CONFIG entry, the request's entries and the gateway's echo of it. A
// configuration name that is no setting is masked as a request field.
TEST_F(LogSecrets, PasswordNamesInEveryMode) {
  // Each secret's ends are marked, so that any byte kept at either end shows.
  auto secret = [](int n) {
    return "pwq" + std::to_string(n) + "-hidden-part-" + std::to_string(n) + "qwp";
  };
  const Pairs odd_settings = {{"Password", secret(1)},
                              {"PASSWORD", secret(2)},
                              {"password ", secret(3)},
                              {"keyPassword", secret(4)},
                              {"proxy_password", secret(5)},
                              {"testMerchant.keyPasswd", secret(6)},
                              {"card_accountNumber", CARD_NUMBER},
                              {"testMerchant.card_cvNumber", CARD_VERIFICATION_VALUE}};
  const Pairs nvp = {{"merchantReferenceCode", "log-check"},
                     {"card_accountNumber", CARD_NUMBER},
                     {"authorizeCard_run", "true"},
                     {"password", secret(7)},
                     {"proxyPassword", secret(8)},
                     {"Card_PASSWD", secret(9)},
                     {"simulatorEcho", "password,proxyPassword,Card_PASSWD"}};
  const Pairs xml = e2e::xml_request(
      "<merchantReferenceCode>log-check</merchantReferenceCode><password>" + secret(7) +
      "</password><merchant passwordHint=\"" + secret(8) + "\"><keyPasswd>" + secret(9) +
      "</keyPasswd></merchant><authorizeCard run=\"true\"/>"
      "<simulatorEcho>password,merchant_keyPasswd</simulatorEcho>");
  for (const Pairs* request : {&nvp, &xml}) {
    for (const Mode& mode : MODES) {
      SCOPED_TRACE(std::string(request == &nvp ? "nvp, " : "xml, ") + mode.name);
      logged(mode, *request, false, 0, odd_settings);
      expect_entries_of(mode, log_);
      expect_no_secret(log_);
      EXPECT_EQ(log_.find("pwq"), std::string::npos) << log_;
      EXPECT_EQ(log_.find("qwp"), std::string::npos) << log_;
      const std::string config = entry_data(log_, "CONFIG");
      EXPECT_NE(config.find("PASSWORD=" + std::string(secret(2).size(), 'x')), std::string::npos)
          << config;
      EXPECT_NE(config.find("card_accountNumber=4111xxxxxxxx1111"), std::string::npos) << config;
      EXPECT_NE(config.find("merchantID=testMerchant"), std::string::npos) << config;
      // The caller gets the gateway's echo as it was.
      EXPECT_NE(last_reply_.find(secret(7)), std::string::npos) << last_reply_;
    }
  }
}

}  // namespace
