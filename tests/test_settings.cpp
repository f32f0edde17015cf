// Effective settings: configurations and requests against the settings they
// give or the message they fail with, in the NVP and the XML form, and the
// path, flag and number helpers behind them.
#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "settings.h"
#include "tarvelon.h"
#include "transaction.h"
#include "xml_helpers.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Expected server URLs for the test and production endpoints at major version 1, and the namespace
// derived from target version "1.26"; the tables compare settings against these strings byte for
// byte.
const char kTestUrl1[] = "https://payments-test.tarvelon.com/commerce/1.x/transactionProcessor";
const char kProdUrl1[] = "https://payments.tarvelon.com/commerce/1.x/transactionProcessor";
const char kNamespace126[] = "urn:schemas-tarvelon-com:transaction-data-1.26";

// Builds a string of length copies of c, so each boundary case can sit exactly on a limit:
// text(32) is the longest merchant id that is accepted and text(33) the shortest that is refused.
std::string text(size_t length, char c = 'a') { return std::string(length, c); }

// The smallest configuration that succeeds, changed by replacing or adding
// pairs and by removing keys.
Pairs config(const Pairs& changes = {}, const std::vector<std::string>& removed = {}) {
  // With no changes this gives merchant m1, version 1.26 and keys directory /keys, which the first
  // test shows is enough for the computation to succeed.
  Pairs pairs = {{"merchantID", "m1"}, {"targetAPIVersion", "1.26"}, {"keysDirectory", "/keys"}};
  // A change overwrites every pair with the same key and is appended only when no pair has that
  // key. So config({{"timeout","30"},{"m1.timeout","45"}}) ends with five pairs, while
  // config({{"merchantID","x"}}) still has three.
  for (const auto& change : changes) {
    bool replaced = false;
    for (auto& pair : pairs) {
      if (pair.first == change.first) {
        pair.second = change.second;
        replaced = true;
      }
    }
    if (!replaced) pairs.push_back(change);
  }
  // Removal erases every pair with the key, including pairs that were just added. erase returns
  // the following iterator, so the loop advances by hand only when nothing was erased.
  for (const auto& key : removed) {
    for (auto it = pairs.begin(); it != pairs.end();) it = it->first == key ? pairs.erase(it) : it + 1;
  }
  return pairs;
}

// Every field of the record as text, by name, so that the tables can list
// the fields they check.
std::string field(const TarvSettings& s, const std::string& name) {
  // Numbers and flags are turned into text with std::to_string, so the tables write them as
  // decimals: a timeout of 110 is compared as "110", and a flag that is set as "1".
  if (name == "namespace_uri") return s.namespace_uri;
  if (name == "merchant_id") return s.merchant_id;
  if (name == "key_path") return s.key_path;
  if (name == "server_url") return s.server_url;
  if (name == "password") return s.password;
  if (name == "enable_log") return std::to_string(s.enable_log);
  if (name == "log_signed_messages") return std::to_string(s.log_signed_messages);
  if (name == "log_file_path") return s.log_file_path;
  if (name == "log_maximum_size") return std::to_string(s.log_maximum_size);
  if (name == "timeout") return std::to_string(s.timeout);
  if (name == "proxy_server") return s.proxy_server;
  if (name == "proxy_type") return std::to_string(s.proxy_type);
  if (name == "proxy_username") return s.proxy_username;
  if (name == "proxy_password") return s.proxy_password;
  if (name == "curl_verbose") return std::to_string(s.curl_verbose);
  if (name == "ssl_cert_file") return s.ssl_cert_file;
  if (name == "no_ssl_verify") return std::to_string(s.no_ssl_verify);
  // ADD_FAILURE records the failure and lets the test go on, so a misspelt name in a table fails
  // that check without hiding the remaining ones.
  ADD_FAILURE() << "no field " << name;
  return "";
}

// One table row. It holds the configuration and request pairs, the expected message, and the
// fields to compare afterwards. Fields are compared on success and on failure alike, so a failing
// row can also say what was or was not written before the stop; fields it does not list are not
// checked.
struct Case {
  const char* name;
  Pairs config;
  Pairs request;
  const char* error;  // nullptr: the computation succeeds
  Pairs fields;       // expected field values, as text
};

// Creates a fresh map and adds the pairs in their given order. The caller owns the map;
// SettingsRun destroys both of its maps in its destructor.
TarvMap* make_map(const Pairs& pairs) {
  TarvMap* map = tarv_create_map();
  for (const auto& pair : pairs) tarv_add(map, pair.first.c_str(), pair.second.c_str());
  return map;
}

// One transaction record over its own maps, released at the end.
class SettingsRun {
 public:
  // The constructor runs the computation at once, so each SettingsRun is one finished run. A
  // document passed in belongs to the run from then on and is released by the destructor.
  SettingsRun(const Pairs& config, const Pairs& request, xercesc::DOMDocument* document = nullptr) {
    // Zeroing the whole record first leaves every member not set below at zero or null, so the
    // computation sees only the maps and the document chosen here.
    memset(&transaction, 0, sizeof transaction);
    transaction.config = make_map(config);
    transaction.request = make_map(request);
    // The reply map is a member and the transaction keeps its address, so the computation can
    // store a new map through transaction.reply and error() reads whatever is there afterwards.
    reply = tarv_create_map();
    transaction.reply = &reply;
    transaction.request_document = document;
    // Stale values must not survive: the computation starts from zeros.
    memset(&transaction.settings, 0x7f, sizeof transaction.settings);
    // The byte fill above would leave this pointer holding filler bytes. Setting it to null lets
    // the destructor call free whether or not the computation allocated the string, since free of
    // null does nothing.
    transaction.settings.xml_namespace_uri = nullptr;
    result = get_effective_settings(&transaction);
  }
  // Frees the UTF-16 namespace copy and releases the document, then destroys all three maps. Each
  // map is owned by the run, including a reply map replaced through transaction.reply.
  ~SettingsRun() {
    free(transaction.settings.xml_namespace_uri);
    if (transaction.request_document != nullptr) transaction.request_document->release();
    tarv_destroy_map(transaction.config);
    tarv_destroy_map(transaction.request);
    tarv_destroy_map(reply);
  }
  // Returns the error entry of the reply, or nullptr when none was written; check relies on this
  // to tell success from failure.
  const char* error() const { return tarv_get(reply, TARV_SK_ERROR_INFO); }
  const TarvSettings& settings() const { return transaction.settings; }

  // The members are public so that tests can inspect the request map and the request document
  // after the run.
  TarvTransaction transaction;
  TarvMap* reply;
  int result;
};

// Runs one case. A failure must give TARV_S_PRE_SEND_ERROR and exactly one reply entry holding the
// expected message; a success must give 0 and an empty reply. The listed fields are compared in
// both branches.
void check(const Case& c) {
  // Many rows share one test, so every failure carries the row's name.
  SCOPED_TRACE(c.name);
  SettingsRun run(c.config, c.request);
  if (c.error != nullptr) {
    EXPECT_EQ(run.result, TARV_S_PRE_SEND_ERROR);
    EXPECT_STREQ(run.error(), c.error);
    EXPECT_EQ(tarv_get_count(run.reply), 1) << "a failure is reported once";
  } else {
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.error(), nullptr) << run.error();
    EXPECT_EQ(tarv_get_count(run.reply), 0);
  }
  for (const auto& [name, expected] : c.fields) {
    EXPECT_EQ(field(run.settings(), name), expected) << name;
  }
}

void check_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) check(c);
}

// The defaults follow from the three keys: the key path is directory + "/" + merchant id + ".p12",
// the password is the merchant id, the test URL is used, the timeout is 110 and the CA bundle sits
// in the keys directory. Every logging and proxy field stays empty or zero.
TEST(EffectiveSettings, SmallestConfigurationGetsEveryDefault) {
  SettingsRun run(config(), {});
  ASSERT_EQ(run.result, 0) << run.error();
  const TarvSettings& s = run.settings();
  EXPECT_STREQ(s.merchant_id, "m1");
  EXPECT_STREQ(s.namespace_uri, kNamespace126);
  EXPECT_STREQ(s.key_path, "/keys/m1.p12");
  EXPECT_STREQ(s.password, "m1");
  EXPECT_STREQ(s.server_url, kTestUrl1);
  EXPECT_EQ(s.enable_log, 0);
  EXPECT_EQ(s.log_signed_messages, 0);
  EXPECT_STREQ(s.log_file_path, "");
  EXPECT_EQ(s.log_maximum_size, 0);
  EXPECT_EQ(s.timeout, 110);
  EXPECT_STREQ(s.proxy_server, "");
  EXPECT_EQ(s.proxy_type, 0);
  EXPECT_STREQ(s.proxy_username, "");
  EXPECT_STREQ(s.proxy_password, "");
  EXPECT_EQ(s.curl_verbose, 0);
  EXPECT_STREQ(s.ssl_cert_file, "/keys/ca-bundle.crt");
  EXPECT_EQ(s.no_ssl_verify, 0);

  // xml_namespace_uri is a separate allocated UTF-16 copy of namespace_uri, which the destructor
  // frees.
  ASSERT_NE(s.xml_namespace_uri, nullptr);
  EXPECT_EQ(std::u16string(s.xml_namespace_uri),
            std::u16string(u"urn:schemas-tarvelon-com:transaction-data-1.26"));
  // The configured merchant id was added to the request.
  EXPECT_STREQ(tarv_get(run.transaction.request, "merchantID"), "m1");
}

TEST(EffectiveSettings, MerchantId) {
  // The limit is 32 bytes wherever the id comes from. An id in the request wins and the configured
  // one is not read, so a 40-byte configured id does no harm. An empty request id makes the
  // per-merchant prefix just ".", yet ".timeout" is not consulted and the plain timeout of 7 is
  // used.
  check_all({
      {"32 bytes accepted", config({{"merchantID", text(32)}}), {}, nullptr,
       {{"merchant_id", text(32)}, {"password", text(32)}, {"key_path", "/keys/" + text(32) + ".p12"}}},
      {"33 bytes refused", config({{"merchantID", text(33)}}), {},
       "merchantID cannot exceed 32 characters.", {{"merchant_id", ""}, {"namespace_uri", ""}}},
      {"33 bytes in the request refused", config(), {{"merchantID", text(33)}},
       "merchantID cannot exceed 32 characters.", {}},
      {"absent everywhere", config({}, {"merchantID"}), {}, "merchantID is required.", {}},
      {"the request's wins; the configured one is not read", config({{"merchantID", text(40)}}),
       {{"merchantID", "r1"}}, nullptr, {{"merchant_id", "r1"}, {"key_path", "/keys/r1.p12"}}},
      {"has no per-merchant form", config({{"m1.merchantID", "m2"}}), {}, nullptr,
       {{"merchant_id", "m1"}}},
      {"empty in the request: plain keys only", config({{".timeout", "5"}, {"timeout", "7"}}),
       {{"merchantID", ""}}, nullptr,
       {{"merchant_id", ""}, {"timeout", "7"}, {"key_path", "/keys/.p12"}, {"password", ""}}},
  });
}

// A request that has its own merchantID keeps it and gets nothing added, so its count stays at 1.
TEST(EffectiveSettings, RequestMerchantIdIsLeftAloneAndConfiguredOneIsAdded) {
  {
    SettingsRun run(config(), {{"merchantID", "r1"}});
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(tarv_get_count(run.transaction.request), 1);
    EXPECT_STREQ(tarv_get(run.transaction.request, "merchantID"), "r1");
  }
  {
    // Added before a later key fails, and it stays there.
    SettingsRun run(config({}, {"keysDirectory"}), {{"amount", "1.00"}});
    // The failing key comes after the merchant step, so the configured id has already been added.
    // The count of 2 is amount plus the added merchantID, and merchant and namespace settings are
    // already filled.
    EXPECT_EQ(run.result, 1);
    EXPECT_STREQ(run.error(), "keysDirectory is required.");
    EXPECT_EQ(tarv_get_count(run.transaction.request), 2);
    EXPECT_STREQ(tarv_get(run.transaction.request, "merchantID"), "m1");
    EXPECT_STREQ(run.settings().merchant_id, "m1");
    EXPECT_STREQ(run.settings().namespace_uri, kNamespace126);
    EXPECT_STREQ(run.settings().key_path, "") << "the failing step writes nothing";
  }
  {
    // A merchant id that fails its limit is not added.
    SettingsRun run(config({{"merchantID", text(33)}}), {});
    // An id refused by its limit never reaches the request map, which stays empty.
    EXPECT_EQ(tarv_get_count(run.transaction.request), 0);
  }
}

TEST(EffectiveSettings, PerMerchantKeysWinOverPlainOnes) {
  // A per-merchant key is the merchant id, a dot and the plain key, and it wins over the plain key
  // whenever it is present. An empty per-merchant timeout is still present and reads as 0. The
  // merchant that selects the keys is the effective one, here r1 from the request, and error
  // messages name the plain key.
  check_all({
      {"per-merchant value", config({{"timeout", "30"}, {"m1.timeout", "45"}}), {}, nullptr,
       {{"timeout", "45"}}},
      {"empty per-merchant value is present", config({{"timeout", "30"}, {"m1.timeout", ""}}), {},
       nullptr, {{"timeout", "0"}}},
      {"plain value alone", config({{"timeout", "30"}}), {}, nullptr, {{"timeout", "30"}}},
      {"other merchant's value ignored", config({{"timeout", "30"}, {"m2.timeout", "45"}}), {},
       nullptr, {{"timeout", "30"}}},
      {"request merchant selects its keys", config({{"r1.keysDirectory", "/r1"}}),
       {{"merchantID", "r1"}}, nullptr, {{"key_path", "/r1/r1.p12"}, {"ssl_cert_file", "/r1/ca-bundle.crt"}}},
      {"message names the plain key", config({{"m1.password", text(33)}}), {},
       "password cannot exceed 32 characters.", {}},
      {"per-merchant target version", config({{"m1.targetAPIVersion", "7.1"}}), {}, nullptr,
       {{"namespace_uri", "urn:schemas-tarvelon-com:transaction-data-7.1"},
        {"server_url", "https://payments-test.tarvelon.com/commerce/7.x/transactionProcessor"}}},
  });
}

TEST(EffectiveSettings, NamespaceAndServerUrl) {
  // The derived namespace is a 42-byte prefix plus the version and must fit 64 bytes, so the
  // version may be 22 bytes. A 23-byte version is refused with a message naming targetAPIVersion
  // and leaves namespace_uri empty.
  const std::string version22 = "1." + text(20, '3');  // fills the derived namespace to 64
  // The URL uses the text before the first dot as its major version, or the whole version when
  // there is no dot, up to 4 bytes: "1234.5" gives 1234.x and "12345.1" fails. A configured
  // serverURL, even an empty one, skips this check.
  check_all({
      {"configured namespace; version serves the URL",
       config({{"namespaceURI", "urn:x"}, {"targetAPIVersion", "2.0"}}), {}, nullptr,
       {{"namespace_uri", "urn:x"},
        {"server_url", "https://payments-test.tarvelon.com/commerce/2.x/transactionProcessor"}}},
      {"namespace 64 accepted", config({{"namespaceURI", text(64)}}), {}, nullptr,
       {{"namespace_uri", text(64)}}},
      {"namespace 65 refused", config({{"namespaceURI", text(65)}}), {},
       "namespaceURI cannot exceed 64 characters.", {}},
      {"neither namespace nor version", config({}, {"targetAPIVersion"}), {},
       "targetAPIVersion or namespaceURI is required.", {}},
      {"neither server URL nor version",
       config({{"namespaceURI", "urn:x"}}, {"targetAPIVersion"}), {},
       "targetAPIVersion or serverURL is required.", {{"namespace_uri", "urn:x"}}},
      {"derived namespace of exactly 64", config({{"targetAPIVersion", version22}}), {}, nullptr,
       {{"namespace_uri", "urn:schemas-tarvelon-com:transaction-data-" + version22}}},
      {"derived namespace past its field", config({{"targetAPIVersion", version22 + "3"}}), {},
       "targetAPIVersion cannot exceed 22 characters.", {{"namespace_uri", ""}}},
      {"non-ASCII namespace", config({{"namespaceURI", "urn:\xc3\xa9"}}), {},
       "Failed to transcode the namespace URI.", {}},
      {"major version of 4", config({{"targetAPIVersion", "1234.5"}}), {}, nullptr,
       {{"server_url", "https://payments-test.tarvelon.com/commerce/1234.x/transactionProcessor"}}},
      {"major version of 5", config({{"targetAPIVersion", "12345.1"}}), {},
       "Major version in target_api_version cannot exceed 4 characters.", {{"server_url", ""}}},
      {"version without a dot", config({{"targetAPIVersion", "7"}}), {}, nullptr,
       {{"server_url", "https://payments-test.tarvelon.com/commerce/7.x/transactionProcessor"}}},
      {"configured URL: major version not examined",
       config({{"targetAPIVersion", "12345.1"}, {"namespaceURI", "urn:x"}, {"serverURL", "https://h/p"}}),
       {}, nullptr, {{"server_url", "https://h/p"}}},
      {"empty server URL is present", config({{"serverURL", ""}}), {}, nullptr, {{"server_url", ""}}},
      {"server URL 128 accepted", config({{"serverURL", text(128)}}), {}, nullptr,
       {{"server_url", text(128)}}},
      {"server URL 129 refused", config({{"serverURL", text(129)}}), {},
       "serverURL cannot exceed 128 characters.", {}},
  });
}

TEST(EffectiveSettings, ProductionSwitchAcceptsOnlyTrueAndOne) {
  // Only the exact strings "true" and "1" select production. Case, blanks, an empty value and a
  // missing key all keep the test URL; nullptr in this table means the key is left out.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"true", kProdUrl1}, {"1", kProdUrl1},    {"TRUE", kTestUrl1}, {"yes", kTestUrl1},
      {" 1", kTestUrl1},   {"", kTestUrl1},     {"0", kTestUrl1},    {nullptr, kTestUrl1}};
  for (const auto& [value, url] : cases) {
    SCOPED_TRACE(value == nullptr ? "(absent)" : value);
    Pairs pairs = value == nullptr ? config() : config({{"sendToProduction", value}});
    SettingsRun run(pairs, {});
    ASSERT_EQ(run.result, 0);
    EXPECT_STREQ(run.settings().server_url, url);
  }
}

TEST(EffectiveSettings, KeyPathPasswordAndCaBundle) {
  // 1 + 248 = 249 bytes, plus "/" and "m1.p12" gives exactly 256. The default CA bundle, directory
  // + "/ca-bundle.crt", would then be 264 bytes, so the accepted case sets sslCertFile to "/ca".
  const std::string dir_for_256 = "/" + text(248);  // + "/" + "m1.p12" = 256
  // The key path is built and checked before the CA bundle. A key path that is too long leaves
  // key_path empty, while a default bundle that is too long fails with key_path already written. A
  // trailing slash on the directory is not doubled.
  check_all({
      {"directory with a trailing slash", config({{"keysDirectory", "/keys/"}}), {}, nullptr,
       {{"key_path", "/keys/m1.p12"}, {"ssl_cert_file", "/keys/ca-bundle.crt"}}},
      {"keys directory required", config({}, {"keysDirectory"}), {}, "keysDirectory is required.", {}},
      {"key file name 36 accepted", config({{"keyFilename", text(36)}}), {}, nullptr,
       {{"key_path", "/keys/" + text(36)}}},
      {"key file name 37 refused", config({{"keyFilename", text(37)}}), {},
       "keyFilename cannot exceed 36 characters.", {}},
      {"key path 256 accepted", config({{"keysDirectory", dir_for_256}, {"sslCertFile", "/ca"}}), {},
       nullptr, {{"key_path", dir_for_256 + "/m1.p12"}}},
      {"key path 257 refused", config({{"keysDirectory", dir_for_256 + "x"}}), {},
       "Key's full path cannot exceed 256 characters.", {{"key_path", ""}}},
      {"default CA bundle path too long", config({{"keysDirectory", dir_for_256}}), {},
       "SSL Cert File's Full Path cannot exceed 256 characters.", {{"key_path", dir_for_256 + "/m1.p12"}}},
      {"CA bundle 256 accepted", config({{"sslCertFile", text(256)}}), {}, nullptr,
       {{"ssl_cert_file", text(256)}}},
      {"CA bundle 257 refused", config({{"sslCertFile", text(257)}}), {},
       "sslCertFile cannot exceed 256 characters.", {}},
      {"password 32 accepted", config({{"password", text(32)}}), {}, nullptr, {{"password", text(32)}}},
      {"password 33 refused", config({{"password", text(33)}}), {},
       "password cannot exceed 32 characters.", {{"password", ""}}},
      {"empty password is present", config({{"password", ""}}), {}, nullptr, {{"password", ""}}},
  });
}

TEST(EffectiveSettings, Proxy) {
  // No proxy key is read without proxyServer, so a 65-byte user name goes unchecked there. The
  // type defaults to 0 and must be 0 or 1, an empty value included. The password is read only when
  // a user name is present. Server, user name and password limits are 128, 64 and 64 bytes.
  check_all({
      {"proxy keys unread without a server",
       config({{"proxyType", "2"}, {"proxyUsername", text(65)}, {"proxyPassword", "p"}}), {}, nullptr,
       {{"proxy_type", "0"}, {"proxy_username", ""}, {"proxy_password", ""}}},
      {"HTTP by default", config({{"proxyServer", "proxy:3128"}}), {}, nullptr,
       {{"proxy_server", "proxy:3128"}, {"proxy_type", "0"}}},
      {"type 0", config({{"proxyServer", "p"}, {"proxyType", "0"}}), {}, nullptr, {{"proxy_type", "0"}}},
      {"type 1", config({{"proxyServer", "p"}, {"proxyType", "1"}}), {}, nullptr, {{"proxy_type", "1"}}},
      {"type 2", config({{"proxyServer", "p"}, {"proxyType", "2"}}), {}, "Proxy type must be 0 or 1.",
       {{"proxy_server", "p"}}},
      {"empty type", config({{"proxyServer", "p"}, {"proxyType", ""}}), {}, "Proxy type must be 0 or 1.", {}},
      {"password unread without a user name",
       config({{"proxyServer", "p"}, {"proxyPassword", text(65)}}), {}, nullptr, {{"proxy_password", ""}}},
      {"user name and password",
       config({{"proxyServer", "p"}, {"proxyUsername", text(64)}, {"proxyPassword", text(64, 'b')}}), {},
       nullptr, {{"proxy_username", text(64)}, {"proxy_password", text(64, 'b')}}},
      {"server 128 accepted", config({{"proxyServer", text(128)}}), {}, nullptr, {{"proxy_server", text(128)}}},
      {"server 129 refused", config({{"proxyServer", text(129)}}), {},
       "proxyServer cannot exceed 128 characters.", {}},
      {"user name 65 refused", config({{"proxyServer", "p"}, {"proxyUsername", text(65)}}), {},
       "proxyUsername cannot exceed 64 characters.", {}},
      {"password 65 refused",
       config({{"proxyServer", "p"}, {"proxyUsername", "u"}, {"proxyPassword", text(65)}}), {},
       "proxyPassword cannot exceed 64 characters.", {{"proxy_username", "u"}, {"proxy_password", ""}}},
  });
}

TEST(EffectiveSettings, LogKeysAreReadOnlyWhenLoggingIsOn) {
  // A 301-byte directory would break the path limit, so these rows show that with logging off none
  // of the log keys is read or checked.
  const Pairs log_keys = {{"logDirectory", "/" + text(300)},
                          {"tarvInternalLogSignedMessages", "1"},
                          {"logMaximumSize", "5"},
                          {"curlVerbose", "1"}};
  std::vector<Case> cases;
  // Four rows with enableLog set to values that do not count as on, each expecting every log field
  // to stay zero or empty.
  for (const char* off : {"0", "yes", "TRUE", ""}) {
    Pairs pairs = log_keys;
    pairs.push_back({"enableLog", off});
    cases.push_back({"logging off", config(pairs), {}, nullptr,
                     {{"enable_log", "0"}, {"log_file_path", ""}, {"log_signed_messages", "0"},
                      {"log_maximum_size", "0"}, {"curl_verbose", "0"}}});
  }
  cases.push_back({"logging absent", config(log_keys), {}, nullptr,
                   {{"enable_log", "0"}, {"log_file_path", ""}}});
  // 1 + 246 = 247 bytes, plus "/" and the default name "tarv.log" gives exactly 256.
  const std::string dir_for_256 = "/" + text(246);  // + "/" + "tarv.log" = 256
  // The refusing rows expect timeout 0, so the log settings are read before the timeout and a log
  // failure stops the run before it. With no logDirectory the path is "/tarv.log" and the maximum
  // size defaults to 10. The 234-byte limit counts only the name after its last "/" and ignores
  // the directory, yet applies to per-merchant names too.
  cases.insert(cases.end(), {
      {"defaults", config({{"enableLog", "true"}}), {}, nullptr,
       {{"enable_log", "1"}, {"log_file_path", "/tarv.log"}, {"log_maximum_size", "10"},
        {"log_signed_messages", "0"}, {"curl_verbose", "0"}}},
      {"configured", config({{"enableLog", "1"}, {"logDirectory", "/var/log"}, {"logFilename", "x.log"},
                             {"logMaximumSize", "3"}, {"tarvInternalLogSignedMessages", "true"},
                             {"curlVerbose", "true"}}),
       {}, nullptr,
       {{"log_file_path", "/var/log/x.log"}, {"log_maximum_size", "3"}, {"log_signed_messages", "1"},
        {"curl_verbose", "1"}}},
      {"log path 256 accepted", config({{"enableLog", "1"}, {"logDirectory", dir_for_256}}), {}, nullptr,
       {{"log_file_path", dir_for_256 + "/tarv.log"}}},
      {"log path 257 refused", config({{"enableLog", "1"}, {"logDirectory", dir_for_256 + "x"}}), {},
       "Log file's full path cannot exceed 256 characters.", {{"log_file_path", ""}, {"timeout", "0"}}},
      // The file's own name leaves room for "<name>.<stamp>.<counter>"
      // (21 more bytes) within the system's 255: 234 at most.
      {"log file name 234 accepted", config({{"enableLog", "1"}, {"logFilename", text(234)}}), {},
       nullptr, {{"log_file_path", "/" + text(234)}}},
      {"log file name 235 refused", config({{"enableLog", "1"}, {"logFilename", text(235)}}), {},
       "logFilename cannot exceed 234 characters.", {{"log_file_path", ""}, {"timeout", "0"}}},
      {"only the name's last component counts",
       config({{"enableLog", "1"}, {"logDirectory", "/d"}, {"logFilename", "sub/" + text(234)}}), {},
       nullptr, {{"log_file_path", "/d/sub/" + text(234)}}},
      {"a long directory with a short name",
       config({{"enableLog", "1"}, {"logDirectory", "/" + text(240)}, {"logFilename", "x"}}), {},
       nullptr, {{"log_file_path", "/" + text(240) + "/x"}}},
      {"per-merchant name refused too",
       config({{"enableLog", "1"}, {"m1.logFilename", "sub/" + text(235)}}), {},
       "logFilename cannot exceed 234 characters.", {{"log_file_path", ""}}},
  });
  // All rows run in one test, each with its own trace name.
  check_all(cases);
}

TEST(EffectiveSettings, NumbersAndFlags) {
  // A timeout is read like the C library's text-to-number conversion: leading blanks and a sign
  // are accepted, reading stops at the first non-digit, text with no digits gives 0, and
  // out-of-range values are clamped to INT_MAX. noSSLVerify is on only for the exact flag text.
  check_all({
      {"empty timeout", config({{"timeout", ""}}), {}, nullptr, {{"timeout", "0"}}},
      {"letters", config({{"timeout", "abc"}}), {}, nullptr, {{"timeout", "0"}}},
      {"blank, digits, suffix", config({{"timeout", " 30s"}}), {}, nullptr, {{"timeout", "30"}}},
      {"sign", config({{"timeout", "-5"}}), {}, nullptr, {{"timeout", "-5"}}},
      {"beyond an int", config({{"timeout", "99999999999"}}), {}, nullptr,
       {{"timeout", std::to_string(INT_MAX)}}},
      {"verification off", config({{"noSSLVerify", "true"}}), {}, nullptr, {{"no_ssl_verify", "1"}}},
      {"verification flag upper case", config({{"noSSLVerify", "TRUE"}}), {}, nullptr,
       {{"no_ssl_verify", "0"}}},
  });
}

TEST(SettingsText, FlagIsExactlyTrueOrOne) {
  // Matching is exact and case-sensitive, so blanks, a leading zero, "TRUE" and a longer text
  // starting with "true" all count as false.
  for (const char* yes : {"true", "1"}) EXPECT_TRUE(tarv_flag_value(yes)) << yes;
  for (const char* no : {"TRUE", "True", "yes", " 1", "1 ", "01", "", "0", "false", "truex"})
    EXPECT_FALSE(tarv_flag_value(no)) << '"' << no << '"';
}

TEST(SettingsText, NumberReadsLikeTheCLibrary) {
  // A hex prefix is not honoured: "0x10" reads the 0 and stops at the x. Values past the int range
  // clamp to INT_MAX or INT_MIN rather than wrapping, so "2147483648" gives INT_MAX.
  const std::vector<std::pair<const char*, int>> cases = {
      {"110", 110}, {" \t42", 42}, {"+7", 7}, {"-3x", -3}, {"x3", 0}, {"", 0}, {"0x10", 0},
      {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-2147483649", INT_MIN}};
  for (const auto& [input, expected] : cases) EXPECT_EQ(tarv_setting_number(input), expected) << input;
}

TEST(SettingsText, CombinePath) {
  // The expected path is compared only when result is 0; for -1 it must still read "untouched".
  struct PathCase {
    std::string directory, file;
    int result;
    std::string path;
  };
  // A "/" is inserted only when the directory does not already end with one, and an empty
  // directory counts as not ending with one. The limit is 256 bytes: "/" + 249 = 250, plus "/" +
  // "a.p12" gives 256, while one more byte fails. A 256-byte directory with an empty name still
  // fails because of the separator.
  const std::vector<PathCase> cases = {
      {"/keys", "a.p12", 0, "/keys/a.p12"},
      {"/keys/", "a.p12", 0, "/keys/a.p12"},
      {"/keys", "/a.p12", 0, "/keys//a.p12"},  // the file name is taken unchanged
      {"/", "tarv.log", 0, "/tarv.log"},
      {"", "a.p12", 0, "/a.p12"},  // an empty directory does not end in the separator
      {"/" + text(249), "a.p12", 0, "/" + text(249) + "/a.p12"},  // 256
      {"/" + text(250), "a.p12", -1, "untouched"},                // 257
      {"/" + text(249) + "/", "a.p12", 0, "/" + text(249) + "/a.p12"},
      {"/" + text(250) + "/", "a.p12", -1, "untouched"},
      {text(256), "", -1, "untouched"},  // a separator is still needed
      {text(255), "", 0, text(255) + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory.size());
    // The buffer holds 256 bytes plus the terminator and starts as "untouched", so a failing call
    // can be seen to leave it unwritten.
    char destination[257] = "untouched";
    EXPECT_EQ(tarv_combine_path(destination, c.directory.c_str(), c.file.c_str()), c.result);
    EXPECT_EQ(std::string(destination), c.path);
  }
}

// The XML form: the merchant id lives in the request document.
class XmlSettings : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT is used because gtest's ASSERT macros cannot return a value. The
  // error text is freed only when the allocated flag says the parser allocated it. The document is
  // handed to a SettingsRun, which releases it.
  static xercesc::DOMDocument* parse(const char* xml) {
    xercesc::DOMDocument* document = nullptr;
    char* error = nullptr;
    char allocated = 0;
    tarv_parse_xml(xml, &document, &error, &allocated);
    EXPECT_NE(document, nullptr) << (error != nullptr ? error : "");
    if (allocated) free(error);
    return document;
  }

  // The local names and texts of the requestMessage's children, in order.
  static std::string children(xercesc::DOMDocument* document) {
    std::string result;
    // Matches requestMessage in any namespace and reads only the first match; without one the
    // result is empty.
    xercesc::DOMNodeList* messages = document->getElementsByTagNameNS(u"*", u"requestMessage");
    if (messages->getLength() == 0) return result;
    for (xercesc::DOMNode* child = messages->item(0)->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
      // Text nodes between elements are skipped. getNodeName gives qualified names, so a prefixed
      // child appears as "t:merchantID", and an empty element gives "merchantID=;".
      if (child->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) continue;
      char* name = nullptr;
      char* value = nullptr;
      tarv_xmlstring_to_utf8(child->getNodeName(), &name);
      tarv_xmlstring_to_utf8(child->getTextContent(), &value);
      // "?" marks a name or text that did not convert; both strings are freed after use.
      result += std::string(name ? name : "?") + "=" + (value ? value : "?") + ";";
      free(name);
      free(value);
    }
    return result;
  }
};

// The namespace that version 1.26 derives; a requestMessage in it is where the configured merchant
// id can be inserted.
const char kSettingsNs[] = "urn:schemas-tarvelon-com:transaction-data-1.26";

// Without a prefix the namespace is the default one. For example, document("urn:x", "<a/>", "t")
// gives <t:requestMessage xmlns:t="urn:x"><a/></t:requestMessage>.
std::string document(const std::string& ns, const std::string& body, const std::string& prefix = "") {
  const std::string tag = prefix.empty() ? "requestMessage" : prefix + ":requestMessage";
  const std::string xmlns = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  return "<" + tag + " " + xmlns + "=\"" + ns + "\">" + body + "</" + tag + ">";
}

// The document's merchantID is found in any namespace, wins over the configured id (40 bytes and
// not read), and leaves the children unchanged.
TEST_F(XmlSettings, MerchantIdFromTheDocumentInAnyNamespace) {
  SettingsRun run(config({{"merchantID", text(40)}}),
          {}, parse(document("urn:other", "<merchantID>d1</merchantID><amount>1</amount>").c_str()));
  ASSERT_EQ(run.result, 0) << run.error();
  EXPECT_STREQ(run.settings().merchant_id, "d1");
  EXPECT_STREQ(run.settings().key_path, "/keys/d1.p12");
  EXPECT_EQ(children(run.transaction.request_document), "merchantID=d1;amount=1;");
}

// The document's 33-byte id fails even though the configured m1 is valid, so the configured id is
// not used as a fallback. The merchant field stays empty.
TEST_F(XmlSettings, OverlongDocumentMerchantIdFailsWithoutTheConfiguration) {
  const std::string body = "<merchantID>" + text(33) + "</merchantID>";
  SettingsRun run(config(), {}, parse(document(kSettingsNs, body).c_str()));
  EXPECT_EQ(run.result, 1);
  EXPECT_STREQ(run.error(), "merchantID cannot exceed 32 characters.");
  EXPECT_STREQ(run.settings().merchant_id, "");

  const std::string exact = "<merchantID>" + text(32) + "</merchantID>";
  SettingsRun accepted(config(), {}, parse(document(kSettingsNs, exact).c_str()));
  EXPECT_EQ(accepted.result, 0);
  EXPECT_EQ(accepted.settings().merchant_id, text(32));
}

TEST_F(XmlSettings, ConfiguredMerchantIdIsInsertedFirst) {
  struct XmlCase {
    const char* name;
    std::string xml;
    std::string children;
  };
  // The configured id becomes the first child, using the requestMessage's prefix. An empty
  // merchantID element counts as absent and stays after the inserted one.
  const std::vector<XmlCase> cases = {
      {"no merchantID element", document(kSettingsNs, "<amount>1</amount>"),
       "merchantID=m1;amount=1;"},
      {"empty element counts as absent and remains after the new one",
       document(kSettingsNs, "<amount>1</amount><merchantID/>"),
       "merchantID=m1;amount=1;merchantID=;"},
      {"the requestMessage's prefix is used", document(kSettingsNs, "<t:amount>1</t:amount>", "t"),
       "t:merchantID=m1;t:amount=1;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run(config(), {}, parse(c.xml.c_str()));
    ASSERT_EQ(run.result, 0) << run.error();
    EXPECT_STREQ(run.settings().merchant_id, "m1");
    EXPECT_EQ(children(run.transaction.request_document), c.children);
    // In the XML form the request map is neither read nor written.
    EXPECT_EQ(tarv_get_count(run.transaction.request), 0) << "the request map is not used";
  }
}

TEST_F(XmlSettings, NoRequestMessageInTheSettingsNamespace) {
  // The document has no requestMessage in the namespace derived from the settings. The insertion
  // fails and leaves the document unchanged, and the empty key_path shows the run stopped before
  // the key step.
  SettingsRun run(config(), {}, parse(document("urn:other", "<amount>1</amount>").c_str()));
  EXPECT_EQ(run.result, 1);
  EXPECT_STREQ(run.error(), "Failed to set the merchantID in the XML document.");
  EXPECT_EQ(children(run.transaction.request_document), "amount=1;");
  EXPECT_STREQ(run.settings().key_path, "");
}

TEST_F(XmlSettings, NonAsciiConfiguredMerchantIdCannotBeSet) {
  // A configured id with bytes outside ASCII cannot be written into the document and fails with
  // the same message as a missing requestMessage.
  SettingsRun run(config({{"merchantID", "m\xc3\xa9"}}), {},
          parse(document(kSettingsNs, "<amount>1</amount>").c_str()));
  EXPECT_EQ(run.result, 1);
  EXPECT_STREQ(run.error(), "Failed to set the merchantID in the XML document.");
}

}  // namespace
