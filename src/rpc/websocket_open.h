#pragma once

#include <memory>

#include "base/error.h"
#include "rpc/transport.h"
#include "rpc/url.h"

namespace korvane::rpc {

// The WebSocket transport over a plain TCP stream (ws://) and over TLS
// (wss://), each in its own translation unit.
[[nodiscard]] Result<std::unique_ptr<Transport>> OpenPlainWebSocket(Url url);
[[nodiscard]] Result<std::unique_ptr<Transport>> OpenTlsWebSocket(Url url);

}  // namespace korvane::rpc
