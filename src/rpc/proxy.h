#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "rpc/url.h"

namespace korvane::rpc {

// The proxy that the environment names for a connection to host:port made
// for `scheme` ("http" or "https"): HTTPS_PROXY or https_proxy for https,
// HTTP_PROXY or http_proxy for http (the upper-case name first), a value
// without a scheme standing for an http:// proxy. NO_PROXY (or no_proxy)
// lists exceptions separated by commas: "*" for all, a host name matching
// itself and its subdomains (with or without a leading "."), an IP address,
// each optionally with ":port". Loopback hosts ("localhost", 127.0.0.0/8,
// ::1) never go through a proxy.
[[nodiscard]] std::optional<std::string> ProxyFromEnvironment(std::string_view scheme,
                                                              std::string_view host,
                                                              std::string_view port);

// The proxy for a connection as above, parsed: nothing when none applies; an
// error when the environment names one that cannot be used (only http://
// proxies can).
[[nodiscard]] Result<std::optional<Url>> ProxyFor(std::string_view scheme, std::string_view host,
                                                  std::string_view port);

// The request that asks `proxy` for a tunnel to host:port, with the proxy's
// Basic credentials when its URL has user info.
[[nodiscard]] std::string TunnelRequest(const Url& proxy, std::string_view host,
                                        std::string_view port);

// The error for a proxy (named "host:port") that answered a tunnel request
// with `status`.
[[nodiscard]] Error TunnelRefused(std::string_view proxy, int status);

}  // namespace korvane::rpc
