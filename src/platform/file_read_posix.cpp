#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/file_read.h"
#include "platform/file_read_posix.h"
#include "platform/path.h"
#include "platform/posix_fd.h"
#include "platform/sys_error.h"

namespace korvane::platform {
namespace {

// Reads the file `fd` to its end into `buffer`; returns the count of bytes
// read. More than `limit` bytes, a directory, or with `regular_only` a file
// that is not regular, fail.
Result<size_t> ReadOpenFile(const Fd& fd, const std::string& path, bool short_read_is_end,
                            std::string& buffer, size_t limit, bool regular_only = true) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(SysError("stat", path, errno));
  // Opened without blocking (ReadRegularFile), a FIFO or a device is seen
  // here before any read could wait on it.
  if (S_ISDIR(st.st_mode)) return std::unexpected(SysError("read", path, EISDIR));
  if (regular_only && !S_ISREG(st.st_mode)) {
    return std::unexpected(SysError("read", path, "not a regular file"));
  }
  const auto too_large = [&] {
    return std::unexpected(
        SysError("read", path, "file is larger than " + std::to_string(limit) + " bytes"));
  };
  if (static_cast<unsigned long long>(st.st_size) > limit) return too_large();

  size_t size = 0;
  for (;;) {
    if (size == buffer.size()) {
      // One byte beyond the limit is enough to see that a growing file broke it.
      if (size > limit) return too_large();
      buffer.resize(std::min(std::max<size_t>(4096, buffer.size() * 2), limit + 1));
    }
    const ssize_t n = ::read(fd.get(), buffer.data() + size, buffer.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SysError("read", path, errno));
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
    if (short_read_is_end && size < buffer.size()) break;
  }
  if (size > limit) return too_large();
  return size;
}

}  // namespace

Result<std::string> ReadRegularFile(const std::string& path, size_t limit) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(SysError("open", path, errno));
  std::string data;
  auto size = ReadOpenFile(fd, path, false, data, limit);
  if (!size) return std::unexpected(size.error());
  data.resize(*size);
  return data;
}

Result<std::string> ReadFileOrStream(const std::string& path, size_t limit) {
  int opened;
  do {
    opened = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  const Fd fd(opened);
  if (fd.get() < 0) return std::unexpected(SysError("open", path, errno));
  std::string data;
  auto size = ReadOpenFile(fd, path, false, data, limit, /*regular_only=*/false);
  if (!size) return std::unexpected(size.error());
  data.resize(*size);
  return data;
}

Result<std::string_view> ReadRegularFileAt(int dir_fd, const std::string& name,
                                           const std::string& shown_path, bool short_read_is_end,
                                           std::string& buffer, size_t limit) {
  const Fd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(SysError("open", shown_path, errno));
  auto size = ReadOpenFile(fd, shown_path, short_read_is_end, buffer, limit);
  if (!size) return std::unexpected(size.error());
  return std::string_view(buffer.data(), *size);
}

namespace {

// The last element of `path`, without the separators after it.
std::string_view LastElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t cut = path.find_last_of('/');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Whether an element of `path` below its nearest existing folder is longer
// than a name that folder's file system holds: then nothing can ever be at
// `path`, although a missing folder on the way hides that from stat.
bool HasOverlongMissingElement(const std::string& path) {
  std::string dir = path;
  size_t longest = 0;
  for (;;) {
    longest = std::max(longest, LastElement(dir).size());
    std::string parent = ParentDir(dir);
    if (parent == dir) return false;
    dir = std::move(parent);
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) break;
  }
  const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return limit > 0 && longest > static_cast<size_t>(limit);
}

}  // namespace

Result<void> CheckExists(const std::string& path, Links links) {
  struct stat st {};
  const int rc = links == Links::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc == 0) return {};
  const int err = errno;
  // A name too long for the file system is no mere absence, folders missing
  // on the way or not: whoever asks is about to try to make it.
  if (err == ENOENT && HasOverlongMissingElement(path)) {
    return std::unexpected(SysError("stat", path, ENAMETOOLONG));
  }
  return std::unexpected(SysError("stat", path, err));
}

bool ShortReadIsEnd(int fd) {
#ifdef __linux__
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (fs.f_type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
#else
  (void)fd;
  return false;
#endif
}

}  // namespace korvane::platform
