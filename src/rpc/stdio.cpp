#include "rpc/transport.h"

namespace korvane::rpc {

Result<std::unique_ptr<Transport>> OpenStdioTransport() {
  return Fail("this transport is not available yet");
}

}  // namespace korvane::rpc
