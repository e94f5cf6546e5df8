#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_read.h"

// Reads relative to an open directory, for the POSIX sources of this folder.
namespace korvane::platform {

// ReadRegularFile for the entry `name` of the open directory `dir_fd`, read
// into `buffer`, which grows as needed and keeps its size for the next file;
// the view holds until `buffer` changes. `shown_path` is the path the errors
// name. With `short_read_is_end` a read that leaves room in the buffer is
// taken as the end of the file (see ShortReadIsEnd), sparing the read that
// confirms it.
[[nodiscard]] Result<std::string_view> ReadRegularFileAt(int dir_fd, const std::string& name,
                                                         const std::string& shown_path,
                                                         bool short_read_is_end,
                                                         std::string& buffer,
                                                         size_t limit = kMaxReadSize);

// Whether a short read of a regular file in the file system holding the open
// file `fd` means the end of the file, so that the read confirming it can be
// spared. It does on the local disk and memory file systems: their reads go
// through the page cache and stop early only at the end, or at an I/O error
// part-way that only the next read would report (the bytes before it are then
// taken for a truncated file). FUSE, network and pseudo file systems may hand
// back less before the end.
[[nodiscard]] bool ShortReadIsEnd(int fd);

}  // namespace korvane::platform
