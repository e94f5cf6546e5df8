// The "stdio" transport on Windows: requests on the process's standard
// output, answers from its standard input, through the system's handles
// (the C runtime's text mode would add "\r" before every "\n").
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/windows_text.h"
#include "rpc/byte_stream.h"
#include "rpc/stream_transport.h"
#include "rpc/transport.h"

namespace korvane::rpc {
namespace {

std::string SystemError(std::string_view what, DWORD error) {
  return std::string(what) + ": " + platform::WindowsErrorText(error);
}

// Standard input, read by a thread of its own for the rest of the process.
// The handle is usually an anonymous pipe (under Wine, a Unix pipe), which
// has no overlapped reads, and a blocked synchronous read cannot be relied
// on to end when cancelled (CancelSynchronousIo does not reach a Unix pipe
// under Wine): so no connection ever waits in ReadFile itself. A connection
// that closes leaves what was read and not yet taken to the next one, as the
// pipe itself would.
class InputPump {
 public:
  // Started on first use; never destroyed, since its thread may still wait
  // in ReadFile when the process ends.
  static InputPump& Get() {
    static InputPump* const pump = new InputPump();
    return *pump;
  }

  // Waits until bytes are there, the input ended, or `stop` is signalled
  // (then 0, as at the end).
  Result<size_t> Read(std::span<char> buffer, HANDLE stop) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!bytes_.empty()) {
          const size_t n = std::min(buffer.size(), bytes_.size());
          std::memcpy(buffer.data(), bytes_.data(), n);
          bytes_.erase(0, n);
          if (bytes_.empty() && !ended_) ResetEvent(ready_);
          room_.notify_one();
          return n;
        }
        if (ended_) {
          if (!failure_.empty()) return Fail(failure_);
          return 0;
        }
      }
      const HANDLE events[2] = {ready_, stop};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
    }
  }

 private:
  // Answers are limited well below this; a peer that sends more than that
  // without being read is made to wait.
  static constexpr size_t kMaxHeld = size_t{64} << 20;

  InputPump() : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    std::thread(&InputPump::Run, this).detach();
  }

  void Run() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char chunk[65536];
    for (;;) {
      DWORD got = 0;
      const BOOL ok = ReadFile(in, chunk, sizeof chunk, &got, nullptr);
      const DWORD error = ok ? 0 : GetLastError();
      std::unique_lock lock(mutex_);
      // Nothing read is the end too: Wine reports the end of a pipe so,
      // where Windows fails with ERROR_BROKEN_PIPE.
      if (!ok || got == 0) {
        ended_ = true;
        if (error != 0 && error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
          failure_ = SystemError("read from the node", error);
        }
        SetEvent(ready_);
        return;
      }
      bytes_.append(chunk, got);
      SetEvent(ready_);
      room_.wait(lock, [this] { return bytes_.size() < kMaxHeld; });
    }
  }

  std::mutex mutex_;
  std::condition_variable room_;
  std::string bytes_;
  bool ended_ = false;
  std::string failure_;
  // Signalled while there are bytes or the input ended.
  const HANDLE ready_;
};

// The streams belong to the process: closing the connection leaves them open.
class StdStream final : public ByteStream {
 public:
  StdStream(HANDLE out, HANDLE stop) : out_(out), stop_(stop) {}
  ~StdStream() override { CloseHandle(stop_); }

  Result<size_t> Read(std::span<char> buffer) override {
    return InputPump::Get().Read(buffer, stop_);
  }

  // The stop event stays signalled, so every later Read returns at once too.
  void Interrupt() override { SetEvent(stop_); }

  // A synchronous handle offers no way to bound the wait for room, so the
  // limit is not enforced here: a reader that stops reading holds the call
  // until it goes away (and the write fails).
  Result<void> Write(std::string_view data, std::chrono::milliseconds /*limit*/) override {
    while (!data.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(out_, data.data(), chunk, &written, nullptr)) {
        return Fail(SystemError("write to the node", GetLastError()));
      }
      data.remove_prefix(written);
    }
    return {};
  }

 private:
  HANDLE out_;
  HANDLE stop_;
};

Result<std::unique_ptr<ByteStream>> OpenStdStreams() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (in == INVALID_HANDLE_VALUE || in == nullptr) {
    return Fail("the process has no standard input");
  }
  if (out == INVALID_HANDLE_VALUE || out == nullptr) {
    return Fail("the process has no standard output");
  }
  const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop == nullptr) return Fail(SystemError("CreateEvent", GetLastError()));
  return std::make_unique<StdStream>(out, stop);
}

}  // namespace

Result<std::unique_ptr<Transport>> OpenStdioTransport() {
  return StreamTransport::Open(OpenStdStreams);
}

}  // namespace korvane::rpc
