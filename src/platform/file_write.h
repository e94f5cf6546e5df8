#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::platform {

enum class WriteMode {
  kCreate,   // fail with ErrorKind::kAlreadyExists when the file is there
  kReplace,  // replace an existing file, keeping its permission bits
};

// Writes `bytes` as the file `name` in the existing directory `dir`, durably
// and atomically: the bytes go to a temporary file in `dir`, are synced, and
// the file is then put in place as `name` (without replacing anything for
// kCreate) and the directory synced. A crash at any moment leaves either no
// file `name` (or the old one, for kReplace) or the complete new one. On
// failure, a failed sync included, nothing of this call is left behind: the
// temporary file is removed, and so is a file `name` that kCreate had just
// put in place. A new file gets mode 0600. Errors read "OP PATH: reason",
// PATH being the final file's path.
//
// For kCreate the temporary file has no name at all where the system allows
// it (Linux's O_TMPFILE), so that even a crash leaves nothing behind;
// otherwise, and for kReplace, it is a hidden name that ends in ".tmp", which
// a crash can leave behind.
[[nodiscard]] Result<void> WriteFileDurably(const std::string& dir, std::string_view name,
                                            std::string_view bytes, WriteMode mode);

// Creates `path` and its missing parents with `mode`; an existing directory
// is fine. Each directory created is made durable in its parent.
[[nodiscard]] Result<void> MakeDirs(const std::string& path, unsigned mode);

// Removes the file at `path`, or the empty directory there (a link is
// removed, not what it names). Errors read "remove PATH: reason"; nothing at
// `path` is kNotFound.
[[nodiscard]] Result<void> Remove(const std::string& path);

}  // namespace korvane::platform
