#include "support/fake_node.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvane::test {
namespace {

void SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The value of a header in an HTTP head (names compared without case).
std::string HeaderValue(const std::string& head, const std::string& name) {
  std::string lower = Lower(head);
  size_t at = lower.find("\r\n" + Lower(name) + ":");
  if (at == std::string::npos) return "";
  size_t begin = at + 3 + name.size();
  size_t end = head.find("\r\n", begin);
  std::string value = head.substr(begin, end - begin);
  value.erase(0, value.find_first_not_of(' '));
  return value;
}

std::string WebSocketAccept(const std::string& key) {
  std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char out[64] = {};
  int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

std::string FrameHeader(uint8_t opcode, uint64_t length) {
  std::string header;
  header.push_back(static_cast<char>(0x80 | opcode));
  if (length < 126) {
    header.push_back(static_cast<char>(length));
  } else if (length < 65536) {
    header.push_back(126);
    header.push_back(static_cast<char>(length >> 8));
    header.push_back(static_cast<char>(length & 0xff));
  } else {
    header.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8)
      header.push_back(static_cast<char>(length >> shift));
  }
  return header;
}

}  // namespace

FakeReply ResultReply(const nlohmann::json& request, const std::string& result_json) {
  FakeReply reply;
  reply.body = R"({"jsonrpc":"2.0","id":)" + request.value("id", nlohmann::json()).dump() +
               R"(,"result":)" + result_json + "}";
  return reply;
}

FakeNode::Script FakeNode::Answers(std::map<std::string, std::string> results) {
  return [results = std::move(results)](const nlohmann::json& request) {
    auto found = results.find(request.value("method", ""));
    if (found == results.end()) {
      FakeReply reply;
      reply.body = R"({"jsonrpc":"2.0","id":)" + request.value("id", nlohmann::json()).dump() +
                   R"(,"error":{"code":-32601,"message":"method not found"}})";
      return reply;
    }
    return ResultReply(request, found->second);
  };
}

FakeNode::FakeNode(Kind kind, Script script) : kind_(kind), script_(std::move(script)) {
  if (::pipe(wake_pipe_) != 0) return;
  if (kind_ == Kind::kUnix) {
    char pattern[] = "/tmp/korvane-node-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    socket_path_ = dir_ + "/node.ipc";
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  } else {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ::listen(listen_fd_, 16);
  acceptor_ = std::thread(&FakeNode::AcceptLoop, this);
}

FakeNode::~FakeNode() {
  char byte = 0;
  [[maybe_unused]] ssize_t ignored = ::write(wake_pipe_[1], &byte, 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    for (int fd : connection_fds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  for (int fd : connection_fds_) ::close(fd);
  for (int fd : {listen_fd_, wake_pipe_[0], wake_pipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string FakeNode::Url() const {
  switch (kind_) {
    case Kind::kHttp:
      return "http://127.0.0.1:" + std::to_string(port_) + "/";
    case Kind::kWebSocket:
      return "ws://127.0.0.1:" + std::to_string(port_) + "/";
    case Kind::kUnix:
      return socket_path_;
  }
  return "";
}

std::vector<FakeNode::Request> FakeNode::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeNode::Bodies() const {
  std::vector<std::string> bodies;
  for (const auto& request : Requests()) bodies.push_back(request.body);
  return bodies;
}

void FakeNode::Record(int connection, std::string body, std::string headers) {
  std::lock_guard lock(mutex_);
  requests_.push_back({connection, std::move(body), std::move(headers)});
}

FakeReply FakeNode::Answer(const std::string& body) {
  nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  if (!request.is_object()) request = nlohmann::json::object();
  return script_(request);
}

void FakeNode::AcceptLoop() {
  int connections = 0;
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connection_fds_.push_back(fd);
    workers_.emplace_back(&FakeNode::Serve, this, fd, ++connections);
  }
}

bool FakeNode::ReadMore(int fd, std::string& buffer) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
  if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return false;
  char chunk[65536];
  ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

void FakeNode::Serve(int fd, int connection) {
  switch (kind_) {
    case Kind::kHttp:
      ServeHttp(fd, connection);
      break;
    case Kind::kWebSocket:
      ServeWebSocket(fd, connection);
      break;
    case Kind::kUnix:
      ServeUnix(fd, connection);
      break;
  }
  ::shutdown(fd, SHUT_RDWR);
  // The descriptor is closed by the destructor (after every worker stopped),
  // so no other thread ever sees a recycled number.
  std::lock_guard lock(mutex_);
  closed_.insert(connection);
  closed_changed_.notify_all();
}

void FakeNode::WaitUntilClosed(int connection) const {
  std::unique_lock lock(mutex_);
  closed_changed_.wait(lock, [&] { return closed_.count(connection) != 0; });
}

void FakeNode::ServeHttp(int fd, int connection) {
  std::string buffer;
  for (;;) {
    size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore(fd, buffer)) return;
    }
    std::string head = buffer.substr(0, head_end + 2);
    size_t length = std::stoul("0" + HeaderValue(head, "Content-Length"));
    while (buffer.size() < head_end + 4 + length) {
      if (!ReadMore(fd, buffer)) return;
    }
    std::string body = buffer.substr(head_end + 4, length);
    buffer.erase(0, head_end + 4 + length);
    Record(connection, body, head);
    FakeReply reply = Answer(body);
    if (reply.hang_up) return;
    if (reply.raw) {
      SendAll(fd, *reply.raw);
      if (reply.close_after) return;
      continue;
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(reply.body.size()) + "\r\n\r\n";
    if (reply.drop_midway) {
      SendAll(fd, response + reply.body.substr(0, reply.body.size() / 2));
      return;
    }
    SendAll(fd, response + reply.body);
    if (reply.close_after) return;
  }
}

void FakeNode::ServeUnix(int fd, int connection) {
  std::string buffer;
  for (;;) {
    size_t end;
    while ((end = buffer.find('\n')) == std::string::npos) {
      if (!ReadMore(fd, buffer)) return;
    }
    std::string body = buffer.substr(0, end + 1);
    buffer.erase(0, end + 1);
    Record(connection, body, "");
    FakeReply reply = Answer(body);
    if (reply.hang_up) return;
    if (reply.drop_midway) {
      SendAll(fd, reply.body.substr(0, reply.body.size() / 2));
      return;
    }
    SendAll(fd, reply.no_newline ? reply.body : reply.body + "\n");
    if (reply.close_after) return;
  }
}

void FakeNode::ServeWebSocket(int fd, int connection) {
  std::string buffer;
  size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!ReadMore(fd, buffer)) return;
  }
  std::string head = buffer.substr(0, head_end + 2);
  buffer.erase(0, head_end + 4);
  SendAll(fd,
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Accept: " +
              WebSocketAccept(HeaderValue(head, "Sec-WebSocket-Key")) + "\r\n\r\n");
  std::string message;
  for (;;) {
    // One client frame: always masked.
    while (buffer.size() < 2) {
      if (!ReadMore(fd, buffer)) return;
    }
    uint8_t opcode = static_cast<uint8_t>(buffer[0]) & 0x0f;
    bool fin = (static_cast<uint8_t>(buffer[0]) & 0x80) != 0;
    uint64_t length = static_cast<uint8_t>(buffer[1]) & 0x7f;
    size_t offset = 2;
    size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
    while (buffer.size() < offset + extra + 4) {
      if (!ReadMore(fd, buffer)) return;
    }
    if (extra != 0) {
      length = 0;
      for (size_t i = 0; i < extra; ++i)
        length = (length << 8) | static_cast<uint8_t>(buffer[offset + i]);
      offset += extra;
    }
    std::string mask = buffer.substr(offset, 4);
    offset += 4;
    while (buffer.size() < offset + length) {
      if (!ReadMore(fd, buffer)) return;
    }
    std::string payload = buffer.substr(offset, length);
    buffer.erase(0, offset + length);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
    if (opcode == 0x8) {
      SendAll(fd, FrameHeader(0x8, 0));
      return;
    }
    if (opcode == 0x9) {
      SendAll(fd, FrameHeader(0xA, payload.size()) + payload);
      continue;
    }
    if (opcode == 0xA) continue;
    message += payload;
    if (!fin) continue;
    Record(connection, message, head);
    FakeReply reply = Answer(message);
    message.clear();
    if (reply.hang_up) return;
    if (reply.close_frame) {
      const std::string close = std::string("\x03\xe9") + "going away";  // 1001
      SendAll(fd, FrameHeader(0x8, close.size()) + close);
      return;
    }
    if (reply.oversize_frame) {
      SendAll(fd, FrameHeader(0x1, (uint64_t{33} << 20)) + std::string(4096, ' '));
      continue;
    }
    if (reply.drop_midway) {
      SendAll(fd,
              FrameHeader(0x1, reply.body.size()) + reply.body.substr(0, reply.body.size() / 2));
      return;
    }
    SendAll(fd, FrameHeader(0x1, reply.body.size()) + reply.body);
    if (reply.close_after) return;
  }
}

}  // namespace korvane::test
