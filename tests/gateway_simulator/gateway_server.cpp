#include "gateway_server.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "gateway_request.h"
#include "request_record.h"
#include "safe_xml.h"

namespace simulator {

namespace {

// Worker threads: the eight-thread client tests plus slow answers in flight.
constexpr size_t WORKER_THREADS = 16;

// cpp-httplib lists the connection's addresses among the request headers;
// they are not headers the client sent.
bool is_connection_detail(const std::string& name) {
  return name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" ||
         name == "REMOTE_PORT";
}

// Reads the request body into `body`; false, with the response's status
// set, when it is refused: 413 when it is longer than `limit` (cpp-httplib
// sets it for a longer Content-Length; a chunked body announces none), 400
// when it was cut short. A multipart body is not read: it stays empty and
// is refused as no XML document.
bool read_body(const httplib::Request& request, const httplib::ContentReader& reader,
               size_t limit, std::string* body, httplib::Response& response) {
  if (request.is_multipart_form_data()) return true;
  bool within_limit = true;
  const bool complete = reader([&](const char* data, size_t length) {
    within_limit = length <= limit - body->size();
    if (within_limit) body->append(data, length);
    return within_limit;
  });
  if (!within_limit) response.status = 413;
  else if (!complete && response.status < 400) response.status = 400;
  return complete;
}

}  // namespace

GatewayServer::GatewayServer(const ServerIdentity& identity, ServerSettings settings)
    : server_(identity.server_certificate.get(), identity.server_key.get()),
      settings_(std::move(settings)) {
  server_.new_task_queue = [] { return new httplib::ThreadPool(WORKER_THREADS); };
  // Bodies with a longer Content-Length are refused (413) before they are read.
  server_.set_payload_max_length(settings_.max_body_bytes);
  // One request per connection, as the client opens a new one every time.
  server_.set_keep_alive_max_count(1);
  // cpp-httplib's own options, and the listening socket kept so that bind()
  // can widen its backlog.
  server_.set_socket_options([this](socket_t socket) {
    httplib::default_socket_options(socket);
    listen_socket_ = socket;
  });
  // The body is read here rather than by cpp-httplib, which caps bodies of
  // the form content type (libcurl's default for a POST, so the client's)
  // at 8,192 bytes whatever the payload limit.
  server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader) {
    std::string body;
    if (read_body(request, reader, settings_.max_body_bytes, &body, response))
      handle(request, body, response);
  });
}

int GatewayServer::bind(int port) {
  if (!server_.is_valid()) return -1;
  if (port == 0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  // cpp-httplib listens with a backlog of 5: a load test's burst of
  // connections overflows it, and each connection refused that way waits a
  // second for its SYN to be sent again. Listening again on the same socket
  // only sets the larger backlog.
  if (port_ > 0 && ::listen(listen_socket_, SOMAXCONN) != 0) port_ = -1;
  return port_;
}

bool GatewayServer::serve() {
  if (stopping_) return true;
  return server_.listen_after_bind();
}

void GatewayServer::stop() {
  {
    std::lock_guard<std::mutex> lock(delay_mutex_);
    stopping_ = true;
  }
  delay_wakeup_.notify_all();
  server_.stop();
}

void GatewayServer::wait_delay() {
  std::unique_lock<std::mutex> lock(delay_mutex_);
  delay_wakeup_.wait_for(lock, std::chrono::milliseconds(settings_.delay_ms),
                         [this] { return stopping_.load(); });
}

std::string GatewayServer::next_request_id(unsigned long sequence) const {
  char id[40];
  std::snprintf(id, sizeof id, "%ld%06lu", static_cast<long>(std::time(nullptr)), sequence);
  return id;
}

void GatewayServer::handle(const httplib::Request& http_request, const std::string& body,
                           httplib::Response& http_response) {
  RequestRecord record;
  record.sequence = ++sequence_;
  record.request_id = next_request_id(record.sequence);
  std::string parse_error;
  DocumentPtr envelope = parse_untrusted(body, &parse_error);
  GatewayRequest request;
  if (envelope) {
    record.verdict = check_signature(envelope.get(), settings_.trusted);
    request = read_request(envelope.get());
  } else {
    record.verdict.fault_code = "soap:Client";
    record.verdict.reason = parse_error;
  }
  AnswerContext context{request, record.request_id, port_};
  std::string outcome = request.field(OUTCOME_FIELD);
  if (outcome.empty()) outcome = settings_.default_outcome;
  record.outcome = record.verdict.verified ? outcome : "refused";
  record.request = &request;
  record.body = &body;
  for (const auto& header : http_request.headers)
    if (!is_connection_detail(header.first)) record.headers.push_back(header);
  if (!settings_.record_directory.empty() && !write_record(settings_.record_directory, record))
    std::fprintf(stderr, "gateway_simulator: cannot write the record of request %lu\n",
                 record.sequence);
  send(record.verdict.verified ? answer_for(outcome, context) : refusal(record.verdict, context),
       http_response);
}

void GatewayServer::send(const Answer& answer, httplib::Response& http_response) {
  if (answer.delayed) wait_delay();
  http_response.status = answer.http_status;
  for (const auto& [name, value] : answer.headers) http_response.set_header(name, value);
  if (answer.cut_mid_body) {
    std::string body = answer.body;
    http_response.set_content_provider(
        body.size(), answer.content_type,
        [body](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset != 0) return false;  // closes the connection mid-body
          return sink.write(body.data(), body.size() / 2);
        });
  } else if (!answer.body.empty()) {
    http_response.set_content(answer.body, answer.content_type);
  }
}

}  // namespace simulator
