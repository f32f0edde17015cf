// The HTTP exchange driven directly against a small HTTPS server on
// 127.0.0.1 (cpp-httplib, with certificates made by openssl for this run),
// then handed to the reply handling as the driver would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "alpn_h2_server.h"
#include "hand_transaction.h"
#include "proxy_servers.h"
#include "http_exchange.h"
#include "log.h"
#include "reply_handling.h"

namespace {

using handtx::Config;
using handtx::HandTransaction;
using handtx::kNamespace;
using handtx::kOmit;

const char kCardNumber[] = "4111111111111111";
const char kVerificationValue[] = "7373";
const char kSessionCookie[] = "session=cafe7319; Path=/; HttpOnly";
const char kProxyUser[] = "proxy-user-42";
const char kProxyPassword[] = "proxy-secret-42";
// Base64 of "proxy-user-42:proxy-secret-42", as the proxy header carries it.
const char kProxyToken[] = "cHJveHktdXNlci00Mjpwcm94eS1zZWNyZXQtNDI=";

std::string envelope(const std::string& body) {
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
         body + "</soap:Body></soap:Envelope>";
}

std::string nvp(const char* element, const std::string& lines) {
  return envelope(std::string("<") + element + " xmlns=\"" + kNamespace + "\">" + lines + "</" +
                  element + ">");
}

const std::string kSensitiveLines = std::string("merchantReferenceCode=order-77\ncardNumber=") +
                                    kCardNumber + "\ncardVerificationValue=" + kVerificationValue;
const std::string kSignedRequest = nvp("nvpRequest", kSensitiveLines);
const std::string kReply = nvp("nvpReply", "requestId=0123\ndecision=ACCEPT\n" + kSensitiveLines);

// The certificates, made once per test program and removed when it ends (by
// the process that made them, not by a child forked from it), so that runs
// leave nothing behind in /tmp.
class CertDirectory {
 public:
  CertDirectory() : maker_(getpid()), path_("/tmp/tarv_exchange_certs_" + std::to_string(maker_)) {
    const std::string command =
        "bash '" TARV_TEST_SOURCE_DIR "/fixtures/make_server_cert.sh' '" + path_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  ~CertDirectory() {
    if (getpid() == maker_) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  const pid_t maker_;
  const std::string path_;
};

const std::string& cert_dir() {
  static const CertDirectory directory;
  return directory.path();
}

// What the server saw of the last request.
struct Seen {
  std::string method;
  std::string target;
  std::string body;
  httplib::Headers headers;
  int requests = 0;
};

// A server on a free port of 127.0.0.1, answering from its own thread until
// it is destroyed. Routes:
//   /reply  200 with the NVP reply      /empty  200 without a body
//   /cookie the reply with a session cookie
//   /large  200 with a body of 300 KiB  /huge   200 with more than the limit
//   /slow   200 after 1.5 s             anything else: 404
class TestServer {
 public:
  explicit TestServer(bool tls) {
    if (tls) {
      server_.reset(new httplib::SSLServer((cert_dir() + "/server.pem").c_str(),
                                           (cert_dir() + "/server.key").c_str()));
    } else {
      server_.reset(new httplib::Server());
      // As a stand-in proxy it may be spoken to in another protocol: give up
      // on such a client soon.
      server_->set_read_timeout(0, 200 * 1000);
    }
    install_routes();
    // Bound and listening on return: connections made before the thread
    // accepts them wait in the queue.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~TestServer() {
    server_->stop();
    thread_.join();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string url(const std::string& path) const {
    return std::string(dynamic_cast<httplib::SSLServer*>(server_.get()) ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }
  Seen seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  // Records the request before the answer goes out, so that the client
  // never sees an answer before the record exists.
  httplib::Server::Handler answer(std::function<void(httplib::Response&)> respond) {
    return [this, respond](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_ = {request.method, request.target, request.body, request.headers,
                 seen_.requests + 1};
      }
      respond(response);
    };
  }

  void install_routes() {
    server_->Post("/reply", answer([](httplib::Response& r) { r.set_content(kReply, "text/xml"); }));
    server_->Post("/cookie", answer([](httplib::Response& r) {
      r.set_header("Set-Cookie", kSessionCookie);
      r.set_content(kReply, "text/xml");
    }));
    server_->Post("/empty", answer([](httplib::Response&) {}));
    server_->Post("/large",
                  answer([](httplib::Response& r) { r.set_content(large_body(), "text/plain"); }));
    server_->Post("/huge", answer([](httplib::Response& r) {
      r.set_content(std::string(MAX_RESPONSE_BYTES + 1, 'h'), "text/plain");
    }));
    server_->Post("/slow", answer([](httplib::Response& r) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      r.set_content(kReply, "text/xml");
    }));
    // An HTTP proxy is asked for absolute URLs; answer them as the gateway.
    server_->Post(R"(http://.*)",
                  answer([](httplib::Response& r) { r.set_content(kReply, "text/xml"); }));
  }

 public:
  static const std::string& large_body() {
    static const std::string body = [] {
      std::string text;
      for (int i = 0; text.size() < 300 * 1024; ++i) text += std::to_string(i) + ",";
      return text;
    }();
    return body;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  Seen seen_;
};

// A transaction whose settings point at the server's path, the CA bundle of
// this run, and hold the signed request.
class Exchange : public HandTransaction {
 public:
  Exchange(const std::string& url, Config overrides = {})
      : HandTransaction(with_defaults(url, std::move(overrides))) {
    set_signed_request(kSignedRequest);
  }
  std::string body() const {
    return record.response.data != nullptr
               ? std::string(record.response.data, record.response.length)
               : "(no body)";
  }

 private:
  static Config with_defaults(const std::string& url, Config overrides) {
    overrides.insert({"serverURL", url});
    overrides.insert({"sslCertFile", cert_dir() + "/ca.pem"});
    return overrides;
  }
};

class HttpExchange : public ::testing::Test {
 protected:
  TestServer server{true};
};

TEST_F(HttpExchange, PostsTheSignedRequestAsItIsAndKeepsTheAnswer) {
  Exchange t(server.url("/reply"));
  ASSERT_TRUE(t.computed);
  EXPECT_EQ(send_request(&t.record), TARV_S_OK);
  EXPECT_EQ(t.record.curl_code, CURLE_OK) << t.record.curl_error;
  EXPECT_EQ(t.record.http_status, 200);
  EXPECT_EQ(t.body(), kReply);
  EXPECT_EQ(t.record.response.data[t.record.response.length], '\0');

  const Seen seen = server.seen();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, kSignedRequest);
  // No header of the client's own: libcurl's form type, no action, no agent.
  EXPECT_EQ(seen.headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.headers.count("SOAPAction"), 0u);
  EXPECT_EQ(seen.headers.count("User-Agent"), 0u);

  EXPECT_EQ(process_reply(&t.record), TARV_S_OK);
  EXPECT_STREQ(t.reply_value("decision"), "ACCEPT");
}

TEST_F(HttpExchange, BodyOfManyChunksIsStoredWholeAndNoBodyStaysEmpty) {
  Exchange large(server.url("/large"));
  EXPECT_EQ(send_request(&large.record), TARV_S_OK);
  EXPECT_EQ(large.record.curl_code, CURLE_OK) << large.record.curl_error;
  EXPECT_EQ(large.body(), TestServer::large_body());
  EXPECT_EQ(large.record.response.data[large.record.response.length], '\0');

  Exchange empty(server.url("/empty"));
  EXPECT_EQ(send_request(&empty.record), TARV_S_OK);
  EXPECT_EQ(empty.record.http_status, 200);
  EXPECT_EQ(empty.record.response.data, nullptr);
  EXPECT_EQ(empty.record.response.length, 0u);
  EXPECT_EQ(process_reply(&empty.record), TARV_S_POST_RECEIVE_ERROR);
  EXPECT_STREQ(empty.reply_value("_errorInfo"), "Soap envelope is missing in the reply.");

  Exchange missing(server.url("/nowhere"));
  EXPECT_EQ(send_request(&missing.record), TARV_S_OK);
  EXPECT_EQ(missing.record.http_status, 404);
  EXPECT_EQ(process_reply(&missing.record), TARV_S_HTTP_ERROR);
}

TEST_F(HttpExchange, ServerCertificateIsVerifiedUnlessVerificationIsOff) {
  const std::string trusted = cert_dir() + "/ca.pem";
  const std::string other = cert_dir() + "/other_ca.pem";
  const std::string absent = cert_dir() + "/absent.pem";
  const struct {
    const char* no_ssl_verify;
    std::string bundle;
    std::string url;
    CURLcode code;
    int status;
  } cases[] = {
      {"false", trusted, server.url("/reply"), CURLE_OK, 0},
      {"false", other, server.url("/reply"), CURLE_PEER_FAILED_VERIFICATION, 2},
      {"false", absent, server.url("/reply"), CURLE_SSL_CACERT_BADFILE, 2},
      // The certificate names 127.0.0.1 only, not "localhost".
      {"false", trusted, "https://localhost:" + std::to_string(server.port()) + "/reply",
       CURLE_PEER_FAILED_VERIFICATION, 2},
      {"true", other, server.url("/reply"), CURLE_OK, 0},
      {"true", absent, "https://localhost:" + std::to_string(server.port()) + "/reply", CURLE_OK,
       0},
  };
  for (const auto& c : cases) {
    Exchange t(c.url, {{"noSSLVerify", c.no_ssl_verify}, {"sslCertFile", c.bundle}});
    EXPECT_EQ(send_request(&t.record), TARV_S_OK);
    EXPECT_EQ(t.record.curl_code, c.code) << c.bundle << " " << c.url << ": " << t.record.curl_error;
    EXPECT_EQ(process_reply(&t.record), c.status) << c.bundle;
  }
}

// The trace names the bundle as the only source of trusted CAs: libcurl's own
// CA directory (its built-in default) is switched off.
TEST_F(HttpExchange, TheNamedBundleIsTheOnlyCaSource) {
  Exchange t(server.url("/reply"), {{"curlVerbose", "true"}});
  t.record.log_ready = true;
  EXPECT_EQ(send_request(&t.record), TARV_S_OK);
  EXPECT_EQ(t.record.curl_code, CURLE_OK) << t.record.curl_error;
  const std::string log = t.log();
  EXPECT_NE(log.find("CAfile: " + cert_dir() + "/ca.pem\n"), std::string::npos) << log;
  EXPECT_NE(log.find("CApath: none\n"), std::string::npos) << log;
}

TEST_F(HttpExchange, TimeLimitEndsTheTransferAsAReceiveFailure) {
  Exchange t(server.url("/slow"), {{"timeout", "1"}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(send_request(&t.record), TARV_S_OK);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(t.record.curl_code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_LT(elapsed, std::chrono::milliseconds(1450));
  EXPECT_EQ(process_reply(&t.record), TARV_S_RECEIVE_ERROR);
  EXPECT_EQ(std::string(t.reply_value("_errorInfo")).rfind("28 : ", 0), 0u);
}

TEST_F(HttpExchange, BodyBeyondTheLimitIsRefusedWithAClearError) {
  Exchange t(server.url("/huge"));
  EXPECT_EQ(send_request(&t.record), TARV_S_OK);
  EXPECT_EQ(t.record.curl_code, CURLE_WRITE_ERROR);
  EXPECT_LE(t.record.response.length, MAX_RESPONSE_BYTES);
  EXPECT_EQ(process_reply(&t.record), TARV_S_RECEIVE_ERROR);
  EXPECT_STREQ(t.reply_value("_errorInfo"),
               "23 : Response body exceeds the limit of 16777216 bytes.");
}

TEST(HttpExchangeNoServer, RefusedConnectionIsASendFailure) {
  Exchange closed("https://127.0.0.1:1/reply");
  EXPECT_EQ(send_request(&closed.record), TARV_S_OK);
  EXPECT_EQ(closed.record.curl_code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(process_reply(&closed.record), TARV_S_SEND_ERROR);
}

// ---- the server URL's scheme -------------------------------------------------

// A TCP port on 127.0.0.1 that accepts nothing by itself: connections wait in
// its queue, where the test counts them.
class CountingListener {
 public:
  CountingListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
  }
  ~CountingListener() { close(fd_); }
  CountingListener(const CountingListener&) = delete;
  CountingListener& operator=(const CountingListener&) = delete;

  int port() const { return port_; }
  // Connections made since the last call, each closed at once.
  int connections() {
    int count = 0;
    for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0; ++count) close(client);
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::string reply_text(TarvMap* reply) {
  std::string text;
  const char* name = nullptr;
  const char* value = nullptr;
  for (tarv_get_first(reply, &name, &value); name != nullptr; tarv_get_next(reply, &name, &value))
    text += std::string(name) + "=" + value + "\n";
  return text;
}

// Only HTTP and HTTPS carry the request: a server URL of any other scheme
// (file:// would hand a local file back as the reply) is a send failure with
// libcurl's code and text, before any file is read or any connection made.
TEST(HttpExchangeScheme, SchemesOtherThanHttpAndHttpsAreRefused) {
  CountingListener listener;
  const std::string port = std::to_string(listener.port());
  signertest::ScratchDir files;
  const std::string secret = "secret-of-another-site-5105105105105100";
  signertest::write_file(files.file("secret.txt"), secret + "\n");
  const struct {
    const char* scheme;
    std::string url;
  } cases[] = {
      {"file", "file://" + files.file("secret.txt")},
      {"file", "FILE://localhost" + files.file("secret.txt")},
      {"ftp", "ftp://127.0.0.1:" + port + "/secret.txt"},
      {"dict", "dict://127.0.0.1:" + port + "/d:word"},
      {"gopher", "gopher://127.0.0.1:" + port + "/"},
      {"telnet", "telnet://127.0.0.1:" + port},
      {"smtp", "smtp://127.0.0.1:" + port},
      {"ldap", "ldap://127.0.0.1:" + port + "/o=x"},
      {"tftp", "tftp://127.0.0.1:" + port + "/secret.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A short time limit bounds a transfer that would wait on the listener.
    Exchange t(c.url, {{"timeout", "2"}, {"curlVerbose", "true"}});
    t.record.log_ready = true;
    EXPECT_EQ(send_request(&t.record), TARV_S_OK);
    EXPECT_EQ(t.record.curl_code, CURLE_UNSUPPORTED_PROTOCOL) << t.record.curl_error;
    EXPECT_EQ(t.record.response.data, nullptr);
    EXPECT_EQ(process_reply(&t.record), TARV_S_SEND_ERROR);
    EXPECT_EQ(tarv_get_count(t.reply), 1);
    const std::string error_info = t.reply_value("_errorInfo");
    EXPECT_EQ(error_info.rfind(std::string("1 : Protocol \"") + c.scheme + "\" not supported", 0),
              0u)
        << error_info;
    EXPECT_EQ(reply_text(t.reply).find(secret), std::string::npos);
    EXPECT_EQ(t.log().find(secret), std::string::npos) << t.log();
    EXPECT_EQ(listener.connections(), 0);
  }
}

// Redirects are not followed at all: an answer that sends the client to a
// local file is reported as the HTTP status it is, the file unread.
TEST_F(HttpExchange, ARedirectToAFileIsNotFollowed) {
  signertest::ScratchDir files;
  const std::string secret = "redirected-secret-6011000990139424";
  signertest::write_file(files.file("secret.txt"), secret);
  httplib::SSLServer redirecting((cert_dir() + "/server.pem").c_str(),
                                 (cert_dir() + "/server.key").c_str());
  redirecting.Post("/moved", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("file://" + files.file("secret.txt"), 302);
  });
  const int port = redirecting.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { redirecting.listen_after_bind(); });
  Exchange t("https://127.0.0.1:" + std::to_string(port) + "/moved");
  EXPECT_EQ(send_request(&t.record), TARV_S_OK);
  redirecting.stop();
  serving.join();
  EXPECT_EQ(t.record.curl_code, CURLE_OK) << t.record.curl_error;
  EXPECT_EQ(t.record.http_status, 302);
  EXPECT_EQ(process_reply(&t.record), TARV_S_HTTP_ERROR);
  EXPECT_EQ(reply_text(t.reply).find(secret), std::string::npos);
}

// ---- libcurl's own CA directory --------------------------------------------

// What the trace says, seen at work: a server whose CA sits only in libcurl's
// built-in CA directory is not trusted when the named bundle holds another
// CA. In one child process only, the directory is covered by one that holds
// this run's CA: a bind mount in a private mount namespace of a new user
// namespace, which nothing outside the child sees and which leaves every file
// of the system as it was. Where such namespaces are not allowed the test is
// skipped, and the trace test above still holds.
namespace ca_directory {

// The child's exit codes.
constexpr int kNotTrusted = 0;
constexpr int kNoNamespace = 10;    // the namespaces or the mount were refused
constexpr int kNotReproduced = 11;  // libcurl's defaults ignored the directory too
constexpr int kTrusted = 12;        // the exchange trusted the directory's CA
constexpr int kOtherFailure = 13;

// libcurl's built-in CA directory; empty when it has none.
std::string default_directory() {
  CURL* curl = curl_easy_init();
  char* path = nullptr;
  if (curl != nullptr) curl_easy_getinfo(curl, CURLINFO_CAPATH, &path);
  std::string directory = path != nullptr ? path : "";
  curl_easy_cleanup(curl);
  return directory;
}

bool write_file(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Makes `directory` show the files of `replacement`, for this process alone.
bool cover_privately(const std::string& directory, const std::string& replacement) {
  const std::string uid = std::to_string(getuid());
  const std::string gid = std::to_string(getgid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  if (!write_file("/proc/self/setgroups", "deny") ||
      !write_file("/proc/self/uid_map", "0 " + uid + " 1") ||
      !write_file("/proc/self/gid_map", "0 " + gid + " 1"))
    return false;
  // Private before anything is mounted, so that no mount outside sees it.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount(replacement.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// A POST with libcurl's defaults but for the bundle.
CURLcode post_with_defaults(const std::string& url, const std::string& bundle) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return CURLE_FAILED_INIT;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, bundle.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "x");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return code;
}

int run_in_child(const std::string& directory, const std::string& replacement) {
  if (!cover_privately(directory, replacement)) return kNoNamespace;
  const std::string other = cert_dir() + "/other_ca.pem";
  TestServer server(true);
  // The covered directory must make libcurl's defaults trust the server, or
  // the exchange below would prove nothing.
  if (post_with_defaults(server.url("/reply"), other) != CURLE_OK) return kNotReproduced;
  Exchange t(server.url("/reply"), {{"sslCertFile", other}});
  send_request(&t.record);
  if (t.record.curl_code == CURLE_OK) return kTrusted;
  return t.record.curl_code == CURLE_PEER_FAILED_VERIFICATION ? kNotTrusted : kOtherFailure;
}

}  // namespace ca_directory

TEST(HttpExchangeCaDirectory, ACaOnlyInLibcurlsOwnDirectoryIsNotTrusted) {
  const std::string directory = ca_directory::default_directory();
  if (directory.empty()) GTEST_SKIP() << "libcurl has no CA directory of its own";
  const std::string replacement = cert_dir() + "/ca_directory";
  const std::string make = "mkdir -p '" + replacement + "' && cp '" + cert_dir() + "/ca.pem' '" +
                           replacement + "/' && openssl rehash '" + replacement + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // Forked with no thread of the test running (no server yet): the child
  // must be single-threaded to enter a user namespace.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(ca_directory::run_in_child(directory, replacement));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended with " << status;
  switch (WEXITSTATUS(status)) {
    case ca_directory::kNotTrusted:
      break;
    case ca_directory::kNoNamespace:
      GTEST_SKIP() << "user and mount namespaces are not allowed here";
    case ca_directory::kNotReproduced:
      GTEST_SKIP() << "libcurl's defaults do not trust a CA in " << directory;
    case ca_directory::kTrusted:
      ADD_FAILURE() << "a CA found only in " << directory << " was trusted";
      break;
    default:
      ADD_FAILURE() << "the exchange failed otherwise: child exit " << WEXITSTATUS(status);
  }
}

// ---- proxy ----------------------------------------------------------------

// The plain server stands in for an HTTP proxy: it is asked for the absolute
// URL and answers it itself, so the proxy settings can be seen at work.
TEST(HttpExchangeProxy, ProxyAndItsCredentialsAreSentAsConfigured) {
  TestServer proxy(false);
  const std::string gateway = "http://127.0.0.1:1/commerce/1.x/transactionProcessor";
  const std::string proxy_address = "127.0.0.1:" + std::to_string(proxy.port());
  const struct {
    const char* user;  // kOmit: not configured
    const char* password;
    const char* header;  // expected Proxy-Authorization, NULL for none
  } cases[] = {
      {kProxyUser, kProxyPassword, "Basic cHJveHktdXNlci00Mjpwcm94eS1zZWNyZXQtNDI="},
      {kProxyUser, kOmit, "Basic cHJveHktdXNlci00Mjo="},  // "proxy-user-42:"
      {kOmit, kOmit, nullptr},
  };
  for (const auto& c : cases) {
    Exchange t(gateway, {{"proxyServer", proxy_address},
                         {"proxyUsername", c.user},
                         {"proxyPassword", c.password}});
    ASSERT_TRUE(t.computed);
    const int before = proxy.seen().requests;
    EXPECT_EQ(send_request(&t.record), TARV_S_OK);
    EXPECT_EQ(t.record.curl_code, CURLE_OK) << t.record.curl_error;
    const Seen seen = proxy.seen();
    EXPECT_EQ(seen.requests, before + 1);
    EXPECT_EQ(seen.target, gateway);
    const auto header = seen.headers.find("Proxy-Authorization");
    if (c.header == nullptr) {
      EXPECT_EQ(header, seen.headers.end());
    } else {
      ASSERT_NE(header, seen.headers.end());
      EXPECT_EQ(header->second, c.header);
    }
    EXPECT_EQ(process_reply(&t.record), TARV_S_OK);
  }

  // SOCKS5 speaks no HTTP: the stand-in sees no request, and the transfer fails.
  Exchange socks(gateway, {{"proxyServer", proxy_address}, {"proxyType", "1"}});
  const int before = proxy.seen().requests;
  EXPECT_EQ(send_request(&socks.record), TARV_S_OK);
  EXPECT_NE(socks.record.curl_code, CURLE_OK);
  EXPECT_EQ(proxy.seen().requests, before);
  EXPECT_EQ(process_reply(&socks.record), TARV_S_SEND_ERROR);

  // An empty proxy server sets no proxy at all: the gateway is asked directly.
  TestServer direct(true);
  Exchange none(direct.url("/reply"), {{"proxyServer", ""}, {"proxyUsername", kProxyUser}});
  EXPECT_EQ(send_request(&none.record), TARV_S_OK);
  EXPECT_EQ(none.record.curl_code, CURLE_OK) << none.record.curl_error;
}

// ---- the trace ------------------------------------------------------------

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void expect_no_secret(const std::string& log) {
  // The verification value is short enough to occur in a thread id or a
  // port, so it is looked for as a value: after "=" or between tags.
  const std::string value_in_clear[] = {std::string("=") + kVerificationValue,
                                        std::string(">") + kVerificationValue + "<"};
  for (const std::string& secret : {std::string(kCardNumber), value_in_clear[0], value_in_clear[1],
                                    std::string(kProxyUser), std::string(kProxyPassword),
                                    std::string(kProxyToken)})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
}

TEST_F(HttpExchange, TraceIsLoggedMaskedEntryByEntry) {
  Exchange t(server.url("/reply"), {{"curlVerbose", "true"}});
  t.record.log_ready = true;
  EXPECT_EQ(send_request(&t.record), TARV_S_OK);
  EXPECT_EQ(t.record.curl_code, CURLE_OK);
  const std::string log = t.log();
  for (const char* type : {TARV_LT_CURLTEXT, TARV_LT_CURLHDROUT, TARV_LT_CURLDATOUT,
                           TARV_LT_CURLHDRIN, TARV_LT_CURLDATIN})
    EXPECT_GT(count_of(log, std::string(type) + " > "), 0u) << type << " in\n" << log;
  // The bodies are there, masked pair by pair: safe values in the clear.
  EXPECT_NE(log.find("merchantReferenceCode=order-77"), std::string::npos) << log;
  EXPECT_NE(log.find("decision=ACCEPT"), std::string::npos) << log;
  EXPECT_NE(log.find("cardNumber=4111xxxxxxxx1111"), std::string::npos) << log;
  expect_no_secret(log);
  // What was sent and received is untouched.
  EXPECT_EQ(server.seen().body, kSignedRequest);
  EXPECT_EQ(t.body(), kReply);
}

// A gateway's session cookie is a credential: the trace shows the header,
// its value masked.
TEST_F(HttpExchange, TraceMasksTheSessionCookie) {
  Exchange t(server.url("/cookie"), {{"curlVerbose", "true"}});
  t.record.log_ready = true;
  EXPECT_EQ(send_request(&t.record), TARV_S_OK);
  EXPECT_EQ(t.record.curl_code, CURLE_OK) << t.record.curl_error;
  const std::string log = t.log();
  EXPECT_NE(log.find("Set-Cookie:" + std::string(strlen(kSessionCookie) + 1, 'x') + "\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("cafe7319"), std::string::npos) << log;
}

// One exchange through the stand-in proxy with the trace on; the log. The
// proxy must have been sent credentials, or the test would show nothing.
std::string traced_through_proxy(TestServer& proxy, Config overrides) {
  overrides["curlVerbose"] = "1";
  Exchange t("http://127.0.0.1:1/commerce/1.x/transactionProcessor", overrides);
  t.record.log_ready = true;
  EXPECT_EQ(send_request(&t.record), TARV_S_OK);
  EXPECT_EQ(t.record.curl_code, CURLE_OK) << t.record.curl_error;
  EXPECT_NE(proxy.seen().headers.find("Proxy-Authorization"), proxy.seen().headers.end());
  const std::string log = t.log();
  // The header was traced, its value masked.
  EXPECT_NE(log.find("Proxy-Authorization:xxxx"), std::string::npos) << log;
  return log;
}

TEST(HttpExchangeProxy, TraceNeverShowsTheProxyCredentials) {
  TestServer proxy(false);
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
  expect_no_secret(traced_through_proxy(
      proxy,
      {{"proxyServer", address}, {"proxyUsername", kProxyUser}, {"proxyPassword", kProxyPassword}}));

  // Credentials may also be written into the proxy's URL.
  const std::string log =
      traced_through_proxy(proxy, {{"proxyServer", "http://url-user-7:url-secret-7@" + address}});
  for (const char* secret : {"url-user-7", "url-secret-7"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;

  // Percent-encoded there, they reach libcurl, and its remarks, decoded.
  const std::string encoded = traced_through_proxy(
      proxy, {{"proxyServer", "http://url%40user-8:url%3Asecret-8@" + address}});
  for (const char* secret : {"url@user-8", "url%40user-8", "url:secret-8", "url%3Asecret-8"})
    EXPECT_EQ(encoded.find(secret), std::string::npos) << secret << " in\n" << encoded;
}

// Without a proxy setting libcurl takes the proxy from the environment, with
// or without a scheme, and names that variable's whole value in its remarks.
TEST(HttpExchangeProxy, TraceNeverShowsCredentialsOfAProxyFromTheEnvironment) {
  TestServer proxy(false);
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
  for (const char* scheme : {"http://", ""}) {
    SCOPED_TRACE(scheme);
    std::string log;
    {
      simtest::ProxyVariable variable("http_proxy",
                                      scheme + std::string("env-user-5:env-secret-5@") + address);
      log = traced_through_proxy(proxy, {});
    }
    EXPECT_NE(log.find("http_proxy == '" + std::string(scheme)), std::string::npos) << log;
    EXPECT_NE(log.find("@" + address + "'"), std::string::npos) << log;
    for (const char* secret : {"env-user-5", "env-secret-5"})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

// libcurl quotes a proxy it cannot use whole, user information and all, in
// its error text, whether set or taken from the environment; the failure
// report shows none of it. A password may hold an unencoded "#", "?", "/",
// blank or quote: the user information still runs to the last "@".
TEST(HttpExchangeProxy, FailureTextNeverShowsTheProxyCredentials) {
  const struct {
    const char* setting;
    const char* environment;  // the https_proxy variable, or NULL
  } cases[] = {
      {"ftp://url-user-9:url-secret-9@127.0.0.1:1", nullptr},
      {"http://url-user-9:url-secret-9 @127.0.0.1:1", nullptr},
      {"url-user-9:url#secret-9@127.0.0.1:1", nullptr},
      {"url-user-9:url?secret-9@127.0.0.1:1", nullptr},
      {"http://url-user-9:url/secret-9@127.0.0.1:1", nullptr},
      {"", "url-user-9:url secret-9@127.0.0.1:1"},
      {"", "url-user-9:url'secret-9@127.0.0.1:1"},
      {"", "http://url-user-9:url#secret-9@127.0.0.1:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment != nullptr ? c.environment : c.setting);
    std::unique_ptr<simtest::ProxyVariable> variable;
    if (c.environment != nullptr)
      variable.reset(new simtest::ProxyVariable("https_proxy", c.environment));
    Exchange t("https://127.0.0.1:1/commerce/1.x/transactionProcessor",
               {{"proxyServer", c.setting}, {"curlVerbose", "true"}});
    t.record.log_ready = true;
    EXPECT_EQ(send_request(&t.record), TARV_S_OK);
    EXPECT_NE(t.record.curl_code, CURLE_OK);
    EXPECT_EQ(process_reply(&t.record), TARV_S_SEND_ERROR);
    const std::string error_info = t.reply_value("_errorInfo");
    const std::string log = t.log();
    EXPECT_NE(log.find("ERROR     "), std::string::npos) << log;
    EXPECT_NE(error_info.find("127.0.0.1"), std::string::npos) << error_info;
    for (const char* secret : {"url-user-9", "secret-9"}) {
      EXPECT_EQ(error_info.find(secret), std::string::npos) << secret << " in " << error_info;
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    }
  }
}

// Credentials are masked where they stand as credentials, not wherever their
// text occurs: a user name that is also a word of a host name, or a password
// of one character, leaves addresses, versions and libcurl's words alone.
TEST(HttpExchangeProxy, MaskingLeavesTheRestOfTheTextReadable) {
  const struct {
    const char* server;
    const char* user;
    const char* password;
    const char* error_info;  // the whole failure text, or its beginning
  } cases[] = {
      {"proxy.invalid:1", "proxy", "proxy-secret", "5 : Could not resolve proxy: proxy.invalid"},
      {"http://proxy:1@proxy.invalid:1", kOmit, kOmit,
       "5 : Could not resolve proxy: proxy.invalid"},
      {"127.0.0.1:1", "1", "1", "7 : Failed to connect to 127.0.0.1 port 1 after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    Exchange t("http://127.0.0.1:1/commerce/1.x/transactionProcessor",
               {{"proxyServer", c.server}, {"proxyUsername", c.user}, {"proxyPassword", c.password},
                {"curlVerbose", "true"}});
    t.record.log_ready = true;
    EXPECT_EQ(send_request(&t.record), TARV_S_OK);
    EXPECT_EQ(process_reply(&t.record), TARV_S_SEND_ERROR);
    const std::string error_info = t.reply_value("_errorInfo");
    EXPECT_EQ(error_info.rfind(c.error_info, 0), 0u) << error_info;

    EXPECT_NE(t.log().find(c.error_info), std::string::npos) << t.log();
  }

  // Through a proxy that answers, a one-character password: the trace keeps
  // the address and the protocol version, and the password's token is masked.
  TestServer proxy(false);
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
  const std::string log = traced_through_proxy(
      proxy, {{"proxyServer", address}, {"proxyUsername", "u"}, {"proxyPassword", "1"}});
  EXPECT_NE(log.find("POST http://127.0.0.1:1/commerce/1.x/transactionProcessor HTTP/1.1"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("HTTP/1.1 200 OK"), std::string::npos) << log;
  EXPECT_EQ(log.find("dTox"), std::string::npos) << log;  // Base64 of "u:1"
}

// Over HTTP/2 libcurl traces the request's header fields as text lines, the
// Basic token of credentials written into the server URL among them.
TEST(HttpExchangeHttp2, TraceNeverShowsTheServerUrlCredentials) {
  simtest::AlpnH2Server server(cert_dir());
  ASSERT_TRUE(server.started());
  Exchange t(server.url("h2-user-3:h2-secret-3@", "/reply"),
             {{"curlVerbose", "true"}, {"timeout", "5"}});
  t.record.log_ready = true;
  EXPECT_EQ(send_request(&t.record), TARV_S_OK);
  EXPECT_NE(t.record.curl_code, CURLE_OK);
  process_reply(&t.record);
  const std::string log = t.log() + t.reply_value("_errorInfo");
  EXPECT_NE(log.find("using HTTP/2"), std::string::npos) << log;
  EXPECT_NE(log.find("[authorization:xxxx"), std::string::npos) << log;
  // Base64 of "h2-user-3:h2-secret-3".
  for (const char* secret : {"h2-secret-3", "aDItdXNlci0zOmgyLXNlY3JldC0z", "h2-user-3"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
}

// Exchanges on several threads at once, each with its trace in the one shared
// log: every transfer keeps its own body and status, and no entry leaks.
TEST_F(HttpExchange, ConcurrentExchangesWithTheTraceOn) {
  constexpr int kThreads = 4;
  constexpr int kEach = 3;
  handtx::TempLog shared;
  std::vector<std::thread> threads;
  std::atomic<int> good(0);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < kEach; ++n) {
        Exchange t(server.url("/reply"), {{"curlVerbose", "true"}, {"logDirectory", shared.dir()}});
        t.record.log_ready = true;
        if (send_request(&t.record) == TARV_S_OK && t.record.curl_code == CURLE_OK &&
            t.body() == kReply && process_reply(&t.record) == TARV_S_OK &&
            t.reply_value("decision") != nullptr)
          ++good;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
  const std::string log = txtest::read_file(shared.dir() + "/tarv.log");
  EXPECT_EQ(count_of(log, "CURLDATOUT > "), static_cast<size_t>(kThreads * kEach));
  expect_no_secret(log);
}

// ---- the callbacks on their own --------------------------------------------

TEST(DebugCallback, ChunkIsLoggedUpToItsFirstNulUnderTheTypeOfItsKind) {
  HandTransaction t;
  t.record.log_ready = true;
  const struct {
    curl_infotype kind;
    const char* type;
  } kinds[] = {
      {CURLINFO_TEXT, "CURLTEXT  "},       {CURLINFO_HEADER_IN, "CURLHDRIN "},
      {CURLINFO_HEADER_OUT, "CURLHDROUT"}, {CURLINFO_SSL_DATA_IN, "CURLOTHER "},
      {CURLINFO_SSL_DATA_OUT, "CURLOTHER "}, {CURLINFO_END, "CURLOTHER "},
  };
  for (const auto& k : kinds) {
    char chunk[] = "visible part\0hidden part";
    EXPECT_EQ(my_curl_debug_callback(nullptr, k.kind, chunk, sizeof chunk - 1, &t.record), 0);
    const std::string log = t.log();
    EXPECT_NE(log.find(std::string(k.type) + " > visible part\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("hidden"), std::string::npos) << log;
  }
  // A data chunk that is not a whole document is masked whole.
  const std::string piece = std::string("<cardNumber>") + kCardNumber;
  std::string copy = piece;
  my_curl_debug_callback(nullptr, CURLINFO_DATA_OUT, &copy[0], copy.size(), &t.record);
  EXPECT_NE(t.log().find("CURLDATOUT > " + std::string(piece.size(), 'x') + "\n"),
            std::string::npos)
      << t.log();
}

TEST(WriteCallback, ChunksAreAppendedUpToTheLimit) {
  TarvBuffer buffer = {nullptr, 0};
  TarvResponseSink sink = {&buffer, 0, false};
  char first[] = "abc";
  char second[] = "de\0f";
  EXPECT_EQ(my_curl_write_callback(first, 1, 3, &sink), 3u);
  EXPECT_EQ(my_curl_write_callback(second, 2, 2, &sink), 4u);
  ASSERT_EQ(buffer.length, 7u);
  EXPECT_EQ(std::string(buffer.data, 8), std::string("abcde\0f\0", 8));

  // A chunk that would pass the limit is refused, the buffer unchanged.
  EXPECT_EQ(my_curl_write_callback(first, 1, MAX_RESPONSE_BYTES - 6, &sink), 0u);
  EXPECT_TRUE(sink.too_large);
  EXPECT_EQ(buffer.length, 7u);
  sink.too_large = false;
  EXPECT_EQ(my_curl_write_callback(first, SIZE_MAX / 2, 4, &sink), 0u);  // size overflows
  EXPECT_TRUE(sink.too_large);
  free(buffer.data);
}

}  // namespace
