#pragma once

#include <string>

#include <sys/types.h>

namespace korvane::test {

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
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string HttpUrl() const;
  [[nodiscard]] std::string WebSocketUrl() const;
  [[nodiscard]] const std::string& IpcPath() const { return ipc_path_; }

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
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace korvane::test
