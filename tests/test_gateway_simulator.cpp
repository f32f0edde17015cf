// The gateway simulator on its own: requests signed with the library's signer
// and posted with libcurl over HTTPS (CA verification on), checked against
// what the simulator answers and what it recorded.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "gateway_simulator_process.h"
#include "signer_test_support.h"

namespace {

using simtest::GatewaySimulator;
using simtest::SimulatorOptions;

constexpr char NS[] = "urn:schemas-tarvelon-com:transaction-data-1.0";

struct Posted {
  CURLcode code = CURLE_FAILED_INIT;
  long http_status = 0;
  std::string body;
};

size_t collect(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

Posted post(const GatewaySimulator& simulator, const std::string& body, long timeout_s = 10) {
  Posted posted;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return posted;
  std::string url = simulator.url();
  std::string ca = simulator.ca_file();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &posted.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  posted.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &posted.http_status);
  curl_easy_cleanup(curl);
  return posted;
}

std::string nvp_envelope(const std::string& lines) {
  return signertest::envelope(std::string("<nvpRequest xmlns=\"") + NS + "\">\n" + lines +
                              "\n</nvpRequest>");
}

std::string signed_nvp(const std::string& lines) {
  signertest::Signed result = signertest::sign(nvp_envelope(lines));
  EXPECT_EQ(result.rc, 0);
  return result.text;
}

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// The text of the first element `name`, with or without a prefix, of a body
// (up to its first child element).
std::string element_text(const std::string& body, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(body, match, std::regex("<(\\w+:)?" + name + "(\\s[^>]*)?>([^<]*)")))
    return "";
  return match[3];
}

// Trusts the merchant and the second certificate.
SimulatorOptions two_merchants() {
  SimulatorOptions options;
  options.trust.push_back(simtest::key_file("second.cert.pem"));
  return options;
}

class GatewaySimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(simulator_.started()) << simulator_.output(); }
  GatewaySimulator simulator_{two_merchants()};
};

TEST_F(GatewaySimulatorTest, SignedNvpRequestIsVerifiedAnsweredAndRecorded) {
  Posted posted = post(simulator_, signed_nvp("merchantReferenceCode=order &amp; 7\n"
                                              "authorizeCard_run=true\namount=12.50\ncurrency=EUR\n"
                                              "card_number=4111\nsimulatorEcho=card_number,none"));
  ASSERT_EQ(posted.code, CURLE_OK);
  EXPECT_EQ(posted.http_status, 200);
  std::string reply = element_text(posted.body, "nvpReply");
  EXPECT_TRUE(contains(posted.body, std::string("xmlns:c=\"") + NS + "\"")) << posted.body;
  for (const char* line : {"merchantReferenceCode=order &amp; 7\n", "decision=ACCEPT\n",
                           "reasonCode=100\n", "authorizeCardResult_reasonCode=100\n",
                           "authorizeCardResult_amount=12.50\n", "authorizeCardResult_currency=EUR\n",
                           "card_number=4111\n"})
    EXPECT_TRUE(contains(reply, line)) << line << " in " << posted.body;

  std::vector<simtest::Record> records = simulator_.records();
  ASSERT_EQ(records.size(), 1u);
  const simtest::Record& record = records[0];
  EXPECT_TRUE(record.verified()) << record.value("reason");
  EXPECT_EQ(record.value("signer"), "/CN=Test Merchant");
  EXPECT_EQ(record.value("form"), "nvp");
  EXPECT_EQ(record.value("namespace"), NS);
  EXPECT_EQ(record.value("outcome"), "reply");
  EXPECT_EQ(record.field("merchantReferenceCode"), "order & 7");
  EXPECT_EQ(record.field("amount"), "12.50");
  EXPECT_TRUE(contains(reply, "requestId=" + record.value("requestId") + "\n"));
  EXPECT_EQ(record.header("content-length"), std::to_string(record.body().size()));
  EXPECT_TRUE(contains(record.body(), "<SignatureValue>"));
}

TEST_F(GatewaySimulatorTest, XmlRequestGetsReplyMessageInItsNamespace) {
  const std::string ns = "urn:example:other-version";
  std::string request = "<requestMessage xmlns=\"" + ns +
                        "\"><merchantReferenceCode>R-9</merchantReferenceCode>"
                        "<card><accountNumber>4111111111111111</accountNumber></card>"
                        "<captureCard run=\"true\"/>"
                        "<simulatorEcho>card_accountNumber</simulatorEcho></requestMessage>";
  signertest::Signed result = signertest::sign(signertest::envelope(request));
  ASSERT_EQ(result.rc, 0);
  Posted posted = post(simulator_, result.text);
  ASSERT_EQ(posted.code, CURLE_OK);
  EXPECT_EQ(posted.http_status, 200);
  EXPECT_TRUE(contains(posted.body, "<c:replyMessage xmlns:c=\"" + ns + "\">")) << posted.body;
  EXPECT_EQ(element_text(posted.body, "merchantReferenceCode"), "R-9");
  EXPECT_TRUE(contains(posted.body, "<c:captureCardResult><c:reasonCode>100</c:reasonCode>"));
  EXPECT_TRUE(contains(posted.body,
                       "<c:card><c:accountNumber>4111111111111111</c:accountNumber></c:card>"));

  simtest::Record record = simulator_.records().at(0);
  EXPECT_TRUE(record.verified()) << record.value("reason");
  EXPECT_EQ(record.value("form"), "xml");
  EXPECT_EQ(record.field("card_accountNumber"), "4111111111111111");
  EXPECT_EQ(record.field("captureCard_run"), "true");
}

// The client lets through a request of 254 levels (256 in the envelope);
// the simulator answers it like any other.
TEST_F(GatewaySimulatorTest, XmlRequestAtTheClientsDepthBoundIsAnswered) {
  std::string inner;
  for (int i = 0; i < 252; ++i) inner += "<nested>";
  inner += "<level>254</level>";
  for (int i = 0; i < 252; ++i) inner += "</nested>";
  std::string request = std::string("<requestMessage xmlns=\"") + NS +
                        "\"><merchantReferenceCode>deep</merchantReferenceCode>" + inner +
                        "</requestMessage>";
  signertest::Signed result = signertest::sign(signertest::envelope(request));
  ASSERT_EQ(result.rc, 0);
  Posted posted = post(simulator_, result.text);
  ASSERT_EQ(posted.code, CURLE_OK);
  EXPECT_EQ(posted.http_status, 200) << posted.body.substr(0, 400);
  EXPECT_EQ(element_text(posted.body, "decision"), "ACCEPT") << posted.body.substr(0, 400);
  simtest::Record record = simulator_.records().at(0);
  EXPECT_TRUE(record.verified()) << record.value("reason");
}

// A second certificate's token in place of the merchant's: the signature was
// made with the merchant's key, so the token's key does not verify it.
std::string with_second_certificate_token(const std::string& signed_text) {
  std::string merchant = signertest::token_certificate_pem(signed_text);
  std::string second = simtest::read_whole_file(simtest::key_file("second.cert.pem"));
  auto base64_of = [](const std::string& pem) {
    std::string text;
    size_t start = pem.find('\n') + 1;
    for (char c : pem.substr(start, pem.find("-----END") - start))
      if (c != '\n' && c != '\r') text += c;
    return text;
  };
  size_t open = signed_text.find("X509Token");
  size_t start = signed_text.find('>', open) + 1;
  size_t end = signed_text.find('<', start);
  std::string replaced = signed_text;
  replaced.replace(start, end - start, base64_of(second));
  EXPECT_NE(base64_of(merchant), base64_of(second));
  return replaced;
}

struct Refusal {
  const char* name;
  std::string (*request)();
  const char* fault_code;
};

const Refusal REFUSALS[] = {
    {"unsigned", [] { return nvp_envelope("amount=1.00"); }, "wsse:InvalidSecurity"},
    {"tampered body",
     [] {
       std::string text = signed_nvp("amount=1.00");
       text.replace(text.find("amount=1.00"), 11, "amount=9.00");
       return text;
     },
     "wsse:FailedCheck"},
    {"token of another certificate",
     [] { return with_second_certificate_token(signed_nvp("amount=1.00")); }, "wsse:FailedCheck"},
    {"signature moved into the body",
     [] {
       std::string text = signed_nvp("amount=1.00");
       size_t start = text.find("<Signature ");
       size_t end = text.find("</Signature>") + 12;
       std::string signature = text.substr(start, end - start);
       text.erase(start, end - start);
       text.insert(text.find("</nvpRequest>"), signature);
       return text;
     },
     "wsse:InvalidSecurity"},
    {"not XML", [] { return std::string("amount=1.00"); }, "soap:Client"},
    {"document type declaration",
     [] {
       std::string text = signed_nvp("amount=1.00");
       return text.insert(text.find("<soap:Envelope"), "<!DOCTYPE x [<!ENTITY e \"v\">]>");
     },
     "soap:Client"},
    {"nesting deeper than the client's bound",
     [] {
       // 255 levels in the Body: 257 in the envelope, one past the bound.
       std::string deep;
       for (int i = 0; i < 255; ++i) deep += "<a>";
       for (int i = 0; i < 255; ++i) deep += "</a>";
       return signertest::envelope(deep);
     },
     "soap:Client"},
};

TEST_F(GatewaySimulatorTest, RefusedRequestsGetASoapFault) {
  for (const Refusal& refusal : REFUSALS) {
    SCOPED_TRACE(refusal.name);
    Posted posted = post(simulator_, refusal.request());
    ASSERT_EQ(posted.code, CURLE_OK);
    EXPECT_EQ(posted.http_status, 500);
    EXPECT_EQ(element_text(posted.body, "faultcode"), refusal.fault_code) << posted.body;
    EXPECT_FALSE(simulator_.records().back().verified());
    EXPECT_EQ(simulator_.records().back().value("outcome"), "refused");
  }
}

// The client posts with libcurl's default form content type, as this test's
// post does. Bodies of that type up to the room of a signed envelope at the
// client's 4 MiB bound (and 64 KiB for the signature) are taken whole; a
// transaction near the bound runs in the end-to-end tests.
TEST_F(GatewaySimulatorTest, FormBodiesAreTakenUpToASignedEnvelopeAtTheClientsBound) {
  const std::string comments(64 * 1024, 'c');
  Posted posted = post(simulator_, signed_nvp("merchantReferenceCode=large\ncomments=" + comments));
  ASSERT_EQ(posted.code, CURLE_OK);
  EXPECT_EQ(posted.http_status, 200) << posted.body.substr(0, 200);
  EXPECT_TRUE(contains(posted.body, "decision=ACCEPT\n"));
  std::vector<simtest::Record> records = simulator_.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].verified()) << records[0].value("reason");
  EXPECT_TRUE(records[0].field("comments") == comments) << records[0].field("comments").size();

  // At the limit a body is taken (and refused as no XML); past it, it is
  // refused unread.
  const size_t limit = (size_t{4} << 20) + (size_t{64} << 10);
  posted = post(simulator_, std::string(limit, 'x'));
  EXPECT_EQ(posted.http_status, 500);
  EXPECT_EQ(element_text(posted.body, "faultcode"), "soap:Client") << posted.body.substr(0, 400);
  ASSERT_EQ(simulator_.records().size(), 2u);
  EXPECT_EQ(simulator_.records()[1].body().size(), limit);
  EXPECT_EQ(post(simulator_, std::string(limit + 1, 'x')).http_status, 413);
  EXPECT_EQ(simulator_.records().size(), 2u);
}

TEST(GatewaySimulatorTrust, CertificateOfAnotherMerchantIsRefused) {
  SimulatorOptions options;
  options.trust = {simtest::key_file("second.cert.pem")};
  GatewaySimulator simulator(options);
  ASSERT_TRUE(simulator.started()) << simulator.output();
  Posted posted = post(simulator, signed_nvp("amount=1.00"));
  EXPECT_EQ(posted.http_status, 500);
  EXPECT_EQ(element_text(posted.body, "faultcode"), "wsse:FailedAuthentication");
  EXPECT_EQ(simulator.records().at(0).value("signer"), "/CN=Test Merchant");
}

struct Scripted {
  const char* outcome;
  long http_status;
  const char* in_body;  // a piece the body holds; "" for no body at all
};

const Scripted SCRIPTED[] = {
    {"decline", 200, "\ndecision=REJECT\nreasonCode=203\n"},
    {"criticalServerFault", 500, "<faultcode>c:CriticalServerError</faultcode><faultstring>"},
    {"serverFault", 500, "<faultcode>c:ServerError</faultcode><faultstring>"},
    {"clientFault", 500, "<faultcode>soap:Client</faultcode><faultstring>"},
    {"faultWithoutString", 500, "<faultcode>c:ServerError</faultcode><detail><c:requestID>"},
    {"faultWithoutRequestId", 500, "</faultstring></soap:Fault>"},
    {"faultWithoutCode", 500, "<soap:Fault xmlns:wsse="},
    {"emptyFault", 500, ""},
    {"gatewayTimeout", 504, "504 Gateway Timeout"},
    {"serviceUnavailable", 503, "503 Service Unavailable"},
    {"redirect", 302, ""},
    {"emptyReply", 200, ""},
    {"notXml", 200, "not an XML document"},
    {"missingReply", 200, "<c:otherReply"},
    {"doctypeReply", 200, "<!DOCTYPE soap:Envelope [<!ENTITY leak SYSTEM"},
    {"commentFirstReply", 200, "?>\n<!--"},
    {"slowReply", 200, "decision=ACCEPT"},
    {"noSuchOutcome", 500, "Unknown simulatorOutcome: noSuchOutcome"},
};

TEST(GatewaySimulatorOutcomes, ChosenByTheRequestField) {
  SimulatorOptions options;
  options.delay_ms = 50;
  GatewaySimulator simulator(options);
  ASSERT_TRUE(simulator.started()) << simulator.output();
  for (const Scripted& scripted : SCRIPTED) {
    SCOPED_TRACE(scripted.outcome);
    Posted posted =
        post(simulator, signed_nvp(std::string("simulatorOutcome=") + scripted.outcome));
    ASSERT_EQ(posted.code, CURLE_OK);
    EXPECT_EQ(posted.http_status, scripted.http_status);
    if (*scripted.in_body == 0) {
      EXPECT_EQ(posted.body, "");
    } else {
      EXPECT_TRUE(contains(posted.body, scripted.in_body)) << posted.body;
    }
    EXPECT_EQ(simulator.records().back().value("outcome"), scripted.outcome);
  }
}

TEST(GatewaySimulatorOutcomes, StartUpFlagSetsTheDefaultAndTheFieldOverridesIt) {
  SimulatorOptions options;
  options.outcome = "gatewayTimeout";
  GatewaySimulator simulator(options);
  ASSERT_TRUE(simulator.started()) << simulator.output();
  EXPECT_EQ(post(simulator, signed_nvp("amount=1.00")).http_status, 504);
  EXPECT_EQ(post(simulator, signed_nvp("simulatorOutcome=reply")).http_status, 200);
}

TEST(GatewaySimulatorOutcomes, CutReplyBreaksOffMidBody) {
  GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  Posted posted = post(simulator, signed_nvp("simulatorOutcome=cutReply"));
  EXPECT_TRUE(posted.code == CURLE_PARTIAL_FILE || posted.code == CURLE_RECV_ERROR)
      << curl_easy_strerror(posted.code);
  EXPECT_FALSE(contains(posted.body, "</soap:Envelope>"));
}

TEST(GatewaySimulatorOutcomes, SlowReplyOutlastsATimeLimitAndStopCutsItShort) {
  SimulatorOptions options;
  options.delay_ms = 60000;
  GatewaySimulator simulator(options);
  ASSERT_TRUE(simulator.started()) << simulator.output();
  Posted posted = post(simulator, signed_nvp("simulatorOutcome=slowReply"), 1);
  EXPECT_EQ(posted.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(simulator.stop(), 0) << simulator.output();
}

TEST(GatewaySimulatorProcess, HelpListsEveryOutcome) {
  FILE* help = popen((std::string(TARV_GATEWAY_SIMULATOR) + " --help").c_str(), "r");
  ASSERT_NE(help, nullptr);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, help)) > 0;) text.append(buffer, n);
  EXPECT_EQ(pclose(help), 0);
  for (const char* line :
       {"\n  reply: ",
        "\n  decline: HTTP 200 with a declining reply: decision REJECT, reasonCode 203\n",
        "\n  slowReply: "})
    EXPECT_TRUE(contains(text, line)) << line << " in " << text;
}

// The backlog of the listening socket, as the kernel reports it (the Send-Q
// column of a listening socket); -1 when `ss` is not there.
long listen_backlog(int port) {
  std::string command = "ss -Hltn 'sport = :" + std::to_string(port) + "' 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return -1;
  char state[32] = "";
  long receive_queue = 0, backlog = -1;
  if (fscanf(out, "%31s %ld %ld", state, &receive_queue, &backlog) != 3) backlog = -1;
  pclose(out);
  return backlog;
}

// A backlog of 5 overflows under a load test's burst of connections, and a
// connection refused that way waits a second for its SYN to be sent again.
TEST(GatewaySimulatorProcess, ListensWithABacklogForLoadTests) {
  GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  long backlog = listen_backlog(simulator.port());
  if (backlog < 0) GTEST_SKIP() << "ss (iproute2) is needed to read the backlog";
  EXPECT_GE(backlog, 128);
}

TEST(GatewaySimulatorProcess, StopsCleanlyAndReportsItsPort) {
  GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  EXPECT_TRUE(contains(simulator.output(),
                       "listening on https://127.0.0.1:" + std::to_string(simulator.port()) + "/"));
  EXPECT_TRUE(contains(simtest::read_whole_file(simulator.ca_file()), "BEGIN CERTIFICATE"));
  EXPECT_EQ(simulator.stop(), 0) << simulator.output();
}

}  // namespace
