#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "rpc/byte_stream.h"
#include "rpc/transport.h"

namespace korvane::rpc {

// Requests are written as one JSON object and a line feed each; answers are a
// stream of JSON values (newlines between them optional) read by a
// background thread and handed to the waiting call with the same id.
// A failed write re-opens the stream once (10 s allowed) and writes again.
class StreamTransport final : public Transport {
 public:
  using Opener = std::function<Result<std::unique_ptr<ByteStream>>()>;

  static Result<std::unique_ptr<Transport>> Open(Opener opener);
  ~StreamTransport() override;

  Result<nlohmann::json> Call(int64_t id, const std::string& request) override;
  void Close() override;

 private:
  explicit StreamTransport(Opener opener) : opener_(std::move(opener)) {}
  Result<void> Start();
  void Stop();
  void ReadLoop(ByteStream* stream);
  void FailAll(const Error& error);
  Result<void> Write(const std::string& data);

  Opener opener_;
  std::unique_ptr<ByteStream> stream_;
  std::thread reader_;
  std::atomic<bool> stopping_ = false;

  std::mutex mutex_;
  std::condition_variable answered_;
  std::map<int64_t, std::optional<Result<nlohmann::json>>> waiting_;
  std::optional<Error> broken_;  // set when the reader stopped on a failure
};

}  // namespace korvane::rpc
