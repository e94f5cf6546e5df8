#pragma once

#include <memory>

#include "rpc/byte_stream.h"

namespace korvane::rpc {

// A ByteStream on POSIX file descriptors: a socket (one descriptor for both
// directions) or a pair such as standard input and output. Descriptors it
// owns are closed with it.
[[nodiscard]] Result<std::unique_ptr<ByteStream>> MakeFdStream(int read_fd, int write_fd,
                                                               bool owned);

}  // namespace korvane::rpc
