#pragma once

// The TLS client set-up shared by https and wss, so that both trust the same
// certificates, check the same names and word their failures alike.
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include "base/error.h"

namespace korvane::rpc {

// A client context: TLS 1.2 or later, the peer's certificate verified
// against the system's trust store and, when set, the certificates that
// SSL_CERT_FILE and SSL_CERT_DIR name.
[[nodiscard]] boost::asio::ssl::context MakeTlsClientContext();

// Readies a connection of such a context for the server `host` (a name or
// an address literal, without brackets): its certificate must be for that
// name or address, and a name goes out as the server name (SNI), which an
// address literal never does.
[[nodiscard]] Result<void> PrepareTlsClient(SSL* ssl, const std::string& host);

// The error for a handshake that failed with `error`: a refused certificate
// is named by the reason it was refused.
[[nodiscard]] Error TlsHandshakeFailure(SSL* ssl, const boost::system::error_code& error);

}  // namespace korvane::rpc
