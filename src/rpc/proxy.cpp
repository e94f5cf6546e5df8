#include "rpc/proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <boost/asio/ip/address.hpp>

#include "base/ascii.h"
#include "base/quote.h"

namespace korvane::rpc {
namespace {

std::string Env(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return "";
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  // Asio's parsers, which work alike on every system; a scoped IPv6
  // address ("::1%lo") is no loopback literal.
  boost::system::error_code error;
  if (const auto v4 = boost::asio::ip::make_address_v4(host, error); !error) {
    return v4.is_loopback();
  }
  if (host.find('%') != std::string::npos) return false;
  const auto v6 = boost::asio::ip::make_address_v6(host, error);
  return !error && v6.is_loopback();
}

// Whether one NO_PROXY entry covers host:port.
bool Excludes(std::string entry, const std::string& host, std::string_view port) {
  entry.erase(0, entry.find_first_not_of(" \t"));
  entry.erase(entry.find_last_not_of(" \t") + 1);
  if (entry.empty()) return false;
  if (entry == "*") return true;
  // An optional port: "host:port", "[v6]:port" or "[v6]".
  std::string entry_host = entry;
  std::string entry_port;
  if (entry.front() == '[') {
    const size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    entry_host = entry.substr(1, close - 1);
    if (close + 1 < entry.size() && entry[close + 1] == ':') entry_port = entry.substr(close + 2);
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    const size_t colon = entry.find(':');
    entry_host = entry.substr(0, colon);
    entry_port = entry.substr(colon + 1);
  }
  if (!entry_port.empty() && entry_port != port) return false;
  entry_host = AsciiLowered(entry_host);
  if (!entry_host.empty() && entry_host.front() == '.') entry_host.erase(0, 1);
  if (host == entry_host) return true;
  return host.size() > entry_host.size() && host.ends_with(entry_host) &&
         host[host.size() - entry_host.size() - 1] == '.';
}

}  // namespace

std::optional<std::string> ProxyFromEnvironment(std::string_view scheme, std::string_view host,
                                                std::string_view port) {
  const std::string proxy =
      scheme == "https" ? Env("HTTPS_PROXY", "https_proxy") : Env("HTTP_PROXY", "http_proxy");
  if (proxy.empty()) return std::nullopt;
  const std::string name = AsciiLowered(host);
  if (IsLoopback(name)) return std::nullopt;
  const std::string no_proxy = Env("NO_PROXY", "no_proxy");
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t comma = no_proxy.find(',', start);
    if (comma == std::string::npos) comma = no_proxy.size();
    if (Excludes(no_proxy.substr(start, comma - start), name, port)) return std::nullopt;
    start = comma + 1;
  }
  if (proxy.find("://") == std::string::npos) return "http://" + proxy;
  return proxy;
}

Result<std::optional<Url>> ProxyFor(std::string_view scheme, std::string_view host,
                                    std::string_view port) {
  const std::optional<std::string> proxy = ProxyFromEnvironment(scheme, host, port);
  if (!proxy) return std::nullopt;
  auto parsed = ParseUrl(*proxy);
  if (!parsed) return Fail("invalid proxy URL: " + parsed.error().message);
  if (parsed->scheme != "http") return Fail("unsupported proxy scheme " + Quote(parsed->scheme));
  return std::move(*parsed);
}

std::string TunnelRequest(const Url& proxy, std::string_view host, std::string_view port) {
  const std::string authority = HostHeader(host, port, "");
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (proxy.has_user_info) {
    request += "Proxy-Authorization: ";
    request += BasicAuthorization(proxy).view();
    request += "\r\n";
  }
  return request + "\r\n";
}

Error TunnelRefused(std::string_view proxy, int status) {
  return Error{"proxy " + std::string(proxy) + " refused the tunnel (HTTP status " +
                   std::to_string(status) + ")",
               nullptr};
}

}  // namespace korvane::rpc
