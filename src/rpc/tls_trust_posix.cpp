#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdlib>

#include "rpc/tls_trust.h"

namespace korvane::rpc {

void AddTrustedCertificates(SSL_CTX* context) {
  // OpenSSL's default paths are SSL_CERT_FILE and SSL_CERT_DIR in place of
  // the system's store when they are set; the system's store is trusted in
  // any case, so it is added again.
  SSL_CTX_set_default_verify_paths(context);
  const char* file = std::getenv(X509_get_default_cert_file_env());
  const char* dir = std::getenv(X509_get_default_cert_dir_env());
  if (file != nullptr && *file != '\0') {
    SSL_CTX_load_verify_file(context, X509_get_default_cert_file());
  }
  if (dir != nullptr && *dir != '\0') {
    SSL_CTX_load_verify_dir(context, X509_get_default_cert_dir());
  }
  // A missing file or folder leaves its error behind, which a later
  // handshake's error check would take for its own.
  ERR_clear_error();
}

}  // namespace korvane::rpc
