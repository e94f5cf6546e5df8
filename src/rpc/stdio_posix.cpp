#include <unistd.h>

#include "rpc/fd_stream.h"
#include "rpc/stream_transport.h"

namespace korvane::rpc {

// Requests go out on our standard output, answers come in on standard input.
// The streams belong to the process, so closing the connection leaves them open.
Result<std::unique_ptr<Transport>> OpenStdioTransport() {
  return StreamTransport::Open(
      [] { return MakeFdStream(STDIN_FILENO, STDOUT_FILENO, /*owned=*/false); });
}

}  // namespace korvane::rpc
