#pragma once

#include <cstddef>
#include <string>

namespace korvane::platform {

// UTF-8 arriving in pieces, turned into UTF-16 one byte at a time for a
// Windows console, which takes whole characters (WriteConsoleW): a character
// whose bytes are split between two writes comes out once its last byte
// arrives. Bytes that cannot be part of a well-formed character come out as
// U+FFFD, one per byte, as base/utf8.h decodes them. Never allocates, so that
// the last words of a process out of memory still get out.
class Utf8ToUtf16 {
 public:
  // The most UTF-16 units one Put can give.
  static constexpr size_t kMaxUnits = 4;

  // Takes the next byte; writes the units it completes to `out` and returns
  // how many (0 while a character is incomplete).
  size_t Put(char byte, char16_t* out);

 private:
  size_t Flush(char16_t* out);

  char pending_[4] = {};
  size_t size_ = 0;
  size_t need_ = 0;
};

// UTF-16 read from a Windows console (ReadConsoleW) in pieces, turned into
// UTF-8: a surrogate pair split between two reads is joined, and a lone
// surrogate becomes U+FFFD.
class Utf16ToUtf8 {
 public:
  // Appends the UTF-8 of the characters `unit` completes.
  void Put(char16_t unit, std::string& out);
  // Ends the text: a high surrogate still waiting becomes U+FFFD.
  void Finish(std::string& out);

 private:
  char16_t high_ = 0;
};

}  // namespace korvane::platform
