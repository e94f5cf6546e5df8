#pragma once

#include <istream>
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

// A stream buffer that reads a file descriptor one byte at a time, so that a
// command reading one line leaves everything after it for the next reader of
// the same input (as in `{ korvane delete ...; cat; }`).
class FdInStreamBuf : public std::streambuf {
 public:
  explicit FdInStreamBuf(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override;

 private:
  int fd_;
  char byte_ = 0;
};

// An unbuffered input stream on a file descriptor (0).
class FdIStream : public std::istream {
 public:
  explicit FdIStream(int fd) : std::istream(nullptr), buf_(fd) { rdbuf(&buf_); }

 private:
  FdInStreamBuf buf_;
};

}  // namespace korvane::platform
