#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane::test {

// What the fake node sends back for one request.
struct FakeReply {
  std::string body{};           // sent as is: HTTP body, one WebSocket text message,
                                // or the bytes on the Unix socket (a line feed follows
                                // unless `no_newline`)
  int status = 200;             // HTTP only
  std::string reason = "OK";    // HTTP only
  bool drop_midway = false;     // send the first half of the answer, then close
  bool no_newline = false;      // Unix socket: no line feed after the body
  bool close_after = false;     // close the connection after this answer
  bool oversize_frame = false;  // WebSocket: announce a 33 MiB frame, send a little of it
  bool hang_up = false;         // close the connection instead of answering
  bool close_frame = false;     // WebSocket: a close frame (1001 "going away") instead
  // HTTP only: these bytes instead of an answer built from the fields above
  // (status line, header and body as given; empty: no answer at all).
  std::optional<std::string> raw{};
};

// The usual answer: {"jsonrpc":"2.0","id":<request id>,"result":<result_json>}.
[[nodiscard]] FakeReply ResultReply(const nlohmann::json& request, const std::string& result_json);

// A scripted JSON-RPC node on loopback (HTTP or WebSocket) or on a Unix
// socket. It records every request body exactly as received, with the
// connection it came on, and answers each from the script.
class FakeNode {
 public:
  enum class Kind { kHttp, kWebSocket, kUnix };
  using Script = std::function<FakeReply(const nlohmann::json& request)>;

  struct Request {
    int connection = 0;  // 1 for the first accepted connection, ...
    std::string body;
    std::string headers;  // HTTP request head or WebSocket handshake, as received
  };

  FakeNode(Kind kind, Script script);
  ~FakeNode();
  FakeNode(const FakeNode&) = delete;
  FakeNode& operator=(const FakeNode&) = delete;

  // http://127.0.0.1:PORT/, ws://127.0.0.1:PORT/ or the socket path.
  [[nodiscard]] std::string Url() const;
  [[nodiscard]] std::vector<Request> Requests() const;
  [[nodiscard]] std::vector<std::string> Bodies() const;
  // Waits until the node has closed its side of connection `connection`
  // (1 for the first accepted one, ...), by its script or because the
  // client went away.
  void WaitUntilClosed(int connection) const;

  // A script answering each method with a fixed result (JSON text), and
  // "method not found" for any other method.
  [[nodiscard]] static Script Answers(std::map<std::string, std::string> results);

 private:
  void AcceptLoop();
  void Serve(int fd, int connection);
  void ServeHttp(int fd, int connection);
  void ServeWebSocket(int fd, int connection);
  void ServeUnix(int fd, int connection);
  // Blocks until some bytes arrive or the node is stopped; false at the end.
  bool ReadMore(int fd, std::string& buffer);
  void Record(int connection, std::string body, std::string headers);
  FakeReply Answer(const std::string& body);

  Kind kind_;
  Script script_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::string dir_;
  std::string socket_path_;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable closed_changed_;
  std::set<int> closed_;  // connections the node has shut down
  std::vector<std::thread> workers_;
  std::vector<int> connection_fds_;
  std::vector<Request> requests_;
};

}  // namespace korvane::test
