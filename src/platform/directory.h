#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvane::platform {

// One entry of a directory listing.
struct DirEntry {
  std::string name;
  bool is_directory = false;  // a directory, or a link to one
  bool is_regular = false;    // a regular file itself, not a link to one
};

// A directory held open through one listing, so that its files are read
// relative to it (their path is not resolved again for each) into one
// buffer.
class Directory {
 public:
  // Opens the directory at `path`. Errors read "open PATH: reason"; nothing
  // at `path` is kNotFound.
  [[nodiscard]] static Result<Directory> Open(const std::string& path);

  Directory(Directory&&) noexcept;
  Directory& operator=(Directory&&) noexcept;
  ~Directory();

  [[nodiscard]] const std::string& path() const { return path_; }

  // Every entry but "." and "..", sorted by name in byte order. Errors read
  // "readdirent PATH: reason".
  [[nodiscard]] Result<std::vector<DirEntry>> List();

  // The whole content of the listed regular file `entry`, read as
  // ReadRegularFile reads its full path, with the same errors naming that
  // path. `buffer` grows as needed and keeps its size for the next file; the
  // view holds until `buffer` changes.
  [[nodiscard]] Result<std::string_view> ReadFile(const DirEntry& entry, std::string& buffer);

 private:
  struct Handle;  // the system's side, one per platform
  Directory(std::string path, std::unique_ptr<Handle> handle);

  std::string path_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace korvane::platform
