// gateway_simulator: an HTTPS stand-in for the payment gateway, for tests,
// benchmarks and examples. It listens on 127.0.0.1 only.
//
// Usage:
//   gateway_simulator --ca-out FILE [--trust PEM]... [--port N] [--port-file FILE]
//                     [--record-dir DIR] [--outcome NAME] [--delay-ms N]
//
//   --ca-out FILE     where to write the CA certificate (PEM) that issued the
//                     server certificate; clients use it as their CA bundle.
//                     A new CA and server certificate (for 127.0.0.1 and
//                     localhost) are made at every start.
//   --trust PEM       a PEM file of merchant certificates whose signatures are
//                     accepted; may be repeated. Without it every request is
//                     refused as untrusted.
//   --port N          the port to listen on; 0 (the default) takes a free one.
//   --port-file FILE  where to write the port, once it is listening.
//   --record-dir DIR  where to record every request received (one file per
//                     request, format in request_record.h); made if missing.
//   --outcome NAME    the answer for requests without a simulatorOutcome
//                     field (default "reply", which accepts: decision
//                     ACCEPT, reasonCode 100; "decline" answers decision
//                     REJECT, reasonCode 203); --help lists the names.
//   --delay-ms N      the wait of the slowReply outcome (default 3000).
//
// On start it prints "listening on https://127.0.0.1:PORT/" on standard
// output. Every POST, to any path, must be a SOAP envelope signed with
// WS-Security by a trusted merchant's certificate (the request's own
// BinarySecurityToken); a request that is unsigned, tampered with, signed by
// another certificate or not XML gets a SOAP fault (HTTP 500). Bodies of up
// to 4 MiB and 64 KiB are taken (a signed envelope at the client's 4 MiB
// bound), whatever their content type; a longer one gets HTTP 413. A
// verified request is answered as its `simulatorOutcome` field (an
// nvpRequest line or a requestMessage element) or --outcome says; a
// `simulatorEcho` field names request fields (comma-separated) that the
// reply returns as sent. SIGTERM or SIGINT stops it; it exits 0 after a
// clean stop, 2 on a bad command line, 1 when it cannot start.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "gateway_server.h"
#include "outcomes.h"
#include "test_ca.h"

using namespace simulator;

namespace {

struct CommandLine {
  std::string ca_out;
  std::vector<std::string> trust;
  int port = 0;
  std::string port_file;
  std::string record_dir;
  std::string outcome = DEFAULT_OUTCOME;
  int delay_ms = 3000;
};

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: gateway_simulator --ca-out FILE [--trust PEM]... [--port N]\n"
               "         [--port-file FILE] [--record-dir DIR] [--outcome NAME] [--delay-ms N]\n"
               "outcomes:\n%s",
               outcome_list().c_str());
}

bool parse_number(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  long number = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || number < low || number > high) return false;
  *value = static_cast<int>(number);
  return true;
}

// False (after a message) when the command line is not usable.
bool parse_command_line(int argc, char** argv, CommandLine* line) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--help") {
      usage(stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "gateway_simulator: %s needs a value\n", option.c_str());
      return false;
    }
    const char* value = argv[++i];
    bool ok = true;
    if (option == "--ca-out") line->ca_out = value;
    else if (option == "--trust") line->trust.push_back(value);
    else if (option == "--port") ok = parse_number(value, 0, 65535, &line->port);
    else if (option == "--port-file") line->port_file = value;
    else if (option == "--record-dir") line->record_dir = value;
    else if (option == "--outcome") ok = is_known_outcome(line->outcome = value);
    else if (option == "--delay-ms") ok = parse_number(value, 0, 600000, &line->delay_ms);
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "gateway_simulator: bad option %s %s\n", option.c_str(), value);
      return false;
    }
  }
  if (line->ca_out.empty()) std::fprintf(stderr, "gateway_simulator: --ca-out is required\n");
  return !line->ca_out.empty();
}

bool load_settings(const CommandLine& line, ServerSettings* settings) {
  for (const std::string& file : line.trust)
    if (!load_trusted_certificates(file, &settings->trusted)) {
      std::fprintf(stderr, "gateway_simulator: no certificate in %s\n", file.c_str());
      return false;
    }
  if (!line.record_dir.empty() && mkdir(line.record_dir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "gateway_simulator: cannot make %s\n", line.record_dir.c_str());
    return false;
  }
  settings->record_directory = line.record_dir;
  settings->default_outcome = line.outcome;
  settings->delay_ms = line.delay_ms;
  return true;
}

// Waits for SIGTERM or SIGINT (blocked in every thread) and stops the server;
// repeats the stop until serving has ended, in case the signal came before
// the server began to listen.
void stop_on_signal(GatewayServer* server, const std::atomic<bool>* served) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  int received = 0;
  sigwait(&signals, &received);
  while (!*served) {
    server->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int run(const CommandLine& line) {
  ServerSettings settings;
  if (!load_settings(line, &settings)) return 1;
  ServerIdentity identity = make_server_identity();
  std::string ca_pem = identity.ca_certificate ? certificate_pem(identity.ca_certificate.get()) : "";
  if (ca_pem.empty() || !write_file_atomically(line.ca_out, ca_pem)) {
    std::fprintf(stderr, "gateway_simulator: cannot make or write the CA (%s)\n",
                 line.ca_out.c_str());
    return 1;
  }
  GatewayServer server(identity, std::move(settings));
  int port = server.bind(line.port);
  if (port < 0) {
    std::fprintf(stderr, "gateway_simulator: cannot listen on 127.0.0.1:%d\n", line.port);
    return 1;
  }
  // Printed before the port file appears, so that a caller that waits for
  // the file also finds the line.
  std::printf("listening on https://127.0.0.1:%d/\n", port);
  std::fflush(stdout);
  if (!line.port_file.empty() && !write_file_atomically(line.port_file, std::to_string(port) + "\n")) {
    std::fprintf(stderr, "gateway_simulator: cannot write %s\n", line.port_file.c_str());
    return 1;
  }
  std::atomic<bool> served{false};
  std::thread stopper(stop_on_signal, &server, &served);
  bool ok = server.serve();
  served = true;
  if (!server.stop_requested()) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  if (!parse_command_line(argc, argv, &line)) {
    usage(stderr);
    return 2;
  }
  // Blocked before any thread starts, so only the stopper thread takes them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  xercesc::XMLPlatformUtils::Initialize();
  XSECPlatformUtils::Initialise();
  int status = run(line);
  XSECPlatformUtils::Terminate();
  xercesc::XMLPlatformUtils::Terminate();
  return status;
}
