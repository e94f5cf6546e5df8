#include "rpc/transport.h"
#include "rpc/url.h"
#include "rpc/websocket_open.h"

namespace korvane::rpc {

Result<std::unique_ptr<Transport>> OpenWebSocketTransport(Url url) {
  if (url.scheme == "wss") {
    return OpenTlsWebSocket(std::move(url));
  }
  return OpenPlainWebSocket(std::move(url));
}

}  // namespace korvane::rpc
