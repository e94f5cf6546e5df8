#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace korvane::rpc {

// Answers larger than this are refused on every transport.
inline constexpr size_t kMaxAnswerBytes = size_t{32} << 20;

// One way of carrying JSON-RPC requests to a node. `Call` sends one request
// (the whole envelope, compact JSON) and returns the parsed answer whose id
// matches (HTTP: the body of the one answer).
class Transport {
 public:
  virtual ~Transport() = default;
  [[nodiscard]] virtual Result<nlohmann::json> Call(int64_t id, const std::string& request) = 0;
  // Stops any background activity and waits for it; safe to call twice.
  virtual void Close() = 0;
};

// Constructors of the transports; each returns the connection failure with
// the wording of the library in use.
[[nodiscard]] Result<std::unique_ptr<Transport>> OpenHttpTransport(std::string_view url);
[[nodiscard]] Result<std::unique_ptr<Transport>> OpenWebSocketTransport(std::string_view url);
[[nodiscard]] Result<std::unique_ptr<Transport>> OpenLocalTransport(std::string_view path);
[[nodiscard]] Result<std::unique_ptr<Transport>> OpenStdioTransport();

}  // namespace korvane::rpc
