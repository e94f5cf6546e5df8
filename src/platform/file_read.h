#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::platform {

// The largest wallet or keystore file the program reads. Real ones are a few
// hundred bytes to a few kilobytes; the limit only keeps a hostile or mistaken
// file from taking all memory.
inline constexpr size_t kMaxReadSize = size_t{1} << 20;

// Reads the whole regular file at `path` (a link is followed). Anything that
// is not a regular file (a FIFO, a device, a socket, a directory) is refused
// without blocking (a directory with the system's "Is a directory"), and so is
// a file of more than `limit` bytes. Errors read
// "open|read PATH: reason", reason being the system's text or "not a regular
// file" or "file is larger than N bytes"; a missing file is kNotFound.
[[nodiscard]] Result<std::string> ReadRegularFile(const std::string& path,
                                                  size_t limit = kMaxReadSize);

// Reads whatever `path` names to its end, as any reader of a named file
// does: a regular file, a FIFO or pipe (a process substitution's /dev/fd/N;
// the open waits for a writer, the read for the writer to finish), a
// character device. A directory is refused with the system's "Is a
// directory", and so is anything of more than `limit` bytes, read no further
// than one byte past it. For the paths a user names; what a program finds
// in a folder it lists is read with ReadRegularFile, which never waits.
[[nodiscard]] Result<std::string> ReadFileOrStream(const std::string& path,
                                                   size_t limit = kMaxReadSize);

enum class Links {
  kFollow,    // a link is looked through to what it names
  kNoFollow,  // a link counts as itself, dangling or not
};

// Succeeds when something is at `path`: a file, a directory, anything.
// Fails with kNotFound when nothing is, and with "stat PATH: reason" when
// that cannot be told (a parent that is not a directory, or cannot be
// searched) or when nothing ever can be: a name the file system cannot hold
// ("File name too long" on POSIX, even below a folder that is missing).
[[nodiscard]] Result<void> CheckExists(const std::string& path, Links links = Links::kFollow);

}  // namespace korvane::platform
