// Proxies on loopback for transaction tests, run as child processes: an HTTP
// proxy (tinyproxy) and a SOCKS5 proxy (microsocks), each demanding a user
// name and password.
#ifndef TARV_TESTS_PROXY_SERVERS_H
#define TARV_TESTS_PROXY_SERVERS_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
  }

  // Starts the proxy that `command(port)` describes on a free port; a few
  // tries, as another program may take the port before the proxy binds it.
  template <typename Command>
  void start(Command command) {
    for (int attempt = 0; attempt < 3 && !started_ && !dir_.empty(); ++attempt) {
      port_ = free_loopback_port();
      if (port_ <= 0) continue;
      int port = port_;
      started_ = process_.start(command(port), dir_ + "/output.txt") &&
                 process_.wait_until([port] { return accepts_connections(port); });
      if (!started_) process_.stop();
    }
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
    start([&](int port) {
      std::string config = dir_ + "/tinyproxy.conf";
      std::ofstream(config) << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\n"
                            << "MaxClients 32\nAllow 127.0.0.1\nLogLevel Info\n"
                            << "BasicAuth " << user << " " << password << "\n";
      return std::vector<std::string>{"tinyproxy", "-d", "-c", config};
    });
  }
};

// microsocks with user name and password authentication.
class Socks5Proxy : public LoopbackProxy {
 public:
  Socks5Proxy(const std::string& user, const std::string& password) {
    start([&](int port) {
      return std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port),
                                      "-u", user, "-P", password};
    });
  }
};

// A proxy variable of the environment, set for one scope, with the variables
// that would keep libcurl from using it for 127.0.0.1 unset.
class ProxyVariable {
 public:
  ProxyVariable(const char* name, const std::string& value) : name_(name) {
    for (const char* bypass : {"no_proxy", "NO_PROXY"}) unsetenv(bypass);
    setenv(name, value.c_str(), 1);
  }
  ~ProxyVariable() { unsetenv(name_); }
  ProxyVariable(const ProxyVariable&) = delete;
  ProxyVariable& operator=(const ProxyVariable&) = delete;

 private:
  const char* name_;
};

}  // namespace simtest

#endif
