#pragma once

#include <istream>
#include <ostream>
#include <streambuf>

namespace korvane::platform {

// A stream buffer that hands every write straight to a file descriptor, so
// that what a command printed before it failed is on the terminal (or in the
// pipe) even if the process ends right after.
//
// Every byte is written or the failure is kept: a descriptor in non-blocking
// mode that is momentarily full (an event-loop parent may hand one down) is
// waited for until it takes the rest; any other failed write is remembered in
// error() and makes this and every later write fail.
class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd) : fd_(fd) {}

  // The errno value of the first write that failed; 0 while every byte
  // handed to this buffer has been written.
  [[nodiscard]] int error() const { return error_; }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int_type overflow(int_type ch) override;

 private:
  bool WriteAll(const char* data, std::size_t size);

  int fd_;
  int error_ = 0;
};

// An unbuffered output stream on a file descriptor (1 or 2).
class FdOStream : public std::ostream {
 public:
  explicit FdOStream(int fd) : std::ostream(nullptr), buf_(fd) { rdbuf(&buf_); }

  // See FdStreamBuf::error().
  [[nodiscard]] int error() const { return buf_.error(); }

 private:
  FdStreamBuf buf_;
};

// A stream buffer that reads a file descriptor one byte at a time, so that a
// command reading one line leaves everything after it for the next reader of
// the same input (as in `{ korvane delete ...; cat; }`).
//
// A descriptor in non-blocking mode is waited for until a byte or the end of
// input arrives. A failed read throws std::system_error whose what() reads
// "read standard input: <system's text>" (for descriptor 0), so that a reader
// that lets badbit throw (std::istream::exceptions) learns the cause instead
// of a bare failure.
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
