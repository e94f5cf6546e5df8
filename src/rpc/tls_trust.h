#pragma once

#include <openssl/ssl.h>

namespace korvane::rpc {

// Adds to the context's store the certificates korvane trusts: the system's
// (its trust store files on POSIX, its certificate store on Windows) and
// those in the file that SSL_CERT_FILE names and the folders that
// SSL_CERT_DIR names, when set. A source that cannot be read adds nothing;
// the OpenSSL error queue is left empty.
void AddTrustedCertificates(SSL_CTX* context);

}  // namespace korvane::rpc
