#include "rpc/proxy_tunnel.h"

#include <memory>

#include <boost/asio/write.hpp>

#include "rpc/beast_http_parser.h"
#include "rpc/proxy.h"

namespace korvane::rpc {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

// What the exchange needs until its last handler has run.
struct Exchange {
  std::string name;
  std::string request;
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> answer;
  std::function<void(Result<void>)> done;
};

}  // namespace

void AsyncOpenTunnel(net::ip::tcp::socket& socket, const Url& proxy, std::string proxy_name,
                     std::string_view host, std::string_view port,
                     std::function<void(Result<void>)> done) {
  auto exchange = std::make_shared<Exchange>();
  exchange->name = std::move(proxy_name);
  exchange->request = TunnelRequest(proxy, host, port);
  exchange->answer.skip(true);  // a tunnel's answer has no body
  exchange->done = std::move(done);
  const auto broken = [exchange](const error_code& error) {
    exchange->done(Fail("proxy " + exchange->name + ": " + error.message()));
  };
  net::async_write(
      socket, net::buffer(exchange->request),
      [&socket, exchange, broken](const error_code& error, size_t) {
        if (error) return broken(error);
        http::async_read_header(
            socket, exchange->buffer, exchange->answer,
            [exchange, broken](const error_code& error, size_t) {
              if (error) return broken(error);
              const int status = static_cast<int>(exchange->answer.get().result_int());
              if (status != 200 || exchange->buffer.size() != 0) {
                return exchange->done(std::unexpected(TunnelRefused(exchange->name, status)));
              }
              exchange->done({});
            });
      });
}

}  // namespace korvane::rpc
