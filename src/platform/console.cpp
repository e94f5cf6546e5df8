#include "platform/console.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace korvane::platform {
namespace {

// Writes all of `size` bytes, retrying after interrupts and short writes.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
#ifdef _WIN32
    const int n = _write(fd, data, static_cast<unsigned>(size));
#else
    const ssize_t n = ::write(fd, data, size);
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::streamsize FdStreamBuf::xsputn(const char* data, std::streamsize size) {
  if (size <= 0) return 0;
  return WriteAll(fd_, data, static_cast<std::size_t>(size)) ? size : 0;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  return WriteAll(fd_, &c, 1) ? ch : traits_type::eof();
}

FdInStreamBuf::int_type FdInStreamBuf::underflow() {
  for (;;) {
#ifdef _WIN32
    const int n = _read(fd_, &byte_, 1);
#else
    const ssize_t n = ::read(fd_, &byte_, 1);
#endif
    if (n == 1) {
      setg(&byte_, &byte_, &byte_ + 1);
      return traits_type::to_int_type(byte_);
    }
    if (n < 0 && errno == EINTR) continue;
    return traits_type::eof();
  }
}

}  // namespace korvane::platform
