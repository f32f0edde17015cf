// Proxies on loopback for transaction tests, run as child processes: an HTTP
// proxy (tinyproxy) and a SOCKS5 proxy (microsocks), each demanding a user
// name and password.
#ifndef TARV_TESTS_PROXY_SERVERS_H
#define TARV_TESTS_PROXY_SERVERS_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"

namespace simtest {

class LoopbackProxy {
 public:
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;
  ~LoopbackProxy() {
    process_.stop();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  bool started() const { return started_; }
  // "127.0.0.1:PORT", the form of the proxyServer setting.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string output() const { return read_whole_file(dir_ + "/output.txt"); }

 protected:
  LoopbackProxy() {
    char pattern[] = "/tmp/tarv-proxy-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
    port_ = free_loopback_port();
  }

  void start(const std::vector<std::string>& args) {
    if (dir_.empty() || port_ <= 0) return;
    int port = port_;
    started_ = process_.start(args, dir_ + "/output.txt") &&
               process_.wait_until([port] { return accepts_connections(port); });
  }

  std::string dir_;
  int port_ = -1;

 private:
  ChildProcess process_;
  bool started_ = false;
};

// tinyproxy in the foreground with Basic authentication.
class HttpProxy : public LoopbackProxy {
 public:
  HttpProxy(const std::string& user, const std::string& password) {
    std::string config = dir_ + "/tinyproxy.conf";
    std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\n"
                          << "MaxClients 32\nAllow 127.0.0.1\nLogLevel Info\n"
                          << "BasicAuth " << user << " " << password << "\n";
    start({"tinyproxy", "-d", "-c", config});
  }
};

// microsocks with user name and password authentication.
class Socks5Proxy : public LoopbackProxy {
 public:
  Socks5Proxy(const std::string& user, const std::string& password) {
    start({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_), "-u", user, "-P",
           password});
  }
};

}  // namespace simtest

#endif
