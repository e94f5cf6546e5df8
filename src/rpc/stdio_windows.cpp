// The standard-streams transport on Windows. The process's standard handles
// may be pipes, files or a console, none of them opened for overlapped I/O,
// so reads and writes block; a blocked call is ended with CancelSynchronousIo
// from another thread (Interrupt, or a timer when a write runs out of time).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "rpc/byte_stream.h"
#include "rpc/stream_transport.h"
#include "rpc/transport.h"

namespace korvane::rpc {
namespace {

std::string ErrorText(std::string_view what, DWORD code) {
  return std::string(what) + ": Windows error " + std::to_string(code);
}

// A handle to the calling thread that CancelSynchronousIo accepts.
HANDLE CurrentThread() {
  HANDLE thread = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                  THREAD_TERMINATE, FALSE, 0);
  return thread;
}

// Cancels the blocking I/O of one thread once `limit` has passed, and again
// every few milliseconds after that, so that a call the thread enters just
// after a cancellation is ended too.
class IoDeadline {
 public:
  IoDeadline(HANDLE thread, std::chrono::milliseconds limit) : thread_(thread) {
    const auto due = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(limit.count(), 1));
    if (!CreateTimerQueueTimer(&timer_, nullptr, &IoDeadline::Fire, this, due, 5,
                               WT_EXECUTEDEFAULT)) {
      timer_ = nullptr;
    }
  }
  ~IoDeadline() {
    // Waits for a callback that is running, so none outlives this object.
    if (timer_ != nullptr) DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
  }
  IoDeadline(const IoDeadline&) = delete;
  IoDeadline& operator=(const IoDeadline&) = delete;

  [[nodiscard]] bool armed() const { return timer_ != nullptr; }
  [[nodiscard]] bool expired() const { return expired_; }

 private:
  static void CALLBACK Fire(PVOID self, BOOLEAN) {
    auto* deadline = static_cast<IoDeadline*>(self);
    deadline->expired_ = true;
    CancelSynchronousIo(deadline->thread_);
  }

  HANDLE thread_;
  HANDLE timer_ = nullptr;
  std::atomic<bool> expired_{false};
};

class StdioStream final : public ByteStream {
 public:
  StdioStream(HANDLE in, HANDLE out) : in_(in), out_(out) {}

  Result<size_t> Read(std::span<char> buffer) override {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return 0;
      reader_ = CurrentThread();
      if (reader_ == nullptr) return Fail(ErrorText("DuplicateHandle", GetLastError()));
    }
    DWORD got = 0;
    const BOOL ok = ReadFile(in_, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
    const DWORD error = ok ? 0 : GetLastError();
    {
      std::lock_guard lock(mutex_);
      CloseHandle(reader_);
      reader_ = nullptr;
      if (stopped_) return 0;
    }
    if (ok) return static_cast<size_t>(got);
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return Fail(ErrorText("read from the node", error));
  }

  // Cancels the read in progress until the reader has left it: a reader that
  // registered but has not yet entered ReadFile is caught by a later round.
  void Interrupt() override {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    while (reader_ != nullptr) {
      CancelSynchronousIo(reader_);
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.lock();
    }
  }

  Result<void> Write(std::string_view data, std::chrono::milliseconds limit) override {
    const HANDLE self = CurrentThread();
    if (self == nullptr) return Fail(ErrorText("DuplicateHandle", GetLastError()));
    Result<void> result;
    {
      IoDeadline deadline(self, limit);
      if (!deadline.armed()) {
        result = Fail(ErrorText("CreateTimerQueueTimer", GetLastError()));
      }
      while (result && !data.empty()) {
        if (deadline.expired()) {
          result = Fail("timeout writing to the node");
          break;
        }
        DWORD written = 0;
        if (!WriteFile(out_, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
          const DWORD error = GetLastError();
          result = error == ERROR_OPERATION_ABORTED && deadline.expired()
                       ? Fail("timeout writing to the node")
                       : Fail(ErrorText("write to the node", error));
          break;
        }
        data.remove_prefix(written);
      }
    }
    CloseHandle(self);
    return result;
  }

 private:
  // The process's handles: not closed with the stream.
  HANDLE in_;
  HANDLE out_;
  std::mutex mutex_;
  HANDLE reader_ = nullptr;
  bool stopped_ = false;
};

}  // namespace

// Requests go out on our standard output, answers come in on standard input.
Result<std::unique_ptr<Transport>> OpenStdioTransport() {
  return StreamTransport::Open([]() -> Result<std::unique_ptr<ByteStream>> {
    return std::make_unique<StdioStream>(GetStdHandle(STD_INPUT_HANDLE),
                                         GetStdHandle(STD_OUTPUT_HANDLE));
  });
}

}  // namespace korvane::rpc
