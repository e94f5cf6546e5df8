#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace korvane::rpc
