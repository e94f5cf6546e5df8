#include <chrono>
#include <optional>

#include "rpc/curl_library.h"
#include "rpc/plain_http.h"
#include "rpc/proxy.h"
#include "rpc/response.h"
#include "rpc/transport.h"
#include "rpc/url.h"

namespace korvane::rpc {
namespace {

constexpr long kConnectSeconds = 30;
constexpr double kTlsHandshakeSeconds = 10;

struct CurlSlist {
  const CurlLibrary* curl = nullptr;
  curl_slist* list = nullptr;
  ~CurlSlist() {
    if (curl != nullptr) curl->slist_free_all(list);
  }
};

class HttpTransport final : public Transport {
 public:
  HttpTransport(std::string url, std::string proxy)
      : url_(std::move(url)), proxy_(std::move(proxy)) {}
  ~HttpTransport() override { Close(); }

  Result<void> Init();
  Result<nlohmann::json> Call(int64_t id, const std::string& request) override;
  void Close() override {
    if (curl_ != nullptr) {
      lib_->easy_cleanup(curl_);
      curl_ = nullptr;
    }
  }

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  std::string url_;
  std::string proxy_;
  const CurlLibrary* lib_ = nullptr;
  CURL* curl_ = nullptr;
  CurlSlist headers_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::string body_;
  std::string status_line_;
  bool too_large_ = false;
  bool tls_timed_out_ = false;
  bool is_https_ = false;
  std::chrono::steady_clock::time_point started_;
};

size_t HttpTransport::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* transport = static_cast<HttpTransport*>(self);
  size_t bytes = size * count;
  if (transport->body_.size() + bytes > kMaxAnswerBytes) {
    transport->too_large_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  transport->body_.append(data, bytes);
  return bytes;
}

size_t HttpTransport::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* transport = static_cast<HttpTransport*>(self);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    // "HTTP/1.1 401 Unauthorized" -> "401 Unauthorized"
    size_t space = line.find(' ');
    transport->status_line_ =
        space == std::string_view::npos ? std::string(line) : std::string(line.substr(space + 1));
  }
  return size * count;
}

// curl has one limit for the TCP connection and the TLS handshake together;
// the handshake gets its own shorter limit here.
int HttpTransport::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transport = static_cast<HttpTransport*>(self);
  if (!transport->is_https_) {
    return 0;
  }
  curl_off_t connected = 0;
  curl_off_t tls_done = 0;
  transport->lib_->easy_getinfo(transport->curl_, CURLINFO_CONNECT_TIME_T, &connected);
  transport->lib_->easy_getinfo(transport->curl_, CURLINFO_APPCONNECT_TIME_T, &tls_done);
  if (connected <= 0 || tls_done > 0) {
    return 0;
  }
  double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - transport->started_).count();
  if (elapsed - static_cast<double>(connected) / 1e6 > kTlsHandshakeSeconds) {
    transport->tls_timed_out_ = true;
    return 1;
  }
  return 0;
}

Result<void> HttpTransport::Init() {
  auto lib = LoadCurl();
  if (!lib) {
    return std::unexpected(lib.error());
  }
  lib_ = *lib;
  headers_.curl = lib_;
  curl_ = lib_->easy_init();
  if (curl_ == nullptr) {
    return Fail("cannot create an HTTP client");
  }
  is_https_ = UrlScheme(url_) == "https";
  // An empty proxy keeps curl from applying its own reading of the
  // environment.
  lib_->easy_setopt(curl_, CURLOPT_PROXY, proxy_.c_str());
  headers_.list = lib_->slist_append(headers_.list, "Accept: application/json");
  headers_.list = lib_->slist_append(headers_.list, "Content-Type: application/json");
  // No "Expect: 100-continue" round trip for larger requests.
  headers_.list = lib_->slist_append(headers_.list, "Expect:");
  lib_->easy_setopt(curl_, CURLOPT_URL, url_.c_str());
  lib_->easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  lib_->easy_setopt(curl_, CURLOPT_POST, 1L);
  lib_->easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_.list);
  lib_->easy_setopt(curl_, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  lib_->easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  lib_->easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  lib_->easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_buffer_);
  lib_->easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &HttpTransport::OnBody);
  lib_->easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  lib_->easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &HttpTransport::OnHeader);
  lib_->easy_setopt(curl_, CURLOPT_HEADERDATA, this);
  lib_->easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &HttpTransport::OnProgress);
  lib_->easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
  lib_->easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  return {};
}

Result<nlohmann::json> HttpTransport::Call(int64_t /*id*/, const std::string& request) {
  body_.clear();
  status_line_.clear();
  too_large_ = false;
  tls_timed_out_ = false;
  error_buffer_[0] = '\0';
  started_ = std::chrono::steady_clock::now();
  lib_->easy_setopt(curl_, CURLOPT_POSTFIELDS, request.data());
  lib_->easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
  CURLcode code = lib_->easy_perform(curl_);
  if (too_large_) {
    return Fail("the node's answer is larger than 32 MiB");
  }
  if (tls_timed_out_) {
    return Fail("TLS handshake timeout");
  }
  if (code != CURLE_OK) {
    std::string message = error_buffer_[0] != '\0' ? error_buffer_ : lib_->easy_strerror(code);
    return Fail(std::move(message));
  }
  long status = 0;
  lib_->easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    std::string message = status_line_.empty() ? std::to_string(status) : status_line_;
    if (!body_.empty()) {
      message += ": " + body_;
    }
    return Fail(std::move(message));
  }
  return ParseJson(body_);
}

}  // namespace

Result<std::unique_ptr<Transport>> OpenHttpTransport(std::string_view url) {
  auto parsed = ParseUrl(url);
  if (!parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  // The proxy follows the same rules as for WebSocket connections.
  const bool https = parsed->scheme == "https";
  const std::string port = !parsed->port.empty() ? parsed->port : https ? "443" : "80";
  std::optional<std::string> proxy = ProxyFromEnvironment(parsed->scheme, parsed->host, port);
  // Plain HTTP straight to the node does without libcurl (and its start-up).
  if (!https && !proxy) {
    return OpenPlainHttpTransport(std::move(*parsed));
  }
  auto transport = std::make_unique<HttpTransport>(std::string(url), proxy.value_or(""));
  if (auto ok = transport->Init(); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return transport;
}

}  // namespace korvane::rpc
