#include "support/process_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <unordered_map>

namespace korvane::test {
namespace {

// Mappings this large are address-space reservations (a sanitizer's shadow
// memory spans terabytes), not memory the program filled; reading them would
// take hours.
constexpr uint64_t kLargestRegion = uint64_t{64} << 30;
constexpr size_t kChunk = size_t{1} << 20;
constexpr size_t kPiece = 12;

struct Mapping {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string name;
};

std::vector<Mapping> WritableMappings(pid_t pid) {
  std::vector<Mapping> mappings;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, name);
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    const size_t dash = range.find('-');
    if (dash == std::string::npos) continue;
    Mapping m;
    m.start = std::stoull(range.substr(0, dash), nullptr, 16);
    m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
    m.name = name;
    mappings.push_back(std::move(m));
  }
  return mappings;
}

// Fields 48 and 49 of /proc/PID/stat; the command name before them is in
// parentheses and may hold spaces.
bool ReadArgumentArea(pid_t pid, MemoryImage& image) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return false;
  std::istringstream fields(stat.substr(paren + 2));
  std::vector<std::string> values;
  for (std::string v; fields >> v;) values.push_back(v);
  // values[0] is field 3 (the state).
  if (values.size() < 47) return false;
  image.arg_start = std::stoull(values[45]);
  image.arg_end = std::stoull(values[46]);
  return image.arg_start != 0 && image.arg_end > image.arg_start;
}

}  // namespace

std::optional<MemoryImage> CopyWritableMemory(pid_t pid, std::string& why) {
  MemoryImage image;
  const std::string mem_path = "/proc/" + std::to_string(pid) + "/mem";
  const int fd = open(mem_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot open " + mem_path + ": " + std::strerror(errno) +
          " (korvane makes itself non-dumpable; reading its memory needs CAP_SYS_PTRACE, e.g. "
          "running the tests as root)";
    return std::nullopt;
  }
  if (!ReadArgumentArea(pid, image)) {
    close(fd);
    why = "the argument area of " + std::to_string(pid) + " is not shown in /proc/PID/stat";
    return std::nullopt;
  }
  bool read_any = false;
  for (const Mapping& m : WritableMappings(pid)) {
    if (m.end - m.start > kLargestRegion) continue;
    MemoryRegion region;
    region.start = m.start;
    region.name = m.name;
    region.bytes.resize(m.end - m.start);
    for (uint64_t at = 0; at < region.bytes.size(); at += kChunk) {
      const size_t want = std::min<uint64_t>(kChunk, region.bytes.size() - at);
      // A piece that cannot be read (a guard page, device memory) stays zero.
      const ssize_t got =
          pread(fd, region.bytes.data() + at, want, static_cast<off_t>(m.start + at));
      if (got > 0) read_any = true;
    }
    image.regions.push_back(std::move(region));
  }
  close(fd);
  if (!read_any) {
    why = "no byte of " + mem_path + " could be read";
    return std::nullopt;
  }
  return image;
}

namespace {

// The start address of every copy of `secret`, each with its region.
std::map<uint64_t, const MemoryRegion*> CopyStarts(const MemoryImage& image,
                                                   std::string_view secret) {
  std::map<uint64_t, const MemoryRegion*> starts;
  if (secret.empty()) return starts;
  const size_t width = std::min(kPiece, secret.size());
  // Every piece of the secret by its text, and a filter on the first two
  // bytes of the pieces, which most positions of memory fail at once.
  std::unordered_multimap<std::string_view, size_t> pieces;
  auto filter = std::make_unique<std::bitset<65536>>();
  const bool pair = width >= 2;
  const auto key_at = [pair](const char* p) {
    unsigned key = static_cast<unsigned char>(p[0]);
    if (pair) key |= static_cast<unsigned>(static_cast<unsigned char>(p[1])) << 8;
    return key;
  };
  for (size_t offset = 0; offset + width <= secret.size(); ++offset) {
    pieces.emplace(secret.substr(offset, width), offset);
    filter->set(key_at(secret.data() + offset));
  }

  for (const MemoryRegion& region : image.regions) {
    const std::string& bytes = region.bytes;
    if (bytes.size() < width) continue;
    for (size_t p = 0; p + width <= bytes.size(); ++p) {
      if (!filter->test(key_at(bytes.data() + p))) continue;
      const auto [first, last] = pieces.equal_range(std::string_view(bytes.data() + p, width));
      for (auto it = first; it != last; ++it) starts[region.start + p - it->second] = &region;
    }
  }
  return starts;
}

}  // namespace

SecretCopies FindCopies(const MemoryImage& image, std::string_view secret) {
  SecretCopies copies;
  for (const auto& [start, region] : CopyStarts(image, secret)) {
    ++(start >= image.arg_start && start < image.arg_end ? copies.in_arguments : copies.outside);
  }
  return copies;
}

std::string DescribeCopies(const MemoryImage& image, std::string_view secret) {
  std::ostringstream lines;
  for (const auto& [start, region] : CopyStarts(image, secret)) {
    const size_t from = start >= region->start ? start - region->start : 0;
    std::string bytes = region->bytes.substr(from, 64);
    for (char& c : bytes) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '.';
    }
    lines << "  " << (region->name.empty() ? "(anonymous)" : region->name) << " 0x" << std::hex
          << start << std::dec << ": " << bytes << "\n";
  }
  return lines.str();
}

}  // namespace korvane::test
