#include "platform/path.h"

namespace korvane::platform {

std::string CleanPath(std::string_view path) {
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

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  std::string joined(a);
  joined += kPathSeparator;
  joined += b;
  return CleanPath(joined);
}

}  // namespace korvane::platform
