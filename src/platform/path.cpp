#include "platform/path.h"

#include "base/ascii.h"

namespace korvane::platform {
namespace {

// The elements of `path` (which has no volume name) cleaned; see CleanPath.
std::string CleanElements(std::string_view path) {
  constexpr char kSep = kPathSeparator;
  const bool rooted = !path.empty() && IsPathSeparator(path[0]);
  std::string out;
  if (rooted) out += kSep;
  size_t kept = 0;  // ".." elements at the front of a relative result stay
  size_t dotdot = 0;
  size_t i = 0;
  while (i < path.size()) {
    if (IsPathSeparator(path[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < path.size() && !IsPathSeparator(path[j])) ++j;
    const std::string_view elem = path.substr(i, j - i);
    i = j;
    if (elem == ".") continue;
    if (elem == "..") {
      if (kept > dotdot) {
        // Drop the last element and its separator.
        const size_t cut = out.find_last_of(kSep);
        if (cut == std::string::npos || (rooted && cut == 0)) {
          out.resize(rooted ? 1 : 0);
        } else {
          out.resize(cut);
        }
        --kept;
        continue;
      }
      if (rooted) continue;
      ++dotdot;
    }
    if (!out.empty() && !(rooted && out.size() == 1)) out += kSep;
    out += elem;
    ++kept;
  }
  if (out.empty()) return ".";
  return out;
}

#ifdef _WIN32
// Where the element that starts at `from` ends.
size_t ElementEnd(std::string_view path, size_t from) {
  while (from < path.size() && !IsPathSeparator(path[from])) ++from;
  return from;
}

// The end of the share name of "\\server\share" when `server` is where the
// server name starts.
size_t ShareEnd(std::string_view path, size_t server) {
  const size_t server_end = ElementEnd(path, server);
  if (server_end == path.size()) return server_end;
  return ElementEnd(path, server_end + 1);
}
#endif

}  // namespace

std::string_view VolumeName(std::string_view path) {
#ifdef _WIN32
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (path.size() >= 2 && letter(path[0]) && path[1] == ':') return path.substr(0, 2);
  // Exactly two separators and then a name: a third would make it a rooted
  // path with separators to collapse.
  if (path.size() < 3 || !IsPathSeparator(path[0]) || !IsPathSeparator(path[1]) ||
      IsPathSeparator(path[2])) {
    return {};
  }
  const size_t first_end = ElementEnd(path, 2);
  const std::string_view first = path.substr(2, first_end - 2);
  if (first != "." && first != "?") return path.substr(0, ShareEnd(path, 2));
  // A device or extended-length path: the element after the prefix names
  // the volume, or it is "UNC" and a share follows.
  if (first_end == path.size()) return path;
  const size_t device_end = ElementEnd(path, first_end + 1);
  if (AsciiLowered(path.substr(first_end + 1, device_end - first_end - 1)) != "unc" ||
      device_end == path.size()) {
    return path.substr(0, device_end);
  }
  return path.substr(0, ShareEnd(path, device_end + 1));
#else
  return path.substr(0, 0);
#endif
}

std::string CleanPath(std::string_view path) {
  const std::string_view volume = VolumeName(path);
  std::string out(volume);
  for (char& c : out) {
    if (IsPathSeparator(c)) c = kPathSeparator;
  }
  const std::string_view rest = path.substr(volume.size());
  // "\\server\share" and "\\.\C:" name something other than their root
  // folder, so nothing is added to them; a drive alone is the drive's
  // current folder, "C:.".
  if (rest.empty() && volume.size() > 2) return out;
  out += CleanElements(rest);
  return out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  std::string joined(a);
  joined += kPathSeparator;
  joined += b;
  return CleanPath(joined);
}

std::string ParentDir(std::string_view path) {
  if (path.empty()) return ".";
  const size_t volume = VolumeName(path).size();
  size_t end = path.size();
  while (end > volume && IsPathSeparator(path[end - 1])) --end;
  if (end == volume) return std::string(path);
  size_t cut = end;
  while (cut > volume && !IsPathSeparator(path[cut - 1])) --cut;
  if (cut == volume) return volume == 0 ? "." : std::string(path.substr(0, volume));
  size_t parent_end = cut;
  while (parent_end > volume && IsPathSeparator(path[parent_end - 1])) --parent_end;
  // Only separators before the last element: the root, with one of them.
  if (parent_end == volume) return std::string(path.substr(0, volume + 1));
  return std::string(path.substr(0, parent_end));
}

}  // namespace korvane::platform
