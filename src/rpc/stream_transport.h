#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "rpc/transport.h"

namespace korvane::rpc {

// Two file descriptors for one duplex stream of JSON values.
struct StreamFds {
  int read_fd = -1;
  int write_fd = -1;
  bool owned = true;  // closed by the transport
};

// Requests are written as one JSON object and a line feed each; answers are a
// stream of JSON values (newlines between them optional) read by a
// background thread and handed to the waiting call with the same id.
// A failed write re-opens the stream once (10 s allowed) and writes again.
class StreamTransport final : public Transport {
 public:
  using Opener = std::function<Result<StreamFds>()>;

  static Result<std::unique_ptr<Transport>> Open(Opener opener);
  ~StreamTransport() override;

  Result<nlohmann::json> Call(int64_t id, const std::string& request) override;
  void Close() override;

 private:
  explicit StreamTransport(Opener opener) : opener_(std::move(opener)) {}
  Result<void> Start();
  void Stop();
  void ReadLoop(int read_fd, int wake_fd);
  void FailAll(const Error& error);
  Result<void> Write(const std::string& data);

  Opener opener_;
  StreamFds fds_;
  int wake_pipe_[2] = {-1, -1};
  std::thread reader_;

  std::mutex mutex_;
  std::condition_variable answered_;
  std::map<int64_t, std::optional<Result<nlohmann::json>>> waiting_;
  std::optional<Error> broken_;  // set when the reader stopped on a failure
};

}  // namespace korvane::rpc
