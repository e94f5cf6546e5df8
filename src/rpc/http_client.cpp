// The client for http:// and https:// nodes: HTTP/1.1 over a TCP socket, TLS
// on top for https, a proxy from the environment in front when one is named
// (plain http asks it in absolute form, https through a CONNECT tunnel).
// Requests are byte for byte those of the common command-line clients, so
// that a node or a proxy sees nothing unusual.
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/crypto.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "base/quote.h"
#include "rpc/plain_http_answer.h"
#include "rpc/proxy.h"
#include "rpc/proxy_tunnel.h"
#include "rpc/response.h"
#include "rpc/tls.h"
#include "rpc/transport.h"
#include "rpc/url.h"

namespace korvane::rpc {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using TlsStream = ssl::stream<tcp::socket>;

// Name resolution and the TCP connection together (with a proxy: to the
// proxy, and its tunnel).
constexpr auto kConnectLimit = std::chrono::seconds(30);
constexpr auto kTlsHandshakeLimit = std::chrono::seconds(10);
// The wording of the common clients for a URL they refuse to send.
constexpr const char* kBadUrl = "URL using bad/illegal format or missing URL";
// A request head's fixed lines, with room to spare.
constexpr size_t kHeadRoom = 512;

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

template <typename Stream>
class StreamSource final : public AnswerSource {
 public:
  explicit StreamSource(Stream& stream) : stream_(stream) {}
  size_t ReadSome(char* data, size_t size, error_code& error) override {
    const size_t read = stream_.read_some(net::buffer(data, size), error);
    // Servers commonly close without a TLS close_notify; the framing of the
    // answer decides whether it was complete, as for a plain socket.
    if (error == ssl::error::stream_truncated) error = net::error::eof;
    return read;
  }

 private:
  Stream& stream_;
};

class HttpTransport final : public Transport {
 public:
  explicit HttpTransport(Url url) : url_(std::move(url)), socket_(ioc_) {
    https_ = url_.scheme == "https";
    const char* default_port = https_ ? "443" : "80";
    // A malformed URL is only reported by the first call, as opening sends
    // nothing.
    for (char c : url_.target) {
      if (c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) bad_url_ = kBadUrl;
    }
    const std::optional<uint16_t> port =
        url_.port.empty() ? PortNumber(default_port) : PortNumber(url_.port);
    if (!port) {
      bad_url_ = kBadUrl;
      return;
    }
    host_header_ = HostHeader(url_.host, std::to_string(*port), default_port);
    if (url_.has_user_info) authorization_ = BasicAuthorization(url_);
    node_port_ = std::to_string(*port);
    dial_host_ = url_.host;
    dial_port_ = *port;
    UseProxy();
    if (https_) context_.emplace(MakeTlsClientContext());
  }
  ~HttpTransport() override { Close(); }

  Result<nlohmann::json> Call(int64_t id, const std::string& request) override;
  void Close() override;

 private:
  void UseProxy();
  Result<tcp::socket> Dial(Clock::time_point deadline);
  Result<void> Tunnel(tcp::socket& socket, Clock::time_point deadline);
  Result<void> Connect();
  tcp::socket& Socket() { return tls_ ? tls_->next_layer() : socket_; }
  // False when the node closed the kept connection (or sent something
  // unasked) while it was idle.
  bool IdleConnectionUsable();
  // What became of one request on one connection.
  AnswerRead Send(const std::string& head, const std::string& body);
  template <typename Stream>
  AnswerRead SendOn(Stream& stream, const std::string& head, const std::string& body);

  Url url_;
  bool https_ = false;
  std::string bad_url_;  // the error of every call, when set
  std::string host_header_;
  platform::Secret authorization_;
  std::string node_port_;
  std::optional<Url> proxy_;
  std::string dial_host_;  // the node's, or the proxy's
  uint16_t dial_port_ = 0;
  net::io_context ioc_;
  std::optional<ssl::context> context_;
  tcp::socket socket_;              // plain http
  std::unique_ptr<TlsStream> tls_;  // https
  beast::flat_buffer buffer_;
};

void HttpTransport::UseProxy() {
  auto proxy = ProxyFor(url_.scheme, url_.host, node_port_);
  if (!proxy) {
    bad_url_ = proxy.error().message;
    return;
  }
  if (!*proxy) return;
  const std::string& port = (*proxy)->port;
  const std::optional<uint16_t> number = port.empty() ? 80 : PortNumber(port);
  if (!number) {
    bad_url_ = "invalid proxy URL: bad port " + Quote(port);
    return;
  }
  dial_host_ = (*proxy)->host;
  dial_port_ = *number;
  proxy_ = std::move(**proxy);
}

Result<tcp::socket> HttpTransport::Dial(Clock::time_point deadline) {
  const auto timed_out = [] {
    return Fail("connection timed out after " + std::to_string(kConnectLimit.count()) + " seconds");
  };
  std::vector<tcp::endpoint> endpoints;
  error_code ec;
  const net::ip::address literal = net::ip::make_address(dial_host_, ec);
  if (!ec) {
    endpoints.emplace_back(literal, dial_port_);
  } else {
    tcp::resolver resolver(ioc_);
    std::optional<error_code> resolved;
    tcp::resolver::results_type results;
    resolver.async_resolve(dial_host_, std::to_string(dial_port_), tcp::resolver::numeric_service,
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
      return Fail("could not resolve host " + dial_host_ + ": " + resolved->message());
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
    return socket;
  }
  if (last == net::error::timed_out && Clock::now() >= deadline) return timed_out();
  return Fail("failed to connect to " + dial_host_ + " port " + std::to_string(dial_port_) + ": " +
              last.message());
}

Result<void> HttpTransport::Tunnel(tcp::socket& socket, Clock::time_point deadline) {
  std::optional<Result<void>> done;
  AsyncOpenTunnel(socket, *proxy_, dial_host_ + ":" + std::to_string(dial_port_), url_.host,
                  node_port_, [&](Result<void> outcome) { done = std::move(outcome); });
  if (!RunUntil(ioc_, deadline, [&] { return done.has_value(); })) {
    error_code ignored;
    socket.close(ignored);
    RunUntilDone(ioc_, [&] { return done.has_value(); });
    return Fail("connection timed out after " + std::to_string(kConnectLimit.count()) + " seconds");
  }
  return std::move(*done);
}

Result<void> HttpTransport::Connect() {
  const Clock::time_point deadline = Clock::now() + kConnectLimit;
  auto socket = Dial(deadline);
  if (!socket) {
    // The address in the error is the proxy's: say so.
    if (proxy_)
      return Wrap("proxy " + dial_host_ + ":" + std::to_string(dial_port_), socket.error());
    return std::unexpected(std::move(socket.error()));
  }
  buffer_.clear();
  if (!https_) {
    socket_ = std::move(*socket);
    return {};
  }
  if (proxy_) {
    if (auto tunnel = Tunnel(*socket, deadline); !tunnel) return tunnel;
  }
  tls_ = std::make_unique<TlsStream>(std::move(*socket), *context_);
  if (auto prepared = PrepareTlsClient(tls_->native_handle(), url_.host); !prepared) {
    Close();
    return prepared;
  }
  std::optional<error_code> shaken;
  tls_->async_handshake(ssl::stream_base::client, [&](const error_code& error) { shaken = error; });
  if (!RunUntil(ioc_, Clock::now() + kTlsHandshakeLimit, [&] { return shaken.has_value(); })) {
    error_code ignored;
    tls_->next_layer().close(ignored);
    RunUntilDone(ioc_, [&] { return shaken.has_value(); });
    Close();
    return Fail("tls: handshake timed out after " + std::to_string(kTlsHandshakeLimit.count()) +
                " seconds");
  }
  if (*shaken) {
    Error failure = TlsHandshakeFailure(tls_->native_handle(), *shaken);
    Close();
    return std::unexpected(std::move(failure));
  }
  return {};
}

bool HttpTransport::IdleConnectionUsable() {
  // Anything to read means the node closed it or sent something nobody
  // asked for; either way the next answer could not be trusted to be ours.
  if (tls_ && SSL_pending(tls_->native_handle()) > 0) return false;
  tcp::socket& socket = Socket();
  error_code ec;
  socket.non_blocking(true, ec);
  if (ec) return false;
  char byte = 0;
  socket.receive(net::buffer(&byte, 1), tcp::socket::message_peek, ec);
  const bool idle = ec == net::error::would_block;
  socket.non_blocking(false, ec);
  return idle && !ec;
}

template <typename Stream>
AnswerRead HttpTransport::SendOn(Stream& stream, const std::string& head, const std::string& body) {
  const std::array<net::const_buffer, 2> request{net::buffer(head), net::buffer(body)};
  AnswerRead unsent;
  net::write(stream, request, unsent.error);
  if (unsent.error) return unsent;
  StreamSource<Stream> source(stream);
  return ReadAnswer(source, buffer_);
}

AnswerRead HttpTransport::Send(const std::string& head, const std::string& body) {
  return tls_ ? SendOn(*tls_, head, body) : SendOn(socket_, head, body);
}

Result<nlohmann::json> HttpTransport::Call(int64_t /*id*/, const std::string& request) {
  if (!bad_url_.empty()) return Fail(bad_url_);
  // Through a proxy, plain http names the whole URL (without user info) and
  // the proxy's credentials; https sends inside its tunnel what it would
  // send to the node directly.
  const bool absolute = proxy_ && !https_;
  const platform::Secret proxy_authorization =
      absolute && proxy_->has_user_info ? BasicAuthorization(*proxy_) : platform::Secret();
  // The head carries the credentials: it gets all the room it needs at once,
  // so that growing it leaves no copy behind, and is wiped after the call.
  std::string head;
  head.reserve(kHeadRoom + 2 * host_header_.size() + url_.target.size() +
               proxy_authorization.size() + authorization_.size());
  const struct Wipe {
    std::string& text;
    ~Wipe() { OPENSSL_cleanse(text.data(), text.size()); }
  } wipe{head};
  head += "POST ";
  if (absolute) head += "http://" + host_header_;
  head += url_.target + " HTTP/1.1\r\nHost: " + host_header_ + "\r\n";
  if (!proxy_authorization.empty()) {
    head += "Proxy-Authorization: ";
    head += proxy_authorization.view();
    head += "\r\n";
  }
  if (!authorization_.empty()) {
    head += "Authorization: ";
    head += authorization_.view();
    head += "\r\n";
  }
  if (absolute) head += "Proxy-Connection: Keep-Alive\r\n";
  head += "Accept: application/json\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(request.size()) + "\r\n\r\n";

  AnswerRead exchange;
  for (bool retried = false;; retried = true) {
    bool reused = Socket().is_open();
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

void HttpTransport::Close() {
  error_code ignored;
  if (tls_) {
    tls_->next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    tls_->next_layer().close(ignored);
    tls_.reset();
  }
  if (socket_.is_open()) {
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }
  buffer_.clear();
}

}  // namespace

Result<std::unique_ptr<Transport>> OpenHttpTransport(std::string_view url) {
  auto parsed = ParseUrl(url);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return std::make_unique<HttpTransport>(std::move(*parsed));
}

}  // namespace korvane::rpc
