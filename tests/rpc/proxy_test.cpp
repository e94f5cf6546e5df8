#include "rpc/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "rpc/node_connection.h"
#include "support/fake_node.h"
#include "support/loopback.h"
#include "support/tls_server.h"

namespace korvane::rpc {
namespace {

constexpr const char* kProxyVariables[] = {"HTTP_PROXY",   "http_proxy", "HTTPS_PROXY",
                                           "https_proxy",  "NO_PROXY",   "no_proxy",
                                           "SSL_CERT_FILE"};

// Sets the proxy variables for one scope and restores a clean slate after.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
    Clear();
    for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
  }
  ~ProxyEnvironment() { Clear(); }

 private:
  static void Clear() {
    for (const char* name : kProxyVariables) unsetenv(name);
  }
};

TEST(ProxyFromEnvironment, ChoosesByScheme) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string scheme, host, port;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{}, "http", "node.example", "8545", std::nullopt},
      {{{"HTTP_PROXY", "http://p:3128"}}, "http", "node.example", "80", "http://p:3128"},
      {{{"http_proxy", "p:3128"}}, "http", "node.example", "80", "http://p:3128"},
      {{{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:1"}},
       "http",
       "node.example",
       "80",
       "http://upper:1"},
      // wss uses the https variable only.
      {{{"HTTP_PROXY", "http://p:3128"}}, "https", "node.example", "443", std::nullopt},
      {{{"HTTPS_PROXY", "http://s:3128"}}, "https", "node.example", "443", "http://s:3128"},
      // Loopback never goes through a proxy.
      {{{"HTTP_PROXY", "http://p:3128"}}, "http", "localhost", "8545", std::nullopt},
      {{{"HTTP_PROXY", "http://p:3128"}}, "http", "127.0.0.9", "8545", std::nullopt},
      {{{"HTTP_PROXY", "http://p:3128"}}, "http", "::1", "8545", std::nullopt},
      // Exceptions.
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "*"}}, "http", "a.example", "80", std::nullopt},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "x.org, example.com"}},
       "http",
       "rpc.Example.com",
       "80",
       std::nullopt},
      {{{"HTTP_PROXY", "http://p:1"}, {"no_proxy", ".example.com"}},
       "http",
       "example.com",
       "80",
       std::nullopt},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}},
       "http",
       "badexample.com",
       "80",
       "http://p:1"},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "example.com:8545"}},
       "http",
       "example.com",
       "80",
       "http://p:1"},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "example.com:8545"}},
       "http",
       "example.com",
       "8545",
       std::nullopt},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.1.2.3"}},
       "http",
       "10.1.2.3",
       "80",
       std::nullopt},
  };
  for (const Case& c : cases) {
    ProxyEnvironment env(c.env);
    EXPECT_EQ(ProxyFromEnvironment(c.scheme, c.host, c.port), c.expected)
        << c.scheme << "://" << c.host << ":" << c.port;
  }
}

// A one-connection CONNECT proxy on loopback that tunnels to `target_port`
// whatever host it is asked for, and records the request head.
class TunnelProxy {
 public:
  TunnelProxy(int target_port, std::string answer)
      : target_port_(target_port), answer_(std::move(answer)) {
    listener_ = test::ListenOnLoopback(1, &port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TunnelProxy() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string head() {
    thread_.join();
    thread_ = std::thread([] {});
    return head_;
  }

 private:
  void Serve() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    char c;
    while (!head_.ends_with("\r\n\r\n") && read(client, &c, 1) == 1) head_ += c;
    if (!answer_.starts_with("HTTP/1.1 200")) {
      (void)!write(client, answer_.data(), answer_.size());
      close(client);
      return;
    }
    const int node = test::ConnectToLoopback(target_port_);
    (void)!write(client, answer_.data(), answer_.size());
    char buffer[65536];
    for (;;) {
      pollfd fds[2] = {{client, POLLIN, 0}, {node, POLLIN, 0}};
      if (poll(fds, 2, 5000) <= 0) break;
      const int from = fds[0].revents ? client : node;
      const ssize_t n = read(from, buffer, sizeof buffer);
      if (n <= 0) break;
      (void)!write(from == client ? node : client, buffer, static_cast<size_t>(n));
    }
    close(node);
    close(client);
  }

  int target_port_;
  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string head_;
};

int PortOf(const std::string& url) {
  const size_t colon = url.rfind(':');
  return std::stoi(url.substr(colon + 1));
}

TEST(WebSocketProxy, TunnelsThroughTheEnvironmentsProxy) {
  test::FakeNode node(test::FakeNode::Kind::kWebSocket,
                      test::FakeNode::Answers({{"net_version", R"("7")"}}));
  const int node_port = PortOf(node.Url());
  TunnelProxy proxy(node_port, "HTTP/1.1 200 Connection established\r\n\r\n");
  ProxyEnvironment env({{"HTTP_PROXY", "http://al:pw@127.0.0.1:" + std::to_string(proxy.port())}});
  // The node's name is resolved by the proxy, not here.
  auto connection = OpenNodeConnection("ws://node.invalid:" + std::to_string(node_port) + "/");
  ASSERT_TRUE(connection.has_value()) << connection.error().message;
  auto id = connection->QueryNetworkId();
  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(*id, 7);
  connection->Disconnect();
  const std::string head = proxy.head();
  const std::string authority = "node.invalid:" + std::to_string(node_port);
  EXPECT_TRUE(head.starts_with("CONNECT " + authority + " HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("Proxy-Authorization: Basic YWw6cHc=\r\n"), std::string::npos) << head;
}

TEST(WebSocketProxy, RefusedTunnelIsAnError) {
  TunnelProxy proxy(0, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  ProxyEnvironment env({{"http_proxy", "127.0.0.1:" + std::to_string(proxy.port())}});
  auto connection = OpenNodeConnection("ws://node.invalid:8546/");
  ASSERT_FALSE(connection.has_value());
  EXPECT_NE(connection.error().message.find("refused the tunnel (HTTP status 407)"),
            std::string::npos)
      << connection.error().message;
}

// HTTP endpoints follow the same rules: a loopback node is reached directly
// even with a proxy set, any other goes through the proxy.
TEST(HttpProxy, SameRulesAsWebSocket) {
  test::FakeNode node(test::FakeNode::Kind::kHttp,
                      test::FakeNode::Answers({{"net_version", R"("7")"}}));
  TunnelProxy proxy(0, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  ProxyEnvironment env({{"HTTP_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port())}});

  auto direct = OpenNodeConnection(node.Url());
  ASSERT_TRUE(direct.has_value()) << direct.error().message;
  auto id = direct->QueryNetworkId();
  ASSERT_TRUE(id.has_value()) << id.error().message;

  auto proxied = OpenNodeConnection("http://node.invalid:8545/");
  ASSERT_TRUE(proxied.has_value()) << proxied.error().message;
  auto refused = proxied->QueryNetworkId();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "407 Proxy Authentication Required");
  EXPECT_TRUE(proxy.head().starts_with("POST http://node.invalid:8545/ HTTP/1.1\r\n"))
      << proxy.head();
}

// https goes through a CONNECT tunnel with the proxy's credentials; inside
// it, TLS to the node and the request as it would go to the node directly.
TEST(HttpsProxy, TunnelsThroughTheEnvironmentsProxy) {
  test::FakeNode node(test::FakeNode::Kind::kHttp,
                      test::FakeNode::Answers({{"net_version", R"("7")"}}));
  test::TlsForwarder tls(PortOf(node.Url()), test::TestCertificates().server);
  TunnelProxy proxy(tls.port(), "HTTP/1.1 200 Connection established\r\n\r\n");
  ProxyEnvironment env({{"HTTPS_PROXY", "http://al:pw@127.0.0.1:" + std::to_string(proxy.port())},
                        {"SSL_CERT_FILE", test::TestCertificates().ca_file}});
  const std::string authority = "node.invalid:" + std::to_string(tls.port());
  auto connection = OpenNodeConnection("https://u:p@" + authority + "/rpc");
  ASSERT_TRUE(connection.has_value()) << connection.error().message;
  auto id = connection->QueryNetworkId();
  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(*id, 7);
  connection->Disconnect();
  EXPECT_EQ(proxy.head(), "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                              "\r\nProxy-Authorization: Basic YWw6cHc=\r\n\r\n");
  EXPECT_EQ(tls.ServerNames(), std::vector<std::string>{"node.invalid"});
  ASSERT_EQ(node.Requests().size(), 1U);
  EXPECT_EQ(node.Requests()[0].headers,
            "POST /rpc HTTP/1.1\r\nHost: " + authority +
                "\r\nAuthorization: Basic dTpw\r\nAccept: application/json\r\n"
                "Content-Type: application/json\r\nContent-Length: " +
                std::to_string(node.Requests()[0].body.size()) + "\r\n");
}

TEST(HttpsProxy, RefusedTunnelIsAnError) {
  TunnelProxy proxy(0, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  ProxyEnvironment env({{"https_proxy", "127.0.0.1:" + std::to_string(proxy.port())}});
  auto connection = OpenNodeConnection("https://node.invalid:8545/");
  ASSERT_TRUE(connection.has_value()) << connection.error().message;
  auto refused = connection->QueryNetworkId();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "proxy 127.0.0.1:" + std::to_string(proxy.port()) +
                                         " refused the tunnel (HTTP status 407)");
}

// Plain http names the whole URL to the proxy, with the proxy's credentials
// beside the node's.
TEST(HttpProxy, AbsoluteFormWithBothCredentials) {
  TunnelProxy proxy(0, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  ProxyEnvironment env({{"HTTP_PROXY", "http://al:pw@127.0.0.1:" + std::to_string(proxy.port())}});
  auto connection = OpenNodeConnection("http://u:p@node.invalid:8545/rpc");
  ASSERT_TRUE(connection.has_value()) << connection.error().message;
  EXPECT_FALSE(connection->QueryNetworkId().has_value());
  EXPECT_EQ(proxy.head(),
            "POST http://node.invalid:8545/rpc HTTP/1.1\r\nHost: node.invalid:8545\r\n"
            "Proxy-Authorization: Basic YWw6cHc=\r\nAuthorization: Basic dTpw\r\n"
            "Proxy-Connection: Keep-Alive\r\nAccept: application/json\r\n"
            "Content-Type: application/json\r\nContent-Length: 47\r\n\r\n");
}

}  // namespace
}  // namespace korvane::rpc
