#pragma once

#include <memory>

#include "base/error.h"
#include "rpc/transport.h"
#include "rpc/url.h"

namespace korvane::rpc {

// HTTP without TLS and without a proxy, spoken directly over a TCP socket:
// the same requests and the same reading of answers as the libcurl client,
// without loading libcurl. Like it, opening sends nothing; the first call
// connects, and later calls reuse the connection while the node keeps it.
[[nodiscard]] Result<std::unique_ptr<Transport>> OpenPlainHttpTransport(Url url);

}  // namespace korvane::rpc
