#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include <cstring>
#include <functional>
#include <string_view>

#include "base/utf8.h"
#include "platform/command_line.h"
#include "platform/command_line_split.h"
#include "platform/secret.h"

namespace korvane::platform {
namespace {

// UTF-16 units of a UTF-8 text that came from a UTF-16 one (so it is well
// formed).
std::size_t Utf16Units(std::string_view text) {
  std::size_t units = 0;
  while (!text.empty()) {
    const DecodedRune rune = DecodeRune(text);
    units += rune.rune > 0xFFFF ? 2 : 1;
    text.remove_prefix(rune.size);
  }
  return units;
}

// Overwrites every occurrence of `text` in the NUL-terminated `line`.
template <typename Char>
void OverwriteEach(Char* line, std::basic_string_view<Char> text) {
  if (line == nullptr || text.empty()) return;
  std::basic_string_view<Char> rest(line);
  for (std::size_t at = rest.find(text); at != rest.npos; at = rest.find(text, at + text.size())) {
    for (std::size_t i = 0; i < text.size(); ++i) line[at + i] = static_cast<Char>('x');
  }
}

}  // namespace

struct CommandLine::Native {
  // Every argument's UTF-8 text, each followed by a NUL; sized once, so that
  // it never moves and leaves no copy behind.
  Secret utf8;
  // The process's command line, as GetCommandLineW returns it: the buffer
  // that other programs read from the process.
  wchar_t* line = nullptr;
  // The places in `line` of each argument's units (index 0: the program's
  // name); empty when the split by SplitCommandLine differs from the system's.
  std::vector<WordPlaces> places;
  // The runtime's own copies, in the ANSI code page.
  char** argv = nullptr;
  int argc = 0;
};

CommandLine::CommandLine(int argc, char** argv) : native_(std::make_unique<Native>()) {
  Native& native = *native_;
  native.argv = argv;
  native.argc = argc;
  native.line = GetCommandLineW();
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(native.line, &count);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) words_.emplace_back(argv[i]);
    return;
  }
  std::vector<int> sizes;
  std::size_t total = 0;
  for (int i = 1; i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    sizes.push_back(size);  // with the NUL
    total += static_cast<std::size_t>(size);
  }
  native.utf8.Resize(total);
  char* at = reinterpret_cast<char*>(native.utf8.data());
  for (int i = 1; i < count; ++i) {
    const int size = sizes[static_cast<std::size_t>(i - 1)];
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, at, size, nullptr, nullptr);
    words_.emplace_back(at, static_cast<std::size_t>(size > 0 ? size - 1 : 0));
    at += size;
  }

  const std::u16string_view line(reinterpret_cast<const char16_t*>(native.line),
                                 std::wcslen(native.line));
  std::vector<WordPlaces> places = SplitCommandLine(line);
  bool agree = places.size() == static_cast<std::size_t>(count);
  for (int i = 0; agree && i < count; ++i) {
    const WordPlaces& word = places[static_cast<std::size_t>(i)];
    agree = word.size() == std::wcslen(wide[i]);
    for (std::size_t k = 0; agree && k < word.size(); ++k) {
      agree = static_cast<wchar_t>(line[word[k]]) == wide[i][k];
    }
  }
  if (agree) native.places = std::move(places);
  // The system's split holds every argument too.
  for (int i = 0; i < count; ++i) SecureZeroMemory(wide[i], std::wcslen(wide[i]) * sizeof(wchar_t));
  LocalFree(wide);
}

CommandLine::~CommandLine() = default;

void CommandLine::Hide(std::string_view part) {
  const std::less_equal<const char*> at_most;
  std::size_t index = 0;
  while (index < words_.size() &&
         !(at_most(words_[index].data(), part.data()) &&
           at_most(part.data() + part.size(), words_[index].data() + words_[index].size()))) {
    ++index;
  }
  if (index == words_.size() || part.empty()) return;
  Native& native = *native_;
  const std::string_view word = words_[index];

  // The part's text in UTF-16 and in the ANSI code page, for the copies
  // found by their text; held as secrets and wiped.
  const int wide_size =
      MultiByteToWideChar(CP_UTF8, 0, part.data(), static_cast<int>(part.size()), nullptr, 0);
  Secret wide = Secret::Zeroed((static_cast<std::size_t>(wide_size) + 1) * sizeof(wchar_t));
  auto* wide_text = reinterpret_cast<wchar_t*>(wide.data());
  MultiByteToWideChar(CP_UTF8, 0, part.data(), static_cast<int>(part.size()), wide_text, wide_size);
  const int ansi_size =
      WideCharToMultiByte(CP_ACP, 0, wide_text, wide_size, nullptr, 0, nullptr, nullptr);
  Secret ansi = Secret::Zeroed(static_cast<std::size_t>(ansi_size) + 1);
  WideCharToMultiByte(CP_ACP, 0, wide_text, wide_size, reinterpret_cast<char*>(ansi.data()),
                      ansi_size, nullptr, nullptr);

  // Word `index` is argument index + 1 of the command line (0 is the name).
  if (native.line != nullptr && index + 1 < native.places.size()) {
    const WordPlaces& places = native.places[index + 1];
    const std::size_t first = Utf16Units(word.substr(0, part.data() - word.data()));
    const std::size_t units = static_cast<std::size_t>(wide_size);
    for (std::size_t k = first; k < first + units && k < places.size(); ++k) {
      native.line[places[k]] = L'x';
    }
  } else {
    OverwriteEach(native.line, std::wstring_view(wide_text, static_cast<std::size_t>(wide_size)));
  }
  const std::string_view ansi_text(reinterpret_cast<const char*>(ansi.data()),
                                   static_cast<std::size_t>(ansi_size));
  OverwriteEach(GetCommandLineA(), ansi_text);
  for (int i = 1; i < native.argc; ++i) OverwriteEach(native.argv[i], ansi_text);
  // The words are this object's own copy, in writable memory.
  std::memset(const_cast<char*>(part.data()), 'x', part.size());
}

}  // namespace korvane::platform
