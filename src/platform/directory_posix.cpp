#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/directory.h"
#include "platform/file_read_posix.h"
#include "platform/path.h"
#include "platform/sys_error.h"

namespace korvane::platform {

struct Directory::Handle {
  DIR* dir = nullptr;
  bool short_read_is_end = false;

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (dir) ::closedir(dir);
  }
};

Directory::Directory(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}
Directory::Directory(Directory&&) noexcept = default;
Directory& Directory::operator=(Directory&&) noexcept = default;
Directory::~Directory() = default;

Result<Directory> Directory::Open(const std::string& path) {
  auto handle = std::make_unique<Handle>();
  handle->dir = ::opendir(path.c_str());
  if (!handle->dir) return std::unexpected(SysError("open", path, errno));
  return Directory(path, std::move(handle));
}

Result<std::vector<DirEntry>> Directory::List() {
  DIR* const dir = handle_->dir;
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir reports failure only through errno, which the checks below
    // may set for entries of their own.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) break;
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      // A link to a directory is no more a file than the directory.
      struct stat target {};
      is_dir = ::fstatat(dirfd(dir), e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    }
    entries.push_back({std::string(name), is_dir, e->d_type == DT_REG});
  }
  if (errno != 0) return std::unexpected(SysError("readdirent", path_, errno));
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  handle_->short_read_is_end = ShortReadIsEnd(dirfd(dir));
  return entries;
}

Result<std::string_view> Directory::ReadFile(const DirEntry& entry, std::string& buffer) {
  // A link may lead to another file system: its reads are confirmed.
  return ReadRegularFileAt(dirfd(handle_->dir), entry.name, JoinPath(path_, entry.name),
                           handle_->short_read_is_end && entry.is_regular, buffer);
}

}  // namespace korvane::platform
