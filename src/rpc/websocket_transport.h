// The WebSocket transport, for plain (ws://) and TLS (wss://) streams alike.
// Only websocket_plain.cpp and websocket_tls.cpp include this header, each
// instantiating one stream type: Beast's WebSocket templates are slow to
// compile, and one translation unit for both would take twice as long.
#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/quote.h"
#include "rpc/call_table.h"
#include "rpc/proxy.h"
#include "rpc/proxy_tunnel.h"
#include "rpc/response.h"
#include "rpc/tls.h"
#include "rpc/transport.h"
#include "rpc/url.h"

// With Asio compiled separately, GCC 12 no longer sees that a coroutine
// frame is freed by the operator delete matching the operator new Asio gave
// it, and warns about a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Internal to the two WebSocket translation units.
namespace korvane::rpc::websocket_internal {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;

constexpr auto kWriteLimit = std::chrono::seconds(10);
constexpr auto kReopenLimit = std::chrono::seconds(10);
constexpr auto kIdleBeforePing = std::chrono::seconds(30);
constexpr auto kPingWriteLimit = std::chrono::seconds(5);
constexpr auto kPongLimit = std::chrono::seconds(30);
constexpr size_t kBufferBytes = 1024;

using PlainStream = websocket::stream<tcp::socket>;
using TlsStream = websocket::stream<ssl::stream<tcp::socket>>;

template <typename Stream>
class WebSocketTransport final : public Transport {
 public:
  explicit WebSocketTransport(Url url)
      : url_(std::move(url)),
        idle_timer_(ioc_),
        ping_timer_(ioc_),
        pong_timer_(ioc_),
        write_timer_(ioc_) {
    if (url_.port.empty()) {
      url_.port = kTls ? "443" : "80";
    }
    host_header_ = HostHeader(url_.host, url_.port, kTls ? "443" : "80");
    if (url_.has_user_info) {
      authorization_ = BasicAuthorization(url_);
    }
    // Only wss needs TLS; setting it up costs OpenSSL's start-up, which
    // plain ws connections do without.
    if constexpr (kTls) {
      ssl_context_.emplace(MakeTlsClientContext());
    }
  }

  ~WebSocketTransport() override { Close(); }

  Result<void> Open(std::optional<std::chrono::seconds> limit);
  Result<nlohmann::json> Call(int64_t id, const std::string& request) override;
  void Close() override;

 private:
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

  net::awaitable<Result<void>> Connect();
  net::awaitable<void> ReadLoop();
  std::string ReadFailure(const error_code& ec, bool inside_message) const;
  void ArmIdleTimer();
  void StopThread();
  Result<void> Write(const std::string& request);
  void Abort(std::string reason);

  Url url_;
  std::string host_header_;
  platform::Secret authorization_;
  net::io_context ioc_;
  // Keeps the io thread alive between calls; dropped to let it drain.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  std::optional<ssl::context> ssl_context_;
  std::unique_ptr<Stream> ws_;
  std::optional<tcp::resolver> resolver_;
  net::steady_timer idle_timer_;
  net::steady_timer ping_timer_;
  net::steady_timer pong_timer_;
  net::steady_timer write_timer_;
  std::thread thread_;
  std::string abort_reason_;  // io thread only
  CallTable calls_;
};

template <typename Stream>
net::awaitable<Result<void>> WebSocketTransport<Stream>::Connect() {
  error_code ec;
  // Through a proxy the TCP connection goes to the proxy, which is asked for
  // a tunnel to the node.
  auto chosen = ProxyFor(kTls ? "https" : "http", url_.host, url_.port);
  if (!chosen) {
    co_return std::unexpected(std::move(chosen.error()));
  }
  const std::optional<Url>& proxy = *chosen;
  const std::string dial_host = proxy ? proxy->host : url_.host;
  const std::string dial_port = proxy ? (proxy->port.empty() ? "80" : proxy->port) : url_.port;
  // An address literal needs no name lookup: asio would run getaddrinfo on a
  // thread of its own for it, which costs more than a local node's answer.
  tcp::resolver::results_type endpoints;
  const net::ip::address literal = net::ip::make_address(dial_host, ec);
  const std::optional<uint16_t> port = PortNumber(dial_port);
  if (!ec && port) {
    endpoints =
        tcp::resolver::results_type::create(tcp::endpoint(literal, *port), dial_host, dial_port);
  } else {
    ec.clear();
    resolver_.emplace(ioc_);
    endpoints = co_await resolver_->async_resolve(dial_host, dial_port,
                                                  net::redirect_error(net::use_awaitable, ec));
  }
  if (ec) {
    co_return Fail((proxy ? "proxy " + dial_host + ":" + dial_port + ": " : std::string()) +
                   "dial tcp " + dial_host + ":" + dial_port + ": " + ec.message());
  }
  co_await net::async_connect(beast::get_lowest_layer(*ws_), endpoints,
                              net::redirect_error(net::use_awaitable, ec));
  if (ec) {
    co_return Fail((proxy ? "proxy " + dial_host + ":" + dial_port + ": " : std::string()) +
                   "dial tcp " + dial_host + ":" + dial_port + ": " + ec.message());
  }
  if (proxy) {
    // The exchange runs on this coroutine's io_context; the timer only
    // wakes the coroutine when it is over.
    std::optional<Result<void>> tunnel;
    net::steady_timer over(ioc_, net::steady_timer::time_point::max());
    AsyncOpenTunnel(beast::get_lowest_layer(*ws_), *proxy, dial_host + ":" + dial_port, url_.host,
                    url_.port, [&](Result<void> outcome) {
                      tunnel = std::move(outcome);
                      over.cancel();
                    });
    co_await over.async_wait(net::redirect_error(net::use_awaitable, ec));
    if (!*tunnel) {
      co_return std::move(*tunnel);
    }
  }
  if constexpr (kTls) {
    SSL* const tls = ws_->next_layer().native_handle();
    if (auto prepared = PrepareTlsClient(tls, url_.host); !prepared) {
      co_return std::move(prepared);
    }
    co_await ws_->next_layer().async_handshake(ssl::stream_base::client,
                                               net::redirect_error(net::use_awaitable, ec));
    if (ec) {
      co_return std::unexpected(TlsHandshakeFailure(tls, ec));
    }
  }
  ws_->set_option(websocket::stream_base::decorator([this](websocket::request_type& request) {
    request.erase(http::field::user_agent);
    if (!authorization_.empty()) {
      request.set(http::field::authorization, authorization_.view());
    }
  }));
  ws_->read_message_max(kMaxAnswerBytes);
  ws_->write_buffer_bytes(kBufferBytes);
  ws_->text(true);
  websocket::response_type response;
  co_await ws_->async_handshake(response, host_header_, url_.target,
                                net::redirect_error(net::use_awaitable, ec));
  if (ec) {
    std::string message = ec.message();
    if (response.result_int() != 0) {
      message += " (HTTP status " + std::to_string(response.result_int()) + ")";
    }
    co_return Fail(std::move(message));
  }
  ws_->control_callback(
      [this](websocket::frame_type, beast::string_view) { pong_timer_.cancel(); });
  co_return Result<void>{};
}

template <typename Stream>
Result<void> WebSocketTransport<Stream>::Open(std::optional<std::chrono::seconds> limit) {
  abort_reason_.clear();
  if constexpr (kTls) {
    ws_ = std::make_unique<Stream>(ioc_, *ssl_context_);
  } else {
    ws_ = std::make_unique<Stream>(ioc_);
  }
  std::optional<Result<void>> outcome;
  net::co_spawn(ioc_, Connect(), [&](std::exception_ptr failure, Result<void> result) {
    outcome = failure ? Result<void>(Fail("WebSocket connection failed")) : std::move(result);
  });
  ioc_.restart();
  work_.emplace(net::make_work_guard(ioc_));
  if (limit) {
    auto deadline = std::chrono::steady_clock::now() + *limit;
    while (!outcome && std::chrono::steady_clock::now() < deadline) {
      ioc_.run_one_until(deadline);
    }
    if (!outcome) {
      if (resolver_) resolver_->cancel();
      error_code ignored;
      beast::get_lowest_layer(*ws_).close(ignored);
      while (!outcome) {
        ioc_.run_one();
      }
      work_.reset();
      ioc_.run();
      return Fail("timeout re-opening the WebSocket connection");
    }
  } else {
    while (!outcome) {
      ioc_.run_one();
    }
  }
  if (!*outcome) {
    work_.reset();
    ioc_.run();
    return std::move(*outcome);
  }
  calls_.Reset();
  net::co_spawn(ioc_, ReadLoop(), net::detached);
  thread_ = std::thread([this] { ioc_.run(); });
  return {};
}

template <typename Stream>
void WebSocketTransport<Stream>::Abort(std::string reason) {
  abort_reason_ = std::move(reason);
  error_code ignored;
  beast::get_lowest_layer(*ws_).close(ignored);
}

template <typename Stream>
net::awaitable<void> WebSocketTransport<Stream>::ReadLoop() {
  beast::flat_buffer buffer(kMaxAnswerBytes + kBufferBytes);
  for (;;) {
    error_code ec;
    co_await ws_->async_read(buffer, net::redirect_error(net::use_awaitable, ec));
    if (ec) {
      calls_.FailAll(Error{ReadFailure(ec, buffer.size() != 0), nullptr});
      co_return;
    }
    pong_timer_.cancel();
    std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    auto value = ParseJson(text);
    if (!value) {
      calls_.FailAll(value.error());
      Abort(value.error().message);
      co_return;
    }
    calls_.Deliver(std::move(*value));
  }
}

// A node that goes away reads as such, whichever layer noticed first.
template <typename Stream>
std::string WebSocketTransport<Stream>::ReadFailure(const error_code& ec,
                                                    bool inside_message) const {
  if (!abort_reason_.empty()) {
    return abort_reason_;
  }
  if (ec == websocket::error::message_too_big) {
    return "the node's answer is larger than 32 MiB";
  }
  // The node's close frame may be followed by a failure of the closing
  // handshake (the node did not wait for ours): the frame is what counts.
  if (ec == websocket::error::closed || ws_->reason().code != websocket::close_code::none) {
    const websocket::close_reason& reason = ws_->reason();
    std::string message = "the node closed the connection (close code " +
                          std::to_string(static_cast<unsigned>(reason.code));
    if (!reason.reason.empty()) {
      message += ": " + Quote(std::string(reason.reason.data(), reason.reason.size()));
    }
    return message + ")";
  }
  if (ec == net::error::eof || ec == net::error::connection_reset ||
      ec == net::error::not_connected || ec == ssl::error::stream_truncated) {
    return inside_message ? "the node closed the connection in the middle of an answer"
                          : "the node closed the connection";
  }
  return ec.message();
}

// After 30 s without a request a ping goes out (5 s to write it), and some
// frame must come back within 30 s after it, or the connection is dropped.
template <typename Stream>
void WebSocketTransport<Stream>::ArmIdleTimer() {
  idle_timer_.expires_after(kIdleBeforePing);
  idle_timer_.async_wait([this](error_code ec) {
    if (ec) return;
    ping_timer_.expires_after(kPingWriteLimit);
    ping_timer_.async_wait([this](error_code ec) {
      if (!ec) Abort("timeout writing a WebSocket ping");
    });
    pong_timer_.expires_after(kPongLimit);
    pong_timer_.async_wait([this](error_code ec) {
      if (!ec) Abort("no answer to a WebSocket ping within 30 seconds");
    });
    ws_->async_ping({}, [this](error_code ec) {
      ping_timer_.cancel();
      if (!ec) ArmIdleTimer();
    });
  });
}

template <typename Stream>
Result<void> WebSocketTransport<Stream>::Write(const std::string& request) {
  if (!thread_.joinable()) {
    return Fail("the node connection is closed");  // a re-opening failed
  }
  std::promise<error_code> done;
  auto written = done.get_future();
  net::post(ioc_, [&] {
    idle_timer_.cancel();
    write_timer_.expires_after(kWriteLimit);
    write_timer_.async_wait([this](error_code ec) {
      if (!ec) Abort("timeout writing to the node");
    });
    ws_->async_write(net::buffer(request), [&](error_code ec, size_t) {
      write_timer_.cancel();
      if (!ec) ArmIdleTimer();
      done.set_value(ec);
    });
  });
  error_code ec = written.get();
  if (ec) {
    return Fail(ec.message());
  }
  return {};
}

template <typename Stream>
void WebSocketTransport<Stream>::StopThread() {
  if (thread_.joinable()) {
    net::post(ioc_, [this] {
      idle_timer_.cancel();
      ping_timer_.cancel();
      pong_timer_.cancel();
      write_timer_.cancel();
      error_code ignored;
      beast::get_lowest_layer(*ws_).close(ignored);
      // Every pending operation now completes with an error; run() returns
      // once they have, so no handler outlives the stream.
      work_.reset();
    });
    thread_.join();
  }
}

template <typename Stream>
void WebSocketTransport<Stream>::Close() {
  StopThread();
  calls_.Close();
}

template <typename Stream>
Result<nlohmann::json> WebSocketTransport<Stream>::Call(int64_t id, const std::string& request) {
  // Each request is one text message ending in a line feed, like the
  // requests on the stream transports.
  const std::string message = request + "\n";
  return calls_.Call(
      id, [&] { return Write(message); },
      [&] {
        StopThread();
        return Open(kReopenLimit);
      });
}

template <typename Stream>
Result<std::unique_ptr<Transport>> OpenWebSocketWith(Url url) {
  auto transport = std::make_unique<WebSocketTransport<Stream>>(std::move(url));
  if (auto opened = transport->Open(std::nullopt); !opened) {
    return std::unexpected(std::move(opened.error()));
  }
  return transport;
}

}  // namespace korvane::rpc::websocket_internal
