#include "support/tls_server.h"
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace korvane::test {
namespace {

constexpr long kDay = 24 * 60 * 60;

struct Issued {
  EVP_PKEY* key;
  X509* cert;
};

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) {
    throw std::runtime_error("cannot add a certificate extension");
  }
  X509_EXTENSION_free(ext);
}

// A certificate for `names` (a subjectAltName value; empty for the CA),
// valid from `from` to `until` seconds from now, signed by `issuer` (itself
// when null).
Issued Issue(const char* common_name, const std::string& names, long from, long until,
             const Issued* issuer) {
  static long serial = 1;
  Issued out{EVP_EC_gen("P-256"), X509_new()};
  X509* cert = out.cert;
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), from);
  X509_gmtime_adj(X509_getm_notAfter(cert), until);
  X509_set_pubkey(cert, out.key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer->cert : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, signer, NID_authority_key_identifier, "keyid");
    AddExtension(cert, signer, NID_subject_alt_name, names.c_str());
  }
  if (X509_sign(cert, issuer != nullptr ? issuer->key : out.key, EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign a certificate");
  }
  return out;
}

void Free(const Issued& issued) {
  X509_free(issued.cert);
  EVP_PKEY_free(issued.key);
}

void Write(const std::string& path, const Issued& issued, bool with_key) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  PEM_write_X509(file, issued.cert);
  if (with_key) PEM_write_PrivateKey(file, issued.key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
}

TlsCertificates Make(const std::string& dir) {
  TlsCertificates out;
  const Issued ca = Issue("korvane test CA", "", -kDay, 30 * kDay, nullptr);
  out.ca_file = dir + "/ca.pem";
  Write(out.ca_file, ca, false);
  out.ca_dir = dir + "/certs";
  std::filesystem::create_directory(out.ca_dir);
  char hashed[16];
  std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(ca.cert));
  Write(out.ca_dir + "/" + hashed, ca, false);
  const std::string names = "DNS:localhost,DNS:node.invalid,IP:127.0.0.1";
  const auto server = [&](const std::string& path, const char* name, const std::string& sans,
                          long from, long until) {
    const Issued issued = Issue(name, sans, from, until, &ca);
    Write(path, issued, true);
    Free(issued);
    return path;
  };
  out.server = server(dir + "/server.pem", "localhost", names, -kDay, 30 * kDay);
  out.expired = server(dir + "/expired.pem", "localhost", names, -3 * kDay, -kDay);
  out.other = server(dir + "/other.pem", "other.invalid", "DNS:other.invalid,IP:10.9.8.7", -kDay,
                     30 * kDay);
  Free(ca);
  return out;
}

// Loaded before the server starts, so that every connection finds it.
SSL_CTX* ServerContext(const std::string& server_pem) {
  // OpenSSL writes to the socket with write(): a client that hangs up first
  // must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(context, server_pem.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, server_pem.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("cannot load " + server_pem);
  }
  return context;
}

}  // namespace

const TlsCertificates& TestCertificates() {
  // The folder goes when the test program ends.
  struct Folder {
    std::string path;
    TlsCertificates certificates;
    Folder() {
      char pattern[] = "/tmp/korvane-tls-XXXXXX";
      if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
      path = pattern;
      certificates = Make(path);
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.certificates;
}

TlsForwarder::TlsForwarder(int target_port, const std::string& server_pem)
    : target_port_(target_port), context_(ServerContext(server_pem)) {}

TlsForwarder::~TlsForwarder() {
  // The connections use the context until they are shut down.
  server_.Stop();
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::vector<std::string> TlsForwarder::ServerNames() const {
  std::lock_guard lock(mutex_);
  return server_names_;
}

void TlsForwarder::Forward(int client) {
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(static_cast<SSL_CTX*>(context_)),
                                                &SSL_free);
  SSL_set_fd(ssl.get(), client);
  if (SSL_accept(ssl.get()) != 1) {
    return;  // the socket is closed by the destructor's shutdown and here
  }
  {
    const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name);
    std::lock_guard lock(mutex_);
    server_names_.push_back(name != nullptr ? name : "");
  }
  const int node = ConnectToLoopback(target_port_);
  if (node >= 0) {
    char buffer[65536];
    for (;;) {
      if (SSL_pending(ssl.get()) == 0) {
        pollfd fds[2] = {{client, POLLIN, 0}, {node, POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0) break;
        if (fds[1].revents != 0) {
          const ssize_t n = read(node, buffer, sizeof buffer);
          if (n <= 0 || SSL_write(ssl.get(), buffer, static_cast<int>(n)) <= 0) break;
          continue;
        }
      }
      const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
      if (n <= 0 || send(node, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
  }
  close(node);
  shutdown(client, SHUT_RDWR);
}

}  // namespace korvane::test
