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

Pairs xml_request() {
  return e2e::xml_request(std::string("<merchantReferenceCode>log-check</merchantReferenceCode>"
                                      "<card><accountNumber>") +
                          CARD_NUMBER + "</accountNumber><cvNumber>" + CARD_VERIFICATION_VALUE +
                          "</cvNumber></card><authorizeCard run=\"true\"/>"
                          "<simulatorEcho>card_accountNumber,card_cvNumber</simulatorEcho>");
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
  // proxy or, with `socks` true, the SOCKS5 proxy.
  std::string logged(const Mode& mode, const Pairs& request, bool socks = false,
                     int expected_status = 0) {
    Outcome outcome = run_logged(mode, request,
                                 {{"proxyServer", socks ? socks_.address() : proxy_.address()},
                                  {"proxyType", socks ? "1" : "0"},
                                  {"proxyUsername", PROXY_USER},
                                  {"proxyPassword", PROXY_PASSWORD}});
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

}  // namespace
