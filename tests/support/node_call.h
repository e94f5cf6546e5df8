#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace korvane::test {

// One JSON-RPC call over plain HTTP made by a test itself (libcurl, no proxy),
// independent of the program's own client, to steer and read a node. Returns
// the whole response object; a transport failure fails the current test and
// returns an empty object.
[[nodiscard]] nlohmann::json PlainNodeCall(const std::string& url, const std::string& method,
                                           const nlohmann::json& params);

}  // namespace korvane::test
