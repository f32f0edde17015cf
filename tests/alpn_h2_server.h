// An HTTPS server on 127.0.0.1 that offers HTTP/2 alone in its TLS handshake
// (ALPN "h2") but answers in HTTP/1, as cpp-httplib cannot speak HTTP/2.
// libcurl negotiates HTTP/2, traces the request's header fields as text
// lines before it sends them, and the exchange then fails: enough to see
// what the log shows of an HTTP/2 request.
#ifndef TARV_TESTS_ALPN_H2_SERVER_H
#define TARV_TESTS_ALPN_H2_SERVER_H

#include <httplib.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <thread>

namespace simtest {

class AlpnH2Server {
 public:
  // cert_dir holds server.pem and server.key (tests/fixtures/make_server_cert.sh).
  explicit AlpnH2Server(const std::string& cert_dir)
      : server_(new httplib::SSLServer([cert_dir](SSL_CTX& context) {
          SSL_CTX_set_alpn_select_cb(&context, select_h2, nullptr);
          return SSL_CTX_use_certificate_chain_file(&context,
                                                    (cert_dir + "/server.pem").c_str()) == 1 &&
                 SSL_CTX_use_PrivateKey_file(&context, (cert_dir + "/server.key").c_str(),
                                             SSL_FILETYPE_PEM) == 1;
        })) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~AlpnH2Server() {
    server_->stop();
    thread_.join();
  }
  AlpnH2Server(const AlpnH2Server&) = delete;
  AlpnH2Server& operator=(const AlpnH2Server&) = delete;

  bool started() const { return server_->is_valid() && port_ > 0; }
  // "https://" + user_information + "127.0.0.1:PORT" + path.
  std::string url(const std::string& user_information, const std::string& path) const {
    return "https://" + user_information + "127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  static int select_h2(SSL*, const unsigned char** out, unsigned char* out_length,
                       const unsigned char* offered, unsigned int offered_length, void*) {
    static const unsigned char H2[] = {2, 'h', '2'};
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, out_length, H2, sizeof H2, offered, offered_length) !=
        OPENSSL_NPN_NEGOTIATED)
      return SSL_TLSEXT_ERR_ALERT_FATAL;
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
  }

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = -1;
};

}  // namespace simtest

#endif
