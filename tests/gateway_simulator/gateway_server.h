// The HTTPS side of the simulator: one handler for every POST, which
// verifies, records and answers the request.
#ifndef GATEWAY_SIMULATOR_GATEWAY_SERVER_H
#define GATEWAY_SIMULATOR_GATEWAY_SERVER_H

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "outcomes.h"
#include "signature_check.h"
#include "test_ca.h"

namespace simulator {

// The largest request body taken: the client's bound on the unsigned
// envelope (4 MiB) and room for the WS-Security header that signing adds
// (the certificate token and the signature, a few kilobytes).
constexpr size_t MAX_BODY_BYTES = (size_t{4} << 20) + (size_t{64} << 10);

struct ServerSettings {
  std::vector<Der> trusted;        // merchant certificates accepted
  std::string record_directory;    // empty: nothing is recorded
  std::string default_outcome = DEFAULT_OUTCOME;
  int delay_ms = 3000;             // wait of the slowReply outcome
  size_t max_body_bytes = MAX_BODY_BYTES;
};

class GatewayServer {
 public:
  GatewayServer(const ServerIdentity& identity, ServerSettings settings);

  // Binds 127.0.0.1:`port` (0: a free port); the port bound, or -1.
  int bind(int port);
  // Serves until stop(); false when serving failed.
  bool serve();
  // Safe from any thread, also before serve() has begun: stops serving and
  // cuts every pending delay short.
  void stop();
  bool stop_requested() const { return stopping_; }

 private:
  void handle(const httplib::Request& http_request, const std::string& body,
              httplib::Response& http_response);
  void send(const Answer& answer, httplib::Response& http_response);
  void wait_delay();
  std::string next_request_id(unsigned long sequence) const;

  httplib::SSLServer server_;
  ServerSettings settings_;
  int port_ = -1;
  int listen_socket_ = -1;  // known once bind() has made it
  std::atomic<unsigned long> sequence_{0};
  std::atomic<bool> stopping_{false};
  std::mutex delay_mutex_;
  std::condition_variable delay_wakeup_;
};

}  // namespace simulator

#endif
