#pragma once

#include <unistd.h>

namespace korvane::platform {

// An open file descriptor, closed when the object goes away.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  [[nodiscard]] int get() const { return fd_; }
  void reset(int fd) {
    Close();
    fd_ = fd;
  }
  // Closes now and reports what close said: on some file systems a failed
  // write-back shows up only here.
  int Close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace korvane::platform
