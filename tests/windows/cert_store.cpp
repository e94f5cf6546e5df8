// Puts a certificate into one of the current user's system stores, or takes
// it out again, for the tests of TLS trust under Wine:
//   cert_store.exe add|remove STORE FILE.pem      (STORE: ROOT, CA, Disallowed)
// Exit status 0 when done, 2 on bad use, 1 on any failure (said on standard
// error). Only for a throw-away Wine profile: on Windows, adding to ROOT asks
// the user first.
#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "cert_store: %s: error %lu\n", what, GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::string(argv[1]) != "add" && std::string(argv[1]) != "remove")) {
    std::fputs("usage: cert_store add|remove STORE FILE.pem\n", stderr);
    return 2;
  }
  std::ifstream file(argv[3], std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (pem.empty()) {
    std::fprintf(stderr, "cert_store: cannot read %s\n", argv[3]);
    return 1;
  }
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return Fail("not a PEM certificate");
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       der.data(), &size, nullptr, nullptr);
  // The user's own registry store itself: the system store of the same name
  // is a collection, through which Wine removes nothing.
  const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0,
                                         CERT_SYSTEM_STORE_CURRENT_USER, argv[2]);
  if (store == nullptr) return Fail("cannot open the store");
  int status = 0;
  if (std::string(argv[1]) == "add") {
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      status = Fail("cannot add the certificate");
    }
  } else {
    const PCCERT_CONTEXT given = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    if (given == nullptr) {
      status = Fail("not a certificate");
    } else {
      // Deleting frees the context found; absence is fine.
      const PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                              CERT_FIND_EXISTING, given, nullptr);
      if (found != nullptr && !CertDeleteCertificateFromStore(found)) {
        status = Fail("cannot remove the certificate");
      }
      CertFreeCertificateContext(given);
    }
  }
  CertCloseStore(store, 0);
  return status;
}
