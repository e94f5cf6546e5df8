#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <sys/types.h>

namespace korvane::test {

// The three ways a local node is reached.
enum class AnvilTransport { kHttp, kWebSocket, kIpc };
inline constexpr AnvilTransport kAnvilTransports[] = {
    AnvilTransport::kHttp, AnvilTransport::kWebSocket, AnvilTransport::kIpc};
// "http", "websocket" or "ipc", for test names.
[[nodiscard]] std::string_view TransportName(AnvilTransport transport);

// A throw-away local development node: anvil on a free loopback port with an
// IPC socket in its own temporary directory. Started by the constructor,
// which waits until it answers; stopped (and the directory removed) by the
// destructor. Tests should GTEST_SKIP() when !ok() only if the binary is
// missing; any other failure is a real one.
class AnvilNode {
 public:
  AnvilNode();
  ~AnvilNode();
  AnvilNode(const AnvilNode&) = delete;
  AnvilNode& operator=(const AnvilNode&) = delete;

  [[nodiscard]] bool ok() const { return pid_ > 0; }
  // No anvil binary to start: the one failure that skips a test.
  [[nodiscard]] bool missing() const { return missing_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string HttpUrl() const;
  [[nodiscard]] std::string WebSocketUrl() const;
  [[nodiscard]] const std::string& IpcPath() const { return ipc_path_; }
  // The URL (or socket path) the program takes for `transport`.
  [[nodiscard]] std::string Url(AnvilTransport transport) const;

  // tests/node/node_modules/@foundry-rs/anvil-linux-amd64/bin/anvil
  [[nodiscard]] static std::string BinaryPath();

  // The chain id anvil reports by default.
  static constexpr int kChainId = 31337;
  // The first of anvil's well-known development accounts (funded).
  static constexpr const char* kDevPrivateKey =
      "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";
  static constexpr const char* kDevAddress = "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266";

 private:
  bool Start();
  void Stop();

  std::string dir_;
  std::string ipc_path_;
  std::string error_;
  bool missing_ = false;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Skips the current test when anvil is not installed, fails it when the node
// did not start for any other reason.
void RequireRunning(const AnvilNode& node);

// A fixture whose tests share one node, started before the suite's first test
// and stopped after its last; each test first requires it running. `Base` is
// the suite's own fixture (or TestWithParam), set up after that check.
template <typename Base = ::testing::Test>
class WithAnvil : public Base {
 protected:
  static void SetUpTestSuite() { node_ = std::make_unique<AnvilNode>(); }
  static void TearDownTestSuite() { node_.reset(); }
  void SetUp() override {
    RequireRunning(*node_);
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    Base::SetUp();
  }

  static inline std::unique_ptr<AnvilNode> node_;
};

}  // namespace korvane::test
