// Whole transactions through tarv_run_transaction against the gateway
// simulator over HTTPS with CA verification on: every status and its reply
// pairs in both request forms, and what the gateway received.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end_support.h"

namespace {

using e2e::Outcome;
using e2e::Pairs;
using simtest::GatewaySimulator;

// Selects which of the two request forms every case is sent in.
enum class Form { Nvp, Xml };

// What a reply pair must be. kRequestId: the id the simulator gave the
// request, as it recorded it.
enum Kind { kExact, kAbsent, kPresent, kContains, kMatches, kRequestId };

// text is read only by kExact, kContains and kMatches. kAbsent, kPresent and kRequestId ignore it.
struct Expect {
  const char* key;
  Kind kind;
  const char* text = "";
};

// timeout is passed as the "timeout" setting. Only slowReply lowers it, to "1", so its wait for a
// reply ends quickly.
struct Case {
  const char* outcome;
  int status;
  std::vector<Expect> pairs;
  const char* timeout = "20";
};

// The missingReply case expects a different message in each form, so the message is chosen by form
// in cases().
const char NVP_MISSING[] = "Failed to get nvpReply content.";
const char XML_MISSING[] = "Failed to get replyMessage node.";

// Each case's outcome name is sent as simulatorOutcome by request_for. The test then checks that
// the simulator recorded the same outcome, the status the client returned, and the reply pairs.
std::vector<Case> cases(Form form) {
  const bool nvp = form == Form::Nvp;
  // In the XML form the whole reply document comes back in _xmlDocument. So acceptance is a regex
  // over it, allowing an optional XML declaration before c:replyMessage.
  std::vector<Expect> accepted =
      nvp ? std::vector<Expect>{{"requestId", kRequestId},
                                {"decision", kExact, "ACCEPT"},
                                {"reasonCode", kExact, "100"},
                                {"authorizeCardResult_reasonCode", kExact, "100"},
                                {"_errorInfo", kAbsent}}
          : std::vector<Expect>{{"_xmlDocument", kMatches,
                                 "^(<\\?xml[^>]*>\\s*)?<c:replyMessage [^>]*>[\\s\\S]*"
                                 "<c:decision>ACCEPT</c:decision>[\\s\\S]*</c:replyMessage>\\s*$"},
                                {"_errorInfo", kAbsent}};
  // The NVP form also checks the echoed merchant reference. request_for builds it as "ref-" plus
  // the outcome, giving "ref-decline".
  std::vector<Expect> declined =
      nvp ? std::vector<Expect>{{"requestId", kRequestId},
                                {"merchantReferenceCode", kExact, "ref-decline"},
                                {"decision", kExact, "REJECT"},
                                {"reasonCode", kExact, "203"},
                                {"authorizeCardResult_reasonCode", kExact, "203"},
                                {"authorizeCardResult_reconciliationId", kAbsent},
                                {"_errorInfo", kAbsent}}
          : std::vector<Expect>{{"_xmlDocument", kMatches,
                                 "^(<\\?xml[^>]*>\\s*)?<c:replyMessage [^>]*>[\\s\\S]*"
                                 "<c:decision>REJECT</c:decision><c:reasonCode>203</c:reasonCode>"
                                 "<c:authorizeCardResult><c:reasonCode>203</c:reasonCode>"
                                 "</c:authorizeCardResult></c:replyMessage>\\s*$"},
                                {"_errorInfo", kAbsent}};
  // Expected statuses by outcome: 0 for reply and decline; 3 for gatewayTimeout, cutReply and
  // slowReply; 4 for replies that cannot be read; 5, 6 and 7 for the faults; 8 for
  // serviceUnavailable and redirect.
  return {
      {"reply", 0, accepted},
      {"decline", 0, declined},
      {"criticalServerFault", 5,
       {{"_faultCode", kExact, "c:CriticalServerError"},
        {"_faultString", kExact, "Critical error in the gateway"},
        {"_faultRequestID", kRequestId},
        {"_faultDocument", kContains, "<faultcode>c:CriticalServerError</faultcode>"},
        {"_errorInfo", kAbsent}}},
      {"serverFault", 6,
       {{"_faultCode", kExact, "c:ServerError"},
        {"_faultString", kPresent},
        {"_faultRequestID", kRequestId}}},
      {"faultWithoutString", 6,
       {{"_faultCode", kExact, "c:ServerError"},
        {"_faultString", kAbsent},
        {"_faultRequestID", kRequestId}}},
      {"faultWithoutRequestId", 6,
       {{"_faultString", kExact, "No request id here"}, {"_faultRequestID", kAbsent}}},
      {"clientFault", 7, {{"_faultCode", kExact, "soap:Client"}, {"_faultDocument", kPresent}}},
      {"faultWithoutCode", 4,
       {{"_errorInfo", kExact, "Fault code is missing."},
        {"_faultDocument", kContains, "A fault without a code"},
        {"_faultCode", kAbsent},
        {"_rawReply", kAbsent}}},
      {"emptyFault", 4,
       {{"_errorInfo", kExact, "Fault document is missing."},
        {"_rawReply", kExact, "(no response available)"}}},
      {"gatewayTimeout", 3,
       {{"_errorInfo", kExact, "HTTP Error"}, {"_rawReply", kContains, "504 Gateway Timeout"}}},
      {"serviceUnavailable", 8,
       {{"_errorInfo", kExact, "HTTP Error"}, {"_rawReply", kContains, "503 Service Unavailable"}}},
      {"redirect", 8,
       {{"_errorInfo", kExact, "HTTP Error"}, {"_rawReply", kExact, "(no response available)"}}},
      {"emptyReply", 4,
       {{"_errorInfo", kExact, "Soap envelope is missing in the reply."},
        {"_rawReply", kExact, "(no response available)"}}},
      {"notXml", 4,
       {{"_errorInfo", kPresent}, {"_rawReply", kExact, "this is not an XML document\n"}}},
      {"missingReply", 4,
       {{"_errorInfo", kExact, nvp ? NVP_MISSING : XML_MISSING},
        {"_rawReply", kContains, "<c:otherReply"}}},
      // The reply declares an external entity: refused, never resolved.
      {"doctypeReply", 4,
       {{"_errorInfo", kPresent},
        {"_rawReply", kContains, "<!DOCTYPE"},
        {"requestId", kAbsent},
        {"entityValue", kAbsent},
        {"_xmlDocument", kAbsent}}},
      {"cutReply", 3, {{"_errorInfo", kMatches, "^(18|56) : .*"}, {"_rawReply", kAbsent}}},
      {"slowReply", 3, {{"_errorInfo", kMatches, "^28 : .*"}}, "1"},
  };
}

// Both forms carry the same merchant reference and simulatorOutcome. In the NVP form they are
// pairs; in the XML form they are elements of the request document.
Pairs request_for(Form form, const std::string& outcome) {
  if (form == Form::Nvp)
    return {{"merchantReferenceCode", "ref-" + outcome},
            {"simulatorOutcome", outcome},
            {"authorizeCard_run", "true"},
            {"amount", "5.00"},
            {"currency", "EUR"}};
  return e2e::xml_request("<merchantReferenceCode>ref-" + outcome +
                          "</merchantReferenceCode><simulatorOutcome>" + outcome +
                          "</simulatorOutcome><authorizeCard run=\"true\"/>");
}

// request_id is taken from the simulator's record of this request. kRequestId therefore ties the
// reply to the request the gateway saw.
void check_pair(const Outcome& outcome, const Expect& expect, const std::string& request_id) {
  SCOPED_TRACE(expect.key);
  std::string value = outcome.get(expect.key);
  switch (expect.kind) {
    case kExact: EXPECT_EQ(value, expect.text); break;
    // The value is streamed so that a failure shows what the unexpected pair held.
    case kAbsent: EXPECT_FALSE(outcome.has(expect.key)) << value; break;
    case kPresent: EXPECT_TRUE(outcome.has(expect.key)); break;
    case kContains: EXPECT_NE(value.find(expect.text), std::string::npos) << value; break;
    // regex_match must cover the whole value, not just find a match inside it.
    case kMatches:
      EXPECT_TRUE(std::regex_match(value, std::regex(expect.text)))
          << value;
      break;
    case kRequestId:
      // Checking that the recorded id is non-empty first means an empty value cannot pass by
      // equalling an empty id.
      EXPECT_FALSE(request_id.empty());
      EXPECT_EQ(value, request_id);
      break;
  }
}

class EveryOutcome : public ::testing::TestWithParam<Form> {};

TEST_P(EveryOutcome, GivesItsStatusAndReplyPairsAndWasVerifiedByTheGateway) {
  // One simulator serves every case, so its records accumulate. That is why the count is taken
  // before each run.
  GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  for (const Case& c : cases(GetParam())) {
    SCOPED_TRACE(c.outcome);
    Pairs config = e2e::with(e2e::simulator_config(simulator), {{"timeout", c.timeout}});
    size_t before = simulator.records().size();
    Outcome outcome = e2e::run(config, request_for(GetParam(), c.outcome));
    EXPECT_EQ(outcome.status, c.status) << outcome.text();
    std::vector<simtest::Record> records = simulator.records();
    // Every outcome, including the faults and the failed replies, must leave exactly one new
    // record, because each case sends once.
    ASSERT_EQ(records.size(), before + 1);
    const simtest::Record& record = records.back();
    EXPECT_TRUE(record.verified()) << record.value("reason");
    EXPECT_EQ(record.value("outcome"), c.outcome);
    // The simulator's record of the form must match the form the client was asked to send.
    EXPECT_EQ(record.value("form"), GetParam() == Form::Nvp ? "nvp" : "xml");
    for (const Expect& expect : c.pairs) check_pair(outcome, expect, record.value("requestId"));
  }
}

// The name generator gives the two instantiations the test names Nvp and Xml.
INSTANTIATE_TEST_SUITE_P(BothForms, EveryOutcome, ::testing::Values(Form::Nvp, Form::Xml),
                         [](const auto& info) {
                           return std::string(info.param == Form::Nvp ? "Nvp" : "Xml");
                         });

// &, < and > must be escaped inside the envelope. The reply pair must come back equal to the
// original text.
TEST(EndToEnd, NvpReplyEchoesTheMerchantReferenceWithItsEscapesUndone) {
  GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  Outcome outcome = e2e::run(e2e::simulator_config(simulator),
                             Pairs{{"merchantReferenceCode", "A&B <order> 7"}});
  ASSERT_EQ(outcome.status, 0) << outcome.text();
  EXPECT_EQ(outcome.get("merchantReferenceCode"), "A&B <order> 7");
}

// The reply's document begins with a comment before the envelope: read in
// the NVP form; in the XML form, where the reply document is cut down to its
// replyMessage, reported with the body, never a crash.
TEST(EndToEnd, ReplyWithACommentBeforeTheEnvelope) {
  GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  Pairs config = e2e::simulator_config(simulator);
  Outcome nvp = e2e::run(config, request_for(Form::Nvp, "commentFirstReply"));
  EXPECT_EQ(nvp.status, 0) << nvp.text();
  EXPECT_EQ(nvp.get("decision"), "ACCEPT");
  // The same configuration is used for both forms, so only the form differs between the two runs.
  Outcome xml = e2e::run(config, request_for(Form::Xml, "commentFirstReply"));
  EXPECT_EQ(xml.status, 4) << xml.text();
  EXPECT_TRUE(xml.has("_errorInfo"));
  EXPECT_NE(xml.get("_rawReply").find("<!-- reply of the gateway simulator -->"), std::string::npos);
  // The failed XML reply leaves no _xmlDocument pair, only the error and the raw reply.
  EXPECT_FALSE(xml.has("_xmlDocument"));
}

// A request whose envelope is just under the client's 4 MiB bound: signed,
// it is larger than the bound, and the gateway takes and verifies it whole.
TEST(EndToEnd, RequestNearTheEnvelopeBoundReachesTheGatewayWhole) {
  GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  // (4 << 20) − 1024 = 4,193,280 characters. This leaves 1024 bytes of the 4 MiB bound for the
  // rest of the unsigned envelope.
  const std::string comments((size_t{4} << 20) - 1024, 'c');
  // Sanitizer builds take many seconds to sign and verify 4 MiB.
  Outcome outcome = e2e::run(e2e::with(e2e::simulator_config(simulator), {{"timeout", "300"}}),
                             Pairs{{"merchantReferenceCode", "large"}, {"comments", comments}});
  // The failure text is cut to 400 characters because the whole outcome would be over 4 MiB.
  EXPECT_EQ(outcome.status, 0) << outcome.text().substr(0, 400);
  EXPECT_EQ(outcome.get("decision"), "ACCEPT");
  std::vector<simtest::Record> records = simulator.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].verified()) << records[0].value("reason");
  // The signed body received by the gateway must exceed 4,194,304 bytes, proving that the bound
  // applies before signing.
  EXPECT_GT(records[0].body().size(), size_t{4} << 20);
  // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure prints only the size, not two 4 MiB
  // strings.
  EXPECT_TRUE(records[0].field("comments") == comments) << records[0].field("comments").size();
}

// The log file is emptied (as logrotate's copytruncate does) while the
// transaction waits for its reply: the transaction's next entry begins the
// file with its file start.
TEST(EndToEnd, LogEmptiedWhileTheReplyIsAwaitedBeginsAgainWithItsFileStart) {
  simtest::SimulatorOptions options;
  // The 60-second delay far outlasts the 2-second timeout. The transaction therefore ends with a
  // receive error while the log is being truncated.
  options.delay_ms = 60000;
  GatewaySimulator simulator(options);
  ASSERT_TRUE(simulator.started()) << simulator.output();
  const std::string log = simulator.file("tarv.log");
  Pairs config = e2e::with(e2e::simulator_config(simulator),
                           {{"timeout", "2"},
                            {"enableLog", "true"},
                            {"logDirectory", simulator.file("")},
                            {"logFilename", "tarv.log"}});
  // The transaction runs on another thread so this thread can truncate the log while the
  // transaction waits.
  std::future<Outcome> waiting = std::async(std::launch::async, [&] {
    return e2e::run(config, Pairs{{"simulatorOutcome", "slowReply"}});
  });
  // The simulator records a request before it waits to answer it.
  for (int i = 0; i < 200 && simulator.records().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The poll above waits at most 200 × 10 ms. This ASSERT ensures the request is already recorded,
  // and so awaiting its reply, before the file is emptied.
  ASSERT_EQ(simulator.records().size(), 1u);
  // Truncating to zero bytes in place mirrors copytruncate. The file keeps its name and any open
  // descriptor.
  ASSERT_EQ(truncate(log.c_str(), 0), 0);
  Outcome outcome = waiting.get();
  EXPECT_EQ(outcome.status, 3) << outcome.text();

  const std::string text = simtest::read_whole_file(log);
  // The whole file must be exactly these three entries. No start entry from before the truncation
  // may remain, and the file must begin again with its FILESTART line.
  const std::regex entries(
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d +\\d+ FILESTART  > TARVELON LOG FILE\n"
      "[^\n]+ ERROR      > 28 : [^\n]*\n"
      "[^\n]+ TRANSTATUS > TARV_S_RECEIVE_ERROR\n");
  EXPECT_TRUE(std::regex_match(text, entries)) << text;
}

// The files in `directory` whose names begin with `prefix`.
std::vector<std::string> files_named(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> names;
  // With an error_code, a missing directory gives an empty list instead of throwing.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 matches only at the start, so this is a starts-with test.
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  // Sorting puts the bare log name before its archive, because it is a prefix of the archive name.
  // The checks after the two transactions rely on that order.
  std::sort(names.begin(), names.end());
  return names;
}

void remove_files_named(const std::string& directory, const std::string& prefix) {
  std::error_code ignored;
  for (const std::string& name : files_named(directory, prefix))
    std::filesystem::remove(directory + "/" + name, ignored);
}

// Removes the files named with the prefix when the test ends, whichever way
// it ends.
struct RemoveFilesNamed {
  std::string directory;
  std::string prefix;
  // The destructor also runs when an ASSERT returns early, so no named files outlive the test.
  ~RemoveFilesNamed() { remove_files_named(directory, prefix); }
};

// A log file name of `length` bytes beginning with `prefix`.
std::string name_of_length(const std::string& prefix, size_t length) {
  // length must be at least prefix.size(); the rest is filled with 'n'. For example, a 21-byte
  // prefix at length 234 gets 213 'n' characters.
  return prefix + std::string(length - prefix.size(), 'n');
}

// The log file's own name leaves room for the names derived from it: 234
// bytes are begun and archived; a longer name (whose archive or private name
// the system would refuse, past 255 bytes) is refused before anything is
// sent. The directory is short, so that the whole path stays within 256.
TEST(EndToEnd, LogFileNameLeavesRoomForItsDerivedNames) {
  GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  const std::string directory = "/tmp";
  // The process id keeps runs of this test in separate processes from touching each other's files
  // in /tmp.
  const std::string prefix = "tarv-name-limit-" + std::to_string(getpid()) + "-";
  // This is declared before any file is made, so cleanup covers every exit below.
  const RemoveFilesNamed cleanup{directory, prefix};
  // With logMaximumSize at "0", the test expects each new transaction to archive the file left by
  // the one before.
  const Pairs logged = {{"enableLog", "true"}, {"logDirectory", directory}, {"logMaximumSize", "0"}};

  const std::string at_limit = name_of_length(prefix, 234);
  const Pairs config =
      e2e::with(e2e::with(e2e::simulator_config(simulator), logged), {{"logFilename", at_limit}});
  // Two runs: the first begins the log, the second archives it and begins a new one.
  for (int i = 0; i < 2; ++i) {
    Outcome outcome = e2e::run(config, Pairs{{"amount", "1.00"}});
    EXPECT_EQ(outcome.status, 0) << outcome.text();
  }
  // The second transaction archived the first one's file.
  const std::vector<std::string> files = files_named(directory, prefix);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], at_limit);
  // The archive name is the log name, ".", and an 8-digit date, "T" and 6-digit time stamp, with
  // an optional fractional part.
  EXPECT_TRUE(std::regex_match(files[1], std::regex(at_limit + "\\.\\d{8}T\\d{6}(\\.\\d+)?")))
      << files[1];
  // The accepted files are removed here so the over-limit loop sees only what it creates.
  remove_files_named(directory, prefix);
  EXPECT_EQ(simulator.records().size(), 2u);

  // Unchecked, 240 bytes would make a log whose archive name ("." and a
  // 15-character stamp more) the system refuses; 247, a log that cannot even
  // be begun under its private name (".new.<pid>.0" more).
  for (size_t length : {235, 240, 247}) {
    SCOPED_TRACE(length);
    const Pairs over = e2e::with(e2e::with(e2e::simulator_config(simulator), logged),
                                 {{"logFilename", name_of_length(prefix, length)}});
    for (int i = 0; i < 2; ++i) {
      Outcome outcome = e2e::run(over, Pairs{{"amount", "1.00"}});
      // Each over-limit length is refused with status 1, on both runs.
      EXPECT_EQ(outcome.status, 1) << outcome.text();
      EXPECT_EQ(outcome.get("_errorInfo"), "logFilename cannot exceed 234 characters.");
    }
    // No file of the refused name exists, not even a partly begun one.
    EXPECT_EQ(files_named(directory, prefix), std::vector<std::string>{});
    remove_files_named(directory, prefix);
  }
  // The count stays at the two accepted transactions, which shows that refused names sent nothing.
  EXPECT_EQ(simulator.records().size(), 2u) << "nothing sent with a refused name";
}

TEST(EndToEnd, UntrustedMerchantIsRefusedByTheGatewayWithAFault) {
  simtest::SimulatorOptions options;
  // The simulator's trust list holds only second.cert.pem. The merchant's signature is therefore
  // refused with an authentication fault, status 7.
  options.trust = {simtest::key_file("second.cert.pem")};
  GatewaySimulator simulator(options);
  ASSERT_TRUE(simulator.started()) << simulator.output();
  Outcome outcome = e2e::run(e2e::simulator_config(simulator), Pairs{{"amount", "1.00"}});
  EXPECT_EQ(outcome.status, 7) << outcome.text();
  EXPECT_EQ(outcome.get("_faultCode"), "wsse:FailedAuthentication");
  // The fault carries the id the simulator recorded, so the request did reach it.
  EXPECT_EQ(outcome.get("_faultRequestID"), simulator.records().at(0).value("requestId"));
}

TEST(EndToEnd, SigningFailureSendsNothing) {
  GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  Outcome outcome = e2e::run(
      e2e::with(e2e::simulator_config(simulator), {{"password", "not-the-password"}}),
      Pairs{{"amount", "1.00"}});
  EXPECT_EQ(outcome.status, 1) << outcome.text();
  EXPECT_TRUE(std::regex_match(outcome.get("_errorInfo"),
                               std::regex("Failed to sign the document \\(0x[0-9A-F]+\\)\\.")))
      << outcome.text();
  // Signing fails before any connection is made, so the simulator records nothing.
  EXPECT_TRUE(simulator.records().empty());
}

TEST(EndToEnd, SendFailures) {
  GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  Pairs config = e2e::simulator_config(simulator);
  // A server certificate that the configured CA bundle did not issue.
  Outcome untrusted = e2e::run(
      e2e::with(config, {{"sslCertFile", simtest::key_file("ca.cert.pem")}}), Pairs{{"a", "1"}});
  EXPECT_EQ(untrusted.status, 2) << untrusted.text();
  // Both failures give status 2 but different libcurl codes at the start of _errorInfo, which
  // tells the two causes apart.
  EXPECT_EQ(untrusted.get("_errorInfo").rfind("60 : ", 0), 0u) << untrusted.text();
  // A port that is bound but does not listen refuses the connection, and no
  // other test can take it while the socket is held.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string closed = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  Outcome refused = e2e::run(e2e::with(config, {{"serverURL", closed}}), Pairs{{"a", "1"}});
  // The socket is closed only after the run, so the port stays held and refusing throughout the
  // transaction.
  close(fd);
  EXPECT_EQ(refused.status, 2) << refused.text();
  EXPECT_EQ(refused.get("_errorInfo").rfind("7 : ", 0), 0u) << refused.text();
}

TEST(EndToEnd, NoSslVerifyAcceptsAServerCertificateOfAnotherCa) {
  GatewaySimulator simulator;
  ASSERT_TRUE(simulator.started()) << simulator.output();
  Pairs config = e2e::with(e2e::simulator_config(simulator),
                           {{"sslCertFile", simtest::key_file("ca.cert.pem")}});
  // The same configuration without noSSLVerify fails with status 2. Only the flag changes the
  // result.
  EXPECT_EQ(e2e::run(config, Pairs{{"a", "1"}}).status, 2);
  Outcome unverified = e2e::run(e2e::with(config, {{"noSSLVerify", "true"}}), Pairs{{"a", "1"}});
  EXPECT_EQ(unverified.status, 0) << unverified.text();
  EXPECT_EQ(unverified.get("decision"), "ACCEPT");
  // Even with server verification off, the request is still signed, and the gateway verifies it.
  EXPECT_TRUE(simulator.records().back().verified());
}

}  // namespace
