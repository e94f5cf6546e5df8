#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/file_write.h"
#include "platform/path.h"
#include "platform/posix_fd.h"
#include "platform/sys_error.h"
#include "platform/temporary_name.h"

namespace korvane::platform {
namespace {

// Makes the entries of an open directory durable. A directory that cannot be
// synced at all (some file systems refuse fsync on directories with EINVAL)
// has nothing more to make durable.
Result<void> SyncDir(int dir_fd, const std::string& dir) {
  if (::fsync(dir_fd) == 0 || errno == EINVAL) return {};
  return std::unexpected(SysError("sync", dir, errno));
}

Result<void> SyncDir(const std::string& dir) {
  const Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(SysError("open", dir, errno));
  return SyncDir(fd.get(), dir);
}

Result<void> WriteAll(int fd, const std::string& path, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SysError("write", path, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Moves `from` to `to` within one directory, failing with EEXIST rather than
// replacing an existing `to`.
int RenameNoReplace(int dir_fd, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) return 0;
  // Only a file system or kernel without the flag goes on to the link below.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
#endif
  // A link never replaces anything; the temporary name is dropped after it.
  if (::linkat(dir_fd, from, dir_fd, to, 0) != 0) return -1;
  ::unlinkat(dir_fd, from, 0);
  return 0;
}

// Writes, syncs and closes `file`, whose bytes are to become `path`.
Result<void> WriteAndSync(Fd& file, const std::string& path, std::string_view bytes) {
  if (auto r = WriteAll(file.get(), path, bytes); !r) return r;
  if (::fsync(file.get()) != 0) return std::unexpected(SysError("sync", path, errno));
  if (file.Close() != 0) return std::unexpected(SysError("close", path, errno));
  return {};
}

// Creates `name` through a file that has no name until it is complete: a
// crash at any moment leaves nothing behind, not even a temporary name.
// Returns nullopt when the file system or the kernel cannot do it (no
// O_TMPFILE, or no /proc to link it through); the caller then uses a named
// temporary file.
std::optional<Result<void>> CreateThroughUnnamedFile(int dir_fd, const std::string& dir,
                                                     const std::string& name,
                                                     const std::string& path,
                                                     std::string_view bytes) {
#ifdef O_TMPFILE
  Fd file(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
      return std::nullopt;
    }
    return Result<void>(std::unexpected(SysError("open", path, errno)));
  }
  // The descriptor stays open for the link below, so it is synced here and
  // closed only afterwards.
  if (auto r = WriteAll(file.get(), path, bytes); !r) return r;
  if (::fsync(file.get()) != 0) {
    return Result<void>(std::unexpected(SysError("sync", path, errno)));
  }
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  if (::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    const int err = errno;
    if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return std::nullopt;
    Error error = SysError("link", path, err);
    if (err == EEXIST) error.kind = ErrorKind::kAlreadyExists;
    return Result<void>(std::unexpected(std::move(error)));
  }
  if (file.Close() != 0) {
    ::unlinkat(dir_fd, name.c_str(), 0);
    return Result<void>(std::unexpected(SysError("close", path, errno)));
  }
  if (auto r = SyncDir(dir_fd, dir); !r) {
    ::unlinkat(dir_fd, name.c_str(), 0);
    return Result<void>(std::unexpected(r.error()));
  }
  return Result<void>();
#else
  (void)dir_fd, (void)dir, (void)name, (void)path, (void)bytes;
  return std::nullopt;
#endif
}

}  // namespace

Result<void> WriteFileDurably(const std::string& dir, std::string_view name, std::string_view bytes,
                              WriteMode mode) {
  const std::string path = JoinPath(dir, name);
  const std::string final_name(name);
  const Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0) return std::unexpected(SysError("open", dir, errno));

  if (mode == WriteMode::kCreate) {
    if (auto done = CreateThroughUnnamedFile(dir_fd.get(), dir, final_name, path, bytes)) {
      return *done;
    }
  }

  std::string temp;
  Fd file;
  for (int attempt = 0; file.get() < 0; ++attempt) {
    auto next = TemporaryName();
    if (!next) return std::unexpected(next.error());
    temp = std::move(*next);
    file.reset(::openat(dir_fd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0 && (errno != EEXIST || attempt == 8)) {
      return std::unexpected(SysError("open", path, errno));
    }
  }
  bool temp_exists = true;
  bool final_created = false;
  const auto fail = [&](Error error) -> Result<void> {
    file.Close();
    if (temp_exists) ::unlinkat(dir_fd.get(), temp.c_str(), 0);
    if (final_created) ::unlinkat(dir_fd.get(), final_name.c_str(), 0);
    return std::unexpected(std::move(error));
  };

  if (mode == WriteMode::kReplace) {
    // A rewritten file keeps the permissions it had.
    struct stat old {};
    if (::fstatat(dir_fd.get(), final_name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode)) {
      if (::fchmod(file.get(), old.st_mode & 07777) != 0) {
        return fail(SysError("chmod", path, errno));
      }
    }
  }
  if (auto r = WriteAndSync(file, path, bytes); !r) return fail(r.error());

  if (mode == WriteMode::kCreate) {
    if (RenameNoReplace(dir_fd.get(), temp.c_str(), final_name.c_str()) != 0) {
      const int err = errno;
      Error error = SysError("link", path, err);
      if (err == EEXIST) error.kind = ErrorKind::kAlreadyExists;
      return fail(std::move(error));
    }
    final_created = true;
  } else if (::renameat(dir_fd.get(), temp.c_str(), dir_fd.get(), final_name.c_str()) != 0) {
    return fail(SysError("rename", path, errno));
  }
  temp_exists = false;
  if (auto r = SyncDir(dir_fd.get(), dir); !r) return fail(r.error());
  return {};
}

Result<void> MakeDirs(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(SysError("mkdir", path, ENOTDIR));
  }
  const std::string parent = ParentDir(path);
  if (parent != path && parent != "." && parent.size() < path.size()) {
    if (auto r = MakeDirs(parent, mode); !r) return r;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    const int err = errno;
    // Another process may have made it in the meantime.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(SysError("mkdir", path, err));
  }
  return SyncDir(parent);
}

Result<void> Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  int err = errno;
  if (::rmdir(path.c_str()) == 0) return {};
  // unlink's reason stands unless the entry was a directory after all.
  if (errno != ENOTDIR) err = errno;
  return std::unexpected(SysError("remove", path, err));
}

}  // namespace korvane::platform
