#include "support/anvil.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/loopback.h"
#include "support/process.h"
#include "support/scoped_env.h"

namespace korvane::test {
namespace {

// A port the kernel just handed out; anvil binds it right after (a race with
// other programs is possible, hence the retries in the constructor).
int FreeLoopbackPort() {
  int port = 0;
  try {
    close(ListenOnLoopback(1, &port));
  } catch (const std::runtime_error&) {
    return 0;
  }
  return port;
}

bool TcpAnswers(int port) {
  const int fd = ConnectToLoopback(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool UnixAnswers(const std::string& path) {
  const int fd = ConnectToUnixSocket(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

std::string_view TransportName(AnvilTransport transport) {
  switch (transport) {
    case AnvilTransport::kHttp:
      return "http";
    case AnvilTransport::kWebSocket:
      return "websocket";
    case AnvilTransport::kIpc:
      return "ipc";
  }
  return "";
}

void RequireRunning(const AnvilNode& node) {
  if (node.ok()) return;
  if (node.missing()) GTEST_SKIP() << node.error();
  FAIL() << node.error();
}

std::string AnvilNode::BinaryPath() {
  return std::string(KORVANE_NODE_DIR) + "/node_modules/@foundry-rs/anvil-linux-amd64/bin/anvil";
}

AnvilNode::AnvilNode() {
  if (::access(BinaryPath().c_str(), X_OK) != 0) {
    error_ = "anvil is not installed at " + BinaryPath();
    missing_ = true;
    return;
  }
  char pattern[] = "/tmp/korvane-anvil-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    error_ = "cannot make a temporary directory";
    return;
  }
  dir_ = pattern;
  ipc_path_ = dir_ + "/anvil.ipc";
  for (int attempt = 0; attempt < 3 && !ok(); ++attempt) {
    Start();
  }
}

AnvilNode::~AnvilNode() {
  Stop();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

std::string AnvilNode::HttpUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string AnvilNode::WebSocketUrl() const { return "ws://127.0.0.1:" + std::to_string(port_); }

std::string AnvilNode::Url(AnvilTransport transport) const {
  switch (transport) {
    case AnvilTransport::kHttp:
      return HttpUrl();
    case AnvilTransport::kWebSocket:
      return WebSocketUrl();
    case AnvilTransport::kIpc:
      return ipc_path_;
  }
  return "";
}

bool AnvilNode::Start() {
  port_ = FreeLoopbackPort();
  if (port_ == 0) {
    error_ = "no free loopback port";
    return false;
  }
  const Fd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const Fd log(
      ::open((dir_ + "/anvil.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (in.fd < 0 || log.fd < 0) {
    error_ = "cannot open anvil's standard streams";
    return false;
  }
  ChildSetup setup;
  setup.fds[0] = in.fd;
  setup.fds[1] = log.fd;
  setup.fds[2] = log.fd;
  ProcessOptions options;
  options.env = InheritedEnvironment();
  try {
    pid_ = StartProcess(
        BinaryPath(), {"--host", "127.0.0.1", "--port", std::to_string(port_), "--ipc", ipc_path_},
        options, setup);
  } catch (const std::runtime_error&) {
    error_ = "cannot start anvil";
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "anvil exited early (see its log)";
      return false;
    }
    if (TcpAnswers(port_) && UnixAnswers(ipc_path_)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "anvil did not answer within 30 seconds";
  Stop();
  return false;
}

void AnvilNode::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

}  // namespace korvane::test
