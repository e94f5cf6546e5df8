#include "rpc/websocket_open.h"
#include "rpc/websocket_transport.h"

namespace korvane::rpc {

Result<std::unique_ptr<Transport>> OpenPlainWebSocket(Url url) {
  return websocket_internal::OpenWebSocketWith<websocket_internal::PlainStream>(std::move(url));
}

}  // namespace korvane::rpc
