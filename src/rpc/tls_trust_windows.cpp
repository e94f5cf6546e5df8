#include <windows.h>
// wincrypt.h needs the declarations of windows.h first. It defines some of
// OpenSSL's names (X509_NAME and others) as macros; OpenSSL's headers,
// included after it, undefine them.
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "platform/windows_text.h"
#include "rpc/tls_trust.h"

namespace korvane::rpc {
namespace {

// The certificates of one of the current user's system stores ("ROOT"
// includes the machine's roots), less those the Disallowed store lists.
void AddSystemStore(X509_STORE* trusted, const wchar_t* name, HCERTSTORE disallowed) {
  const HCERTSTORE store = CertOpenSystemStoreW(0, name);
  if (store == nullptr) return;
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(store, cert)) {
    if (cert->dwCertEncodingType != X509_ASN_ENCODING) continue;
    if (disallowed != nullptr) {
      const PCCERT_CONTEXT refused = CertFindCertificateInStore(disallowed, X509_ASN_ENCODING, 0,
                                                                CERT_FIND_EXISTING, cert, nullptr);
      if (refused != nullptr) {
        CertFreeCertificateContext(refused);
        continue;
      }
    }
    const unsigned char* der = cert->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (x509 == nullptr) continue;
    X509_STORE_add_cert(trusted, x509);
    X509_free(x509);
  }
  CertCloseStore(store, 0);
}

// An environment variable as UTF-8 (OpenSSL opens files by UTF-8 names on
// Windows); empty when unset.
std::string Variable(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  if (value == nullptr) return {};
  return platform::WideToUtf8(value);
}

}  // namespace

void AddTrustedCertificates(SSL_CTX* context) {
  X509_STORE* trusted = SSL_CTX_get_cert_store(context);
  const HCERTSTORE disallowed = CertOpenSystemStoreW(0, L"Disallowed");
  // Intermediates from "CA" help with servers that send an incomplete
  // chain; they widen nothing, since a chain must still end in a root.
  for (const wchar_t* name : {L"ROOT", L"CA"}) AddSystemStore(trusted, name, disallowed);
  if (disallowed != nullptr) CertCloseStore(disallowed, 0);

  // The variables as on POSIX, but not OpenSSL's built-in default paths:
  // on Windows those name folders that any user may be able to create.
  const std::string file = Variable(L"SSL_CERT_FILE");
  const std::string dir = Variable(L"SSL_CERT_DIR");
  if (!file.empty()) SSL_CTX_load_verify_file(context, file.c_str());
  if (!dir.empty()) SSL_CTX_load_verify_dir(context, dir.c_str());
  // A missing file or folder leaves its error behind, which a later
  // handshake's error check would take for its own.
  ERR_clear_error();
}

}  // namespace korvane::rpc
