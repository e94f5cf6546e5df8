#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/quote.h"
#include "rpc/fd_stream.h"
#include "rpc/stream_transport.h"

namespace korvane::rpc {
namespace {

// A Unix domain socket stands for the local endpoint on POSIX systems.
Result<std::unique_ptr<ByteStream>> ConnectUnix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    return Fail("invalid local socket path " + Quote(path));
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return Fail(std::string("socket: ") + std::strerror(errno));
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    int error = errno;
    ::close(fd);
    return Fail("dial unix " + path + ": " + std::strerror(error));
  }
  return MakeFdStream(fd, fd, /*owned=*/true);
}

}  // namespace

Result<std::unique_ptr<Transport>> OpenLocalTransport(std::string_view path) {
  return StreamTransport::Open([path = std::string(path)] { return ConnectUnix(path); });
}

}  // namespace korvane::rpc
