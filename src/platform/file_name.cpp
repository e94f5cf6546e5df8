#include "platform/file_name.h"

#include <array>

#include "base/ascii.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace korvane::platform {
namespace {

// The device names Windows finds in a file name's part before its first
// dot, with trailing spaces ignored. COM and LPT take a digit 1-9 or the
// Latin-1 superscripts one to three, which Windows reads as digits too.
bool IsReservedDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string lower = AsciiLowered(base);
  for (const std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (lower == device) return true;
  }
  const std::string_view prefix = std::string_view(lower).substr(0, 3);
  if (prefix != "com" && prefix != "lpt") return false;
  const std::string_view number = std::string_view(lower).substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  constexpr std::array<std::string_view, 3> kSuperscripts = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  for (const std::string_view digit : kSuperscripts) {
    if (number == digit) return true;
  }
  return false;
}

bool IsForbiddenInFileName(char32_t rune) {
  if (rune < 0x20) return true;
  return std::u32string_view(U"<>:\"/\\|?*").find(rune) != std::u32string_view::npos;
}

}  // namespace

std::string WindowsFileNameFault(std::string_view name) {
  if (IsReservedDeviceName(name)) return "reserved device name on Windows";
  size_t units = 0;
  for (std::string_view rest = name; !rest.empty();) {
    const DecodedRune decoded = DecodeRune(rest);
    // A byte that is not UTF-8 reaches the system as one U+FFFD.
    if (!decoded.Invalid() && IsForbiddenInFileName(decoded.rune)) {
      return "character " + QuoteRune(decoded.rune) + " not allowed in a file name on Windows";
    }
    units += decoded.rune > 0xFFFF ? 2 : 1;
    rest.remove_prefix(decoded.size);
  }
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    return "trailing dot or space, which Windows drops from a file name";
  }
  if (units > kMaxWindowsFileName) {
    return "file name longer than " + std::to_string(kMaxWindowsFileName) +
           " UTF-16 code units on Windows";
  }
  return {};
}

Result<void> CheckFileName(std::string_view name) {
#ifdef _WIN32
  if (std::string fault = WindowsFileNameFault(name); !fault.empty()) {
    return Fail(std::string(name) + ": " + fault);
  }
#else
  (void)name;
#endif
  return {};
}

}  // namespace korvane::platform
