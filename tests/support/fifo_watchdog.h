#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::test {

// Bounds a test that must never wait on a FIFO: once `seconds` have passed,
// it opens each FIFO for writing and closes it again, which releases a reader
// blocked in open() or read() (in this process or another). The test then
// fails on fired() instead of hanging.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::vector<std::string> fifos, int seconds = 10);
  ~FifoWatchdog();
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;

  // Whether the deadline passed while the watchdog lived.
  [[nodiscard]] bool fired();

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace korvane::test
