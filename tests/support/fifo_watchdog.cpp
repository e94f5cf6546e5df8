#include "support/fifo_watchdog.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace korvane::test {

FifoWatchdog::FifoWatchdog(std::vector<std::string> fifos, int seconds)
    : thread_([this, fifos = std::move(fifos), seconds] {
        std::unique_lock lock(mutex_);
        if (done_cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return done_; })) return;
        fired_ = true;
        // Keep releasing until the test is over: a reader may open again.
        while (!done_) {
          for (const auto& f : fifos) {
            const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
          }
          done_cv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return done_; });
        }
      }) {}

FifoWatchdog::~FifoWatchdog() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_cv_.notify_all();
  thread_.join();
}

bool FifoWatchdog::fired() {
  std::lock_guard lock(mutex_);
  return fired_;
}

}  // namespace korvane::test
