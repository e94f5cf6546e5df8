#include "rpc/stream_transport.h"

#include <chrono>

#include "rpc/response.h"

namespace korvane::rpc {
namespace {

constexpr auto kWriteLimit = std::chrono::seconds(10);

}  // namespace

Result<std::unique_ptr<Transport>> StreamTransport::Open(Opener opener) {
  std::unique_ptr<StreamTransport> transport(new StreamTransport(std::move(opener)));
  if (auto started = transport->Start(); !started) {
    return std::unexpected(std::move(started.error()));
  }
  return transport;
}

StreamTransport::~StreamTransport() { Close(); }

Result<void> StreamTransport::Start() {
  auto stream = opener_();
  if (!stream) {
    return std::unexpected(std::move(stream.error()));
  }
  stream_ = std::move(*stream);
  {
    std::lock_guard lock(mutex_);
    broken_.reset();
  }
  stopping_ = false;
  reader_ = std::thread(&StreamTransport::ReadLoop, this, stream_.get());
  return {};
}

void StreamTransport::Stop() {
  if (reader_.joinable()) {
    stopping_ = true;
    stream_->Interrupt();
    reader_.join();
  }
  stream_.reset();
}

void StreamTransport::Close() {
  Stop();
  FailAll(Error{"the node connection is closed", nullptr});
}

void StreamTransport::FailAll(const Error& error) {
  std::lock_guard lock(mutex_);
  broken_ = error;
  for (auto& [id, answer] : waiting_) {
    if (!answer) {
      answer = std::unexpected(error);
    }
  }
  answered_.notify_all();
}

void StreamTransport::ReadLoop(ByteStream* stream) {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    auto read = stream->Read(chunk);
    if (stopping_) {
      return;
    }
    if (!read) {
      FailAll(read.error());
      return;
    }
    const size_t n = *read;
    if (n == 0) {
      bool partial = buffer.find_first_not_of(" \t\r\n") != std::string::npos;
      FailAll(Error{partial ? "the node closed the connection in the middle of an answer"
                            : "the node closed the connection",
                    nullptr});
      return;
    }
    buffer.append(chunk, n);
    for (;;) {
      auto end = FindJsonValueEnd(buffer);
      if (!end) {
        FailAll(end.error());
        return;
      }
      if (!*end) {
        if (buffer.size() > kMaxAnswerBytes) {
          FailAll(Error{"the node's answer is larger than 32 MiB", nullptr});
          return;
        }
        break;
      }
      auto value = ParseJson(std::string_view(buffer).substr(0, **end));
      buffer.erase(0, **end);
      if (!value) {
        // The stream cannot be resynchronised after malformed JSON.
        FailAll(value.error());
        return;
      }
      if (!value->is_object()) continue;
      auto id = value->find("id");
      if (id == value->end() || !id->is_number_integer()) continue;
      std::lock_guard lock(mutex_);
      auto waiting = waiting_.find(id->get<int64_t>());
      if (waiting != waiting_.end() && !waiting->second) {
        waiting->second = std::move(*value);
        answered_.notify_all();
      }
    }
  }
}

Result<void> StreamTransport::Write(const std::string& data) {
  if (!stream_) {
    return Fail("the node connection is closed");
  }
  return stream_->Write(data, kWriteLimit);
}

Result<nlohmann::json> StreamTransport::Call(int64_t id, const std::string& request) {
  std::optional<Error> lost;
  {
    std::lock_guard lock(mutex_);
    lost = broken_;
    waiting_[id].reset();
  }
  std::string line = request + "\n";
  // A stream whose reader already failed cannot carry the request: that
  // counts as a failed write, so it is re-opened once.
  auto written = lost ? Result<void>(std::unexpected(std::move(*lost))) : Write(line);
  if (!written) {
    Stop();
    if (auto reopened = Start(); !reopened) {
      std::lock_guard lock(mutex_);
      waiting_.erase(id);
      return std::unexpected(std::move(reopened.error()));
    }
    {
      std::lock_guard lock(mutex_);
      waiting_[id].reset();
    }
    written = Write(line);
    if (!written) {
      std::lock_guard lock(mutex_);
      waiting_.erase(id);
      return std::unexpected(std::move(written.error()));
    }
  }
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return waiting_[id].has_value() || broken_.has_value(); });
  Result<nlohmann::json> answer =
      waiting_[id] ? std::move(*waiting_[id]) : std::unexpected(*broken_);
  waiting_.erase(id);
  return answer;
}

}  // namespace korvane::rpc
