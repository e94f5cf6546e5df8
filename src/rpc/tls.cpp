#include "rpc/tls.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>

#include "rpc/tls_trust.h"

namespace korvane::rpc {

namespace ssl = boost::asio::ssl;

ssl::context MakeTlsClientContext() {
  ssl::context context(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
  AddTrustedCertificates(context.native_handle());
  context.set_verify_mode(ssl::verify_peer);
  return context;
}

Result<void> PrepareTlsClient(SSL* ssl, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  boost::system::error_code not_literal;
  boost::asio::ip::make_address(host, not_literal);
  if (!not_literal) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
      return Fail("tls: cannot check the certificate for " + host);
    }
    return {};
  }
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
      SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
    return Fail("tls: cannot check the certificate for " + host);
  }
  return {};
}

Error TlsHandshakeFailure(SSL* ssl, const boost::system::error_code& error) {
  const long verified = SSL_get_verify_result(ssl);
  if (verified == X509_V_OK) return Error{"tls: " + error.message(), nullptr};
  std::string cause;
  switch (verified) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      cause = "unknown authority";
      break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      cause = "certificate expired or not yet valid";
      break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
      cause = "certificate is for another host name";
      break;
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      cause = "certificate is for another IP address";
      break;
    default:
      cause = X509_verify_cert_error_string(verified);
  }
  return Error{"tls: certificate verify failed: " + cause, nullptr};
}

}  // namespace korvane::rpc
