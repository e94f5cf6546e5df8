#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "rpc/byte_stream.h"
#include "rpc/call_table.h"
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
  Result<void> Reopen();
  void ReadLoop(ByteStream* stream);
  Result<void> Write(const std::string& data);

  Opener opener_;
  std::unique_ptr<ByteStream> stream_;
  std::thread reader_;
  std::atomic<bool> stopping_ = false;
  CallTable calls_;
};

}  // namespace korvane::rpc
