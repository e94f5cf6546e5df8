#pragma once

#include <ostream>
#include <streambuf>

namespace korvane::platform {

// A stream buffer that hands every write straight to a file descriptor, so
// that what a command printed before it failed is on the terminal (or in the
// pipe) even if the process ends right after.
class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd) : fd_(fd) {}

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int_type overflow(int_type ch) override;

 private:
  int fd_;
};

// An unbuffered output stream on a file descriptor (1 or 2).
class FdOStream : public std::ostream {
 public:
  explicit FdOStream(int fd) : std::ostream(nullptr), buf_(fd) { rdbuf(&buf_); }

 private:
  FdStreamBuf buf_;
};

}  // namespace korvane::platform
