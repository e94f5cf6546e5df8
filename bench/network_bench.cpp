// Whole-command wall times of `send --dry-run` and `balance` against a local
// node (anvil) over HTTP, WebSocket and its IPC socket, and over HTTPS and
// secure WebSocket through a loopback TLS terminator in front of it (the
// tests' throw-away CA trusted through SSL_CERT_FILE), each beside the sum
// of what the command cannot avoid, measured in the same iteration:
//
//   send --dry-run  start-up (`--help`) + PBKDF2-HMAC-SHA256-100000 (open the
//                   key) + the node's round trips for net_version,
//                   eth_getTransactionCount, eth_gasPrice on one connection
//   balance         start-up + two eth_getBalance round trips on one connection
//
// The round trips are made here with plain requests (libcurl, Boost.Beast, a
// raw Unix socket), connection set-up and TLS handshake included, as the
// command must do it.
// Counters: cmd_ms (the command), parts_ms (the sum), ratio = cmd / parts;
// the target is a ratio of at most 1.2.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "primitives/pbkdf2.h"
#include "support/anvil.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/tls_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kDevKey = "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";
constexpr const char* kDevAddress = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";
constexpr const char* kRecipient = "0x3535353535353535353535353535353535353535";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The program with HOME set (and `trust` as SSL_CERT_FILE when given),
// output discarded; returns the exit status.
int Korvane(const std::string& home, const std::vector<std::string>& args,
            const std::string& trust = "") {
  std::map<std::string, std::string> env = {{"HOME", home}};
  if (!trust.empty()) env["SSL_CERT_FILE"] = trust;
  return korvane::test::RunQuietly(KORVANE_BINARY, args, env).status;
}

// One local node and one home holding its funded development key, shared by
// every benchmark of the run.
struct Setup {
  Setup() {
    if (!node.ok()) {
      std::fprintf(stderr, "%s\n", node.error().c_str());
      return;
    }
    ok = Korvane(home.path(), {"import", "--name", "dev", "--key", kDevKey, "-p", "pw"}) == 0;
    tls = std::make_unique<korvane::test::TlsForwarder>(node.port(),
                                                        korvane::test::TestCertificates().server);
    ok = ok && MakeTrustBundle();
  }
  // The program trusts the system's store and SSL_CERT_FILE; the plain
  // requests load the same certificates, from one file.
  bool MakeTrustBundle() {
    bundle = home.path() + "/trusted.pem";
    std::ofstream out(bundle, std::ios::binary);
    for (const std::string& from :
         {std::string(X509_get_default_cert_file()), korvane::test::TestCertificates().ca_file}) {
      std::ifstream in(from, std::ios::binary);
      out << in.rdbuf() << "\n";
    }
    return static_cast<bool>(out);
  }
  std::string Url(int transport) const {
    const std::string tls_hostport = "localhost:" + std::to_string(tls->port());
    switch (transport) {
      case 0:
        return node.HttpUrl();
      case 1:
        return node.WebSocketUrl();
      case 2:
        return node.IpcPath();
      case 3:
        return "https://" + tls_hostport;
      default:
        return "wss://" + tls_hostport;
    }
  }
  korvane::test::AnvilNode node;
  korvane::test::TempDir home;
  std::string bundle;
  std::unique_ptr<korvane::test::TlsForwarder> tls;
  bool ok = false;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

std::vector<std::string> Requests(bool send) {
  std::vector<json> calls;
  if (send) {
    calls = {{{"method", "net_version"}},
             {{"method", "eth_getTransactionCount"}, {"params", {kDevAddress, "pending"}}},
             {{"method", "eth_gasPrice"}}};
  } else {
    calls = {{{"method", "eth_getBalance"}, {"params", {kDevAddress, "latest"}}},
             {{"method", "eth_getBalance"}, {"params", {kDevAddress, "pending"}}}};
  }
  std::vector<std::string> out;
  int id = 1;
  for (auto& c : calls) {
    json r = {{"jsonrpc", "2.0"}, {"id", id++}, {"method", c["method"]}};
    if (c.contains("params")) r["params"] = c["params"];
    out.push_back(r.dump());
  }
  return out;
}

size_t Keep(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// `ca`, when given, is the file of authorities trusted for https.
bool PlainHttp(const std::string& url, const std::vector<std::string>& requests,
               const std::string& ca = "") {
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Accept: application/json");
  bool ok = true;
  for (const auto& body : requests) {
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    ok =
        ok && curl_easy_perform(curl) == CURLE_OK && answer.find("\"result\"") != std::string::npos;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return ok;
}

// Sends each request as one text message and reads its answer; true when
// every answer has a result.
template <typename WebSocket>
bool ExchangeOverWebSocket(WebSocket& ws, const std::vector<std::string>& requests) {
  ws.text(true);
  bool ok = true;
  for (const auto& body : requests) {
    ws.write(boost::asio::buffer(body));
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    ok = ok &&
         boost::beast::buffers_to_string(buffer.data()).find("\"result\"") != std::string::npos;
  }
  return ok;
}

bool PlainWebSocket(int port, const std::vector<std::string>& requests) {
  namespace beast = boost::beast;
  try {
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    beast::websocket::stream<boost::asio::ip::tcp::socket> ws(io);
    boost::asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/");
    const bool ok = ExchangeOverWebSocket(ws, requests);
    // The node may drop the socket without answering the close frame.
    beast::error_code ignored;
    ws.close(beast::websocket::close_code::normal, ignored);
    return ok;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "websocket: %s\n", e.what());
    return false;
  }
}

// The same over TLS to `host`:`port`, trusting the file `ca` and checking the
// certificate's names as the program does.
bool PlainSecureWebSocket(const std::string& host, int port, const std::string& ca,
                          const std::vector<std::string>& requests) {
  namespace beast = boost::beast;
  namespace ssl = boost::asio::ssl;
  try {
    boost::asio::io_context io;
    ssl::context context(ssl::context::tls_client);
    context.load_verify_file(ca);
    context.set_verify_mode(ssl::verify_peer);
    boost::asio::ip::tcp::resolver resolver(io);
    beast::websocket::stream<ssl::stream<boost::asio::ip::tcp::socket>> ws(io, context);
    SSL_set_tlsext_host_name(ws.next_layer().native_handle(), host.c_str());
    ws.next_layer().set_verify_callback(ssl::host_name_verification(host));
    boost::asio::connect(beast::get_lowest_layer(ws), resolver.resolve(host, std::to_string(port)));
    ws.next_layer().handshake(ssl::stream_base::client);
    ws.handshake(host + ":" + std::to_string(port), "/");
    const bool ok = ExchangeOverWebSocket(ws, requests);
    beast::error_code ignored;
    ws.close(beast::websocket::close_code::normal, ignored);
    return ok;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "secure websocket: %s\n", e.what());
    return false;
  }
}

bool PlainIpc(const std::string& path, const std::vector<std::string>& requests) {
  const int fd = korvane::test::ConnectToUnixSocket(path);
  if (fd < 0) return false;
  bool ok = true;
  for (const auto& body : requests) {
    const std::string line = body + "\n";
    ok = ok && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    std::string answer;
    std::array<char, 4096> chunk{};
    while (ok && !json::accept(answer)) {
      const ssize_t n = read(fd, chunk.data(), chunk.size());
      if (n <= 0) ok = false;
      if (n > 0) answer.append(chunk.data(), static_cast<size_t>(n));
    }
    ok = ok && answer.find("\"result\"") != std::string::npos;
  }
  close(fd);
  return ok;
}

// The key derivation of loading the wallet, as the store performs it.
void Pbkdf2() {
  const std::array<uint8_t, 32> salt{1, 2, 3};
  std::array<uint8_t, 32> key{};
  korvane::primitives::Pbkdf2HmacSha256("pw", salt, 100000, key);
  benchmark::DoNotOptimize(key);
}

// state.range(0): 0 HTTP, 1 WebSocket, 2 IPC, 3 HTTPS, 4 secure WebSocket. `send`: send --dry-run,
// else balance.
void Measure(benchmark::State& state, bool send) {
  Setup& s = Shared();
  if (!s.ok) {
    state.SkipWithError("the local node or the wallet set-up failed");
    return;
  }
  const int transport = static_cast<int>(state.range(0));
  const std::string url = s.Url(transport);
  const std::string trust = transport >= 3 ? korvane::test::TestCertificates().ca_file : "";
  const auto requests = Requests(send);
  std::vector<std::string> args =
      send
          ? std::vector<std::string>{"send", "--from", kDevAddress, "--to", kRecipient, "--amount",
                                     "1",    "--rpc",  url,         "-p",   "pw",       "--dry-run"}
          : std::vector<std::string>{"balance", "-a", kDevAddress, "--rpc", url};
  double cmd_total = 0, parts_total = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    const int status = Korvane(s.home.path(), args, trust);
    const double cmd = Seconds(Clock::now() - t0);
    if (status != 0) {
      state.SkipWithError("the command failed");
      return;
    }

    t0 = Clock::now();
    if (Korvane(s.home.path(), {"--help"}) != 0) state.SkipWithError("--help failed");
    double parts = Seconds(Clock::now() - t0);
    if (send) {
      t0 = Clock::now();
      Pbkdf2();
      parts += Seconds(Clock::now() - t0);
    }
    t0 = Clock::now();
    bool ok = false;
    switch (transport) {
      case 0:
        ok = PlainHttp(url, requests);
        break;
      case 1:
        ok = PlainWebSocket(s.node.port(), requests);
        break;
      case 2:
        ok = PlainIpc(url, requests);
        break;
      case 3:
        ok = PlainHttp(url, requests, s.bundle);
        break;
      default:
        ok = PlainSecureWebSocket("localhost", s.tls->port(), s.bundle, requests);
        break;
    }
    parts += Seconds(Clock::now() - t0);
    if (!ok) {
      state.SkipWithError("a plain request failed");
      return;
    }
    state.SetIterationTime(cmd);
    cmd_total += cmd;
    parts_total += parts;
  }
  if (state.iterations() > 0 && parts_total > 0) {
    const double n = static_cast<double>(state.iterations());
    state.counters["cmd_ms"] = cmd_total / n * 1e3;
    state.counters["parts_ms"] = parts_total / n * 1e3;
    state.counters["ratio"] = cmd_total / parts_total;
  }
}

void BM_SendDryRun(benchmark::State& state) { Measure(state, true); }
void BM_Balance(benchmark::State& state) { Measure(state, false); }

BENCHMARK(BM_SendDryRun)
    ->ArgName("transport_http0_ws1_ipc2_https3_wss4")
    ->DenseRange(0, 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_Balance)
    ->ArgName("transport_http0_ws1_ipc2_https3_wss4")
    ->DenseRange(0, 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
