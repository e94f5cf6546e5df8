#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/console.h"

namespace korvane::platform {
namespace {

// The system's stream behind a runtime descriptor. The runtime's own read
// and write are not used: in text mode (the default for the standard
// streams) they turn "\n" into "\r\n" and stop at Ctrl+Z in the middle of
// a pipe.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

std::error_code LastError() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::string ReadWhat(int fd) {
  return fd == 0 ? std::string("read standard input")
                 : "read file descriptor " + std::to_string(fd);
}

// A pipe in PIPE_NOWAIT mode has no way to wait for room or data: poll it.
void PauseForNonBlockingPipe() { Sleep(1); }

bool WriteBytes(HANDLE handle, const char* data, std::size_t size, std::error_code& error) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr)) {
      error = LastError();
      return false;
    }
    if (written == 0) {
      PauseForNonBlockingPipe();
      continue;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool WriteUnits(HANDLE console, const char16_t* units, std::size_t count, std::error_code& error) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(console, units, static_cast<DWORD>(count), &written, nullptr)) {
      error = LastError();
      return false;
    }
    units += written;
    count -= written;
  }
  return true;
}

}  // namespace

FdStreamBuf::FdStreamBuf(int fd) : fd_(fd), console_(IsConsole(HandleOf(fd))) {}

bool FdStreamBuf::WriteAll(const char* data, std::size_t size) {
  if (error_) return false;
  const HANDLE handle = HandleOf(fd_);
  if (!console_) return WriteBytes(handle, data, size, error_);
  // On the stack, in console-sized pieces: no allocation (see the class).
  char16_t units[512];
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    count += text_.Put(data[i], units + count);
    if (count > std::size(units) - Utf8ToUtf16::kMaxUnits) {
      if (!WriteUnits(handle, units, count, error_)) return false;
      count = 0;
    }
  }
  return WriteUnits(handle, units, count, error_);
}

FdInStreamBuf::FdInStreamBuf(int fd) : fd_(fd), console_(IsConsole(HandleOf(fd))) {}

FdInStreamBuf::int_type FdInStreamBuf::underflow() {
  const HANDLE handle = HandleOf(fd_);
  buffer_.clear();
  if (console_) {
    // A console hands out what was typed a line at a time, "\r\n" included,
    // once Enter is pressed; a longer line comes in several pieces.
    while (buffer_.empty() && !ended_) {
      char16_t units[1024];
      DWORD got = 0;
      if (!ReadConsoleW(handle, units, static_cast<DWORD>(std::size(units)), &got, nullptr)) {
        throw std::system_error(LastError(), ReadWhat(fd_));
      }
      if (got == 0 || units[0] == u'\x1a') {
        ended_ = true;
        text_.Finish(buffer_);
        break;
      }
      for (DWORD i = 0; i < got; ++i) text_.Put(units[i], buffer_);
    }
    if (buffer_.empty()) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    return traits_type::to_int_type(buffer_[0]);
  }

  // A file or a pipe: one byte, so that the rest stays for the next reader.
  buffer_.resize(1);
  for (;;) {
    DWORD got = 0;
    if (ReadFile(handle, buffer_.data(), 1, &got, nullptr)) {
      if (got == 1) {
        setg(buffer_.data(), buffer_.data(), buffer_.data() + 1);
        return traits_type::to_int_type(buffer_[0]);
      }
      // Nothing read is the end of the input: Wine reports the end of a
      // pipe so, where Windows fails with ERROR_BROKEN_PIPE.
      return traits_type::eof();
    }
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return traits_type::eof();
    if (error == ERROR_NO_DATA) {
      PauseForNonBlockingPipe();
      continue;
    }
    throw std::system_error(static_cast<int>(error), std::system_category(), ReadWhat(fd_));
  }
}

}  // namespace korvane::platform
