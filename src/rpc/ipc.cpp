#include "rpc/transport.h"

namespace korvane::rpc {

Result<std::unique_ptr<Transport>> OpenLocalTransport(std::string_view /*url*/) {
  return Fail("this transport is not available yet");
}

}  // namespace korvane::rpc
