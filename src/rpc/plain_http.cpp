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

// With the sanitizers on, GCC 12 takes a boost::optional inside Beast's
// parser for uninitialised (a false maybe-uninitialized warning).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "rpc/response.h"

namespace korvane::rpc {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Name resolution and the TCP connection together, as for libcurl.
constexpr auto kConnectLimit = std::chrono::seconds(30);
// Status line and header fields together; libcurl's bound is the same.
constexpr uint32_t kHeaderLimit = 300 * 1024;
// libcurl's wording for a URL it refuses to send.
constexpr const char* kBadUrl = "URL using bad/illegal format or missing URL";

// One answer: its status code, its reason phrase exactly as received (error
// texts quote it), and its body. The header fields are not kept: the base
// class reads those that frame the body or decide about keep-alive, and a
// hostile header cannot make us store more than the header limit.
class AnswerParser final : public http::basic_parser<false> {
 public:
  AnswerParser() {
    header_limit(kHeaderLimit);
    body_limit(kMaxAnswerBytes);
  }

  int status = 0;
  std::string reason;
  std::string body;

 private:
  void on_request_impl(http::verb, beast::string_view, beast::string_view, int,
                       error_code&) override {}
  void on_response_impl(int code, beast::string_view text, int, error_code&) override {
    status = code;
    reason.assign(text.data(), text.size());
  }
  void on_field_impl(http::field, beast::string_view, beast::string_view, error_code&) override {}
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  size_t on_body_impl(beast::string_view data, error_code&) override {
    body.append(data.data(), data.size());
    return data.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, beast::string_view data, error_code&) override {
    body.append(data.data(), data.size());
    return data.size();
  }
  void on_finish_impl(error_code&) override {}
};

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

class PlainHttpTransport final : public Transport {
 public:
  explicit PlainHttpTransport(Url url) : url_(std::move(url)), socket_(ioc_) {
    // A malformed URL is only reported by the first call, as libcurl does.
    uint32_t port = 80;
    if (!url_.port.empty()) {
      port = 0;
      for (char c : url_.port) {
        port = port * 10 + static_cast<uint32_t>(c - '0');
        if (port > 65535) break;
      }
    }
    for (char c : url_.target) {
      if (c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) bad_url_ = true;
    }
    if (port > 65535) {
      bad_url_ = true;
      return;
    }
    port_ = static_cast<uint16_t>(port);
    host_header_ = HostHeader(url_.host, std::to_string(port_), "80");
    if (url_.has_user_info) authorization_ = BasicAuthorization(url_);
  }
  ~PlainHttpTransport() override { Close(); }

  Result<nlohmann::json> Call(int64_t id, const std::string& request) override;
  void Close() override;

 private:
  // What became of one request on one connection.
  struct Answer {
    int status = 0;
    std::string reason;
    std::string body;
    bool keep_alive = false;
  };
  struct Exchange {
    std::optional<Answer> answer;
    error_code error;
    bool answer_started = false;  // some byte of an answer arrived
  };

  Result<void> Connect();
  // False when the node closed the kept connection (or sent something
  // unasked) while it was idle.
  bool IdleConnectionUsable();
  Exchange Send(const std::string& head, const std::string& body);
  static Error ReadFailure(const error_code& error, bool answer_started);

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

PlainHttpTransport::Exchange PlainHttpTransport::Send(const std::string& head,
                                                      const std::string& body) {
  Exchange exchange;
  const std::array<net::const_buffer, 2> request{net::buffer(head), net::buffer(body)};
  net::write(socket_, request, exchange.error);
  if (exchange.error) return exchange;
  // Interim answers (100 Continue and the like) come before the real one.
  for (;;) {
    AnswerParser parser;
    http::read(socket_, buffer_, parser, exchange.error);
    exchange.answer_started = exchange.answer_started || parser.got_some();
    if (exchange.error) return exchange;
    if (parser.status >= 100 && parser.status < 200 && parser.status != 101) continue;
    exchange.answer = Answer{.status = parser.status,
                             .reason = std::move(parser.reason),
                             .body = std::move(parser.body),
                             .keep_alive = parser.keep_alive() && !parser.need_eof()};
    return exchange;
  }
}

Error PlainHttpTransport::ReadFailure(const error_code& error, bool answer_started) {
  std::string message;
  if (error == http::error::body_limit) {
    message = "the node's answer is larger than 32 MiB";
  } else if (error == http::error::header_limit) {
    message = "the header of the node's answer is larger than " +
              std::to_string(kHeaderLimit / 1024) + " KiB";
  } else if (error == http::error::end_of_stream && !answer_started) {
    message = "the node closed the connection without answering";
  } else if (error == http::error::partial_message || error == http::error::end_of_stream) {
    message = "the node closed the connection in the middle of its answer";
  } else if (error.category() == http::make_error_code(http::error::body_limit).category()) {
    message = "malformed HTTP answer: " + error.message();
  } else {
    message = error.message();
  }
  return Error{std::move(message), nullptr};
}

Result<nlohmann::json> PlainHttpTransport::Call(int64_t /*id*/, const std::string& request) {
  if (bad_url_) return Fail(kBadUrl);
  std::string head = "POST " + url_.target + " HTTP/1.1\r\nHost: " + host_header_ + "\r\n";
  if (!authorization_.empty()) head += "Authorization: " + authorization_ + "\r\n";
  head += "Accept: application/json\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(request.size()) + "\r\n\r\n";

  Exchange exchange;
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
    if (reused && !retried && !exchange.answer_started) continue;
    return std::unexpected(ReadFailure(exchange.error, exchange.answer_started));
  }

  const Answer& answer = *exchange.answer;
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
