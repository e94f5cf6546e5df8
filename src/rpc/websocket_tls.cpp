#include "rpc/websocket_open.h"
#include "rpc/websocket_transport.h"

namespace korvane::rpc {

Result<std::unique_ptr<Transport>> OpenTlsWebSocket(Url url) {
  return websocket_internal::OpenWebSocketWith<websocket_internal::SecureStream>(std::move(url));
}

}  // namespace korvane::rpc
