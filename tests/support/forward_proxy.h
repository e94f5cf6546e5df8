#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/loopback.h"

namespace korvane::test {

// A forwarding HTTP proxy on loopback. CONNECT opens a tunnel, and a request
// in absolute form ("POST http://host:port/path") is passed on in origin
// form without the proxy's own headers; both go to 127.0.0.1:`target_port`
// whatever host the client names, so tests can address a node by a name
// that only the proxy "resolves". With `required_authorization` set (the
// whole Proxy-Authorization value, "Basic ..."), a request without exactly
// that value is answered 407 and its connection closed.
class ForwardProxy {
 public:
  explicit ForwardProxy(int target_port, std::string required_authorization = "");
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;

  [[nodiscard]] int port() const { return server_.port(); }
  // Every request head received, through its blank line, in order.
  [[nodiscard]] std::vector<std::string> Heads() const;

 private:
  void Serve(int client);
  // Records one head; false when it lacks the required credentials.
  bool Admit(const std::string& head);

  int target_port_;
  std::string required_authorization_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  // Last: its connections are served with the members above.
  LoopbackServer server_{[this](int client) { Serve(client); }};
};

}  // namespace korvane::test
