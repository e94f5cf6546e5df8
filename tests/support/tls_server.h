#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/loopback.h"

namespace korvane::test {

// Throw-away certificates, made once per test program in a temporary folder:
// a CA, and server certificates (key and certificate in one PEM file each)
// signed by it. Nothing touches the machine's trust store.
struct TlsCertificates {
  std::string ca_file;  // the CA certificate (for SSL_CERT_FILE)
  std::string ca_dir;   // a folder holding it under its hashed name (for SSL_CERT_DIR)
  std::string server;   // valid now, for localhost, node.invalid and 127.0.0.1
  std::string expired;  // the same names, expired yesterday
  std::string other;    // valid now, for other.invalid and 10.9.8.7 only
};
[[nodiscard]] const TlsCertificates& TestCertificates();

// Terminates TLS on loopback with `server_pem` and passes the plain bytes
// on to 127.0.0.1:`target_port` (a FakeNode, say); a connection whose
// handshake fails never reaches the target.
class TlsForwarder {
 public:
  TlsForwarder(int target_port, const std::string& server_pem);
  ~TlsForwarder();
  TlsForwarder(const TlsForwarder&) = delete;
  TlsForwarder& operator=(const TlsForwarder&) = delete;

  [[nodiscard]] int port() const { return server_.port(); }
  // The server name (SNI) of each completed handshake, "" when none was sent.
  [[nodiscard]] std::vector<std::string> ServerNames() const;

 private:
  void Forward(int client);

  int target_port_;
  void* context_ = nullptr;  // SSL_CTX
  mutable std::mutex mutex_;
  std::vector<std::string> server_names_;
  // Last: its connections are served with the members above.
  LoopbackServer server_{[this](int client) { Forward(client); }};
};

}  // namespace korvane::test
