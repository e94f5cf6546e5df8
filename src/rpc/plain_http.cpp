// The client for http:// nodes that no proxy stands in front of. libcurl
// brings two dozen libraries and OpenSSL's start-up with it, which costs a
// short command more than its round trips to a local node; a plain HTTP/1.1
// exchange needs none of that. Requests and the reading of answers follow
// the libcurl client (http.cpp) so that both paths look alike to a node and
// to the user.
#include "rpc/plain_http.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "rpc/plain_http_answer.h"
#include "rpc/response.h"

namespace korvane::rpc {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Name resolution and the TCP connection together, as for libcurl.
constexpr auto kConnectLimit = std::chrono::seconds(30);
// libcurl's wording for a URL it refuses to send.
constexpr const char* kBadUrl = "URL using bad/illegal format or missing URL";

// Runs handlers until `done()` holds or `deadline` passes; false on timeout.
template <typename Done>
bool RunUntil(net::io_context& ioc, Clock::time_point deadline, Done done) {
  ioc.restart();
  while (!done()) {
    if (ioc.run_one_until(deadline) == 0 && !done()) {
      if (Clock::now() >= deadline) return false;
      ioc.restart();
    }
  }
  return true;
}

template <typename Done>
void RunUntilDone(net::io_context& ioc, Done done) {
  ioc.restart();
  while (!done()) ioc.run_one();
}

class SocketSource final : public AnswerSource {
 public:
  explicit SocketSource(tcp::socket& socket) : socket_(socket) {}
  size_t ReadSome(char* data, size_t size, error_code& error) override {
    return socket_.read_some(net::buffer(data, size), error);
  }

 private:
  tcp::socket& socket_;
};

class PlainHttpTransport final : public Transport {
 public:
  explicit PlainHttpTransport(Url url) : url_(std::move(url)), socket_(ioc_) {
    // A malformed URL is only reported by the first call, as libcurl does.
    for (char c : url_.target) {
      if (c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) bad_url_ = true;
    }
    const std::optional<uint16_t> port = url_.port.empty() ? 80 : PortNumber(url_.port);
    if (!port) {
      bad_url_ = true;
      return;
    }
    port_ = *port;
    host_header_ = HostHeader(url_.host, std::to_string(port_), "80");
    if (url_.has_user_info) authorization_ = BasicAuthorization(url_);
  }
  ~PlainHttpTransport() override { Close(); }

  Result<nlohmann::json> Call(int64_t id, const std::string& request) override;
  void Close() override;

 private:
  Result<void> Connect();
  // False when the node closed the kept connection (or sent something
  // unasked) while it was idle.
  bool IdleConnectionUsable();
  // What became of one request on one connection.
  AnswerRead Send(const std::string& head, const std::string& body);

  Url url_;
  uint16_t port_ = 80;
  bool bad_url_ = false;
  std::string host_header_;
  std::string authorization_;
  net::io_context ioc_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

Result<void> PlainHttpTransport::Connect() {
  const Clock::time_point deadline = Clock::now() + kConnectLimit;
  const auto timed_out = [] {
    return Fail("connection timed out after " + std::to_string(kConnectLimit.count()) + " seconds");
  };
  std::vector<tcp::endpoint> endpoints;
  error_code ec;
  const net::ip::address literal = net::ip::make_address(url_.host, ec);
  if (!ec) {
    endpoints.emplace_back(literal, port_);
  } else {
    tcp::resolver resolver(ioc_);
    std::optional<error_code> resolved;
    tcp::resolver::results_type results;
    resolver.async_resolve(url_.host, std::to_string(port_), tcp::resolver::numeric_service,
                           [&](const error_code& error, tcp::resolver::results_type found) {
                             resolved = error;
                             results = std::move(found);
                           });
    if (!RunUntil(ioc_, deadline, [&] { return resolved.has_value(); })) {
      resolver.cancel();
      RunUntilDone(ioc_, [&] { return resolved.has_value(); });
      return timed_out();
    }
    if (*resolved) {
      return Fail("could not resolve host " + url_.host + ": " + resolved->message());
    }
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  }
  // Every address in turn; while others remain, one may use half of the
  // time left, so that an address that never answers does not use it all.
  error_code last = net::error::host_not_found;
  for (size_t i = 0; i < endpoints.size(); ++i) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return timed_out();
    const Clock::time_point until =
        i + 1 < endpoints.size() ? now + (deadline - now) / 2 : deadline;
    tcp::socket socket(ioc_);
    socket.open(endpoints[i].protocol(), ec);
    if (ec) {
      last = ec;
      continue;
    }
    std::optional<error_code> connected;
    socket.async_connect(endpoints[i], [&](const error_code& error) { connected = error; });
    if (!RunUntil(ioc_, until, [&] { return connected.has_value(); })) {
      socket.close(ec);
      RunUntilDone(ioc_, [&] { return connected.has_value(); });
      last = net::error::timed_out;
      continue;
    }
    if (*connected) {
      last = *connected;
      continue;
    }
    // Requests go out whole in one write; nothing is gained by delaying.
    socket.set_option(tcp::no_delay(true), ec);
    socket_ = std::move(socket);
    buffer_.clear();
    return {};
  }
  if (last == net::error::timed_out && Clock::now() >= deadline) return timed_out();
  return Fail("failed to connect to " + url_.host + " port " + std::to_string(port_) + ": " +
              last.message());
}

bool PlainHttpTransport::IdleConnectionUsable() {
  // Anything to read means the node closed it or sent something nobody
  // asked for; either way the next answer could not be trusted to be ours.
  error_code ec;
  socket_.non_blocking(true, ec);
  if (ec) return false;
  char byte = 0;
  socket_.receive(net::buffer(&byte, 1), tcp::socket::message_peek, ec);
  const bool idle = ec == net::error::would_block;
  socket_.non_blocking(false, ec);
  return idle && !ec;
}

AnswerRead PlainHttpTransport::Send(const std::string& head, const std::string& body) {
  const std::array<net::const_buffer, 2> request{net::buffer(head), net::buffer(body)};
  AnswerRead unsent;
  net::write(socket_, request, unsent.error);
  if (unsent.error) return unsent;
  SocketSource source(socket_);
  return ReadAnswer(source, buffer_);
}

Result<nlohmann::json> PlainHttpTransport::Call(int64_t /*id*/, const std::string& request) {
  if (bad_url_) return Fail(kBadUrl);
  std::string head = "POST " + url_.target + " HTTP/1.1\r\nHost: " + host_header_ + "\r\n";
  if (!authorization_.empty()) head += "Authorization: " + authorization_ + "\r\n";
  head += "Accept: application/json\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(request.size()) + "\r\n\r\n";

  AnswerRead exchange;
  for (bool retried = false;; retried = true) {
    bool reused = socket_.is_open();
    if (reused && !IdleConnectionUsable()) {
      Close();
      reused = false;
    }
    if (!reused) {
      if (auto connected = Connect(); !connected) return std::unexpected(connected.error());
    }
    exchange = Send(head, request);
    if (exchange.answer) break;
    Close();
    // A kept connection may have been closed by the node just as this request
    // went out; that request is sent once more on a fresh connection.
    if (reused && !retried && !exchange.started) continue;
    return std::unexpected(AnswerReadFailure(exchange.error, exchange.started));
  }

  const HttpAnswer& answer = *exchange.answer;
  if (!answer.keep_alive || buffer_.size() != 0) Close();
  if (answer.status < 200 || answer.status > 299) {
    // The status line as received, without its "HTTP/1.1 ".
    std::string message = std::to_string(answer.status) + " " + answer.reason;
    if (!answer.body.empty()) message += ": " + answer.body;
    return Fail(std::move(message));
  }
  return ParseJson(answer.body);
}

void PlainHttpTransport::Close() {
  if (socket_.is_open()) {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }
  buffer_.clear();
}

}  // namespace

Result<std::unique_ptr<Transport>> OpenPlainHttpTransport(Url url) {
  return std::make_unique<PlainHttpTransport>(std::move(url));
}

}  // namespace korvane::rpc
