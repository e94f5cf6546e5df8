#include "cli/parse.h"

#include "base/ascii.h"
#include "base/quote.h"

namespace korvane::cli {
namespace {

std::string SyntaxError(std::string_view function, std::string_view text) {
  return "strconv." + std::string(function) + ": parsing " + Quote(text) + ": invalid syntax";
}

// Underscores must sit between digits, or between a base prefix and a digit.
bool UnderscoresOk(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  std::size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (AsciiLower(s[1]) == 'b' || AsciiLower(s[1]) == 'o' || AsciiLower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = AsciiLower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

std::string OptionLabel(const Option& option) {
  if (option.short_name != 0) {
    return std::string("-") + option.short_name + ", --" + option.long_name;
  }
  return "--" + option.long_name;
}

Result<void> SetValue(Option& option, std::string_view value) {
  switch (option.kind) {
    case OptionKind::kText:
      *option.text = std::string(value);
      break;
    case OptionKind::kSecret:
      *option.secret = platform::Secret(value);
      option.secret_sources.push_back(option.secret_part ? option.secret_part(value) : value);
      break;
    case OptionKind::kFlag: {
      auto parsed = ParseBoolText(value);
      if (!parsed) {
        return Fail("invalid argument " + Quote(value) + " for " + Quote(OptionLabel(option)) +
                    " flag: " + parsed.error().message);
      }
      *option.flag = *parsed;
      break;
    }
    case OptionKind::kUint: {
      auto parsed = ParseUintText(value);
      if (!parsed) {
        return Fail("invalid argument " + Quote(value) + " for " + Quote(OptionLabel(option)) +
                    " flag: " + parsed.error().message);
      }
      *option.uint = *parsed;
      break;
    }
  }
  option.given = true;
  return {};
}

}  // namespace

Result<bool> ParseBoolText(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    return false;
  }
  return Fail(SyntaxError("ParseBool", text));
}

Result<uint64_t> ParseUintText(std::string_view text) {
  if (text.empty()) return Fail(SyntaxError("ParseUint", text));
  std::string_view digits = text;
  unsigned base = 10;
  if (digits[0] == '0') {
    if (digits.size() >= 3 && AsciiLower(digits[1]) == 'b') {
      base = 2;
      digits.remove_prefix(2);
    } else if (digits.size() >= 3 && AsciiLower(digits[1]) == 'o') {
      base = 8;
      digits.remove_prefix(2);
    } else if (digits.size() >= 3 && AsciiLower(digits[1]) == 'x') {
      base = 16;
      digits.remove_prefix(2);
    } else {
      base = 8;
      digits.remove_prefix(1);
    }
  }
  constexpr uint64_t kMax = UINT64_MAX;
  const uint64_t cutoff = kMax / base + 1;  // smallest n for which n * base overflows
  bool underscores = false;
  uint64_t n = 0;
  for (const char c : digits) {
    unsigned d = 0;
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z') {
      d = static_cast<unsigned>(AsciiLower(c) - 'a' + 10);
    } else {
      return Fail(SyntaxError("ParseUint", text));
    }
    if (d >= base) return Fail(SyntaxError("ParseUint", text));
    if (n >= cutoff) {
      return Fail("strconv.ParseUint: parsing " + Quote(text) + ": value out of range");
    }
    n *= base;
    const uint64_t next = n + d;
    if (next < n) return Fail("strconv.ParseUint: parsing " + Quote(text) + ": value out of range");
    n = next;
  }
  if (underscores && !UnderscoresOk(text)) return Fail(SyntaxError("ParseUint", text));
  return n;
}

Result<std::vector<std::string>> ParseOptions(Command& command,
                                              std::span<const std::string_view> args) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (word.size() < 2 || word[0] != '-') {
      positional.emplace_back(word);
      continue;
    }
    if (word == "--") {
      for (const std::string_view rest : args.subspan(i + 1)) positional.emplace_back(rest);
      break;
    }
    if (word[1] == '-') {
      std::string_view name = word.substr(2);
      if (name[0] == '-' || name[0] == '=') return Fail("bad flag syntax: " + std::string(word));
      const std::size_t eq = name.find('=');
      const bool joined = eq != std::string_view::npos;
      std::string_view value;
      if (joined) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      Option* option = command.FindLong(name);
      if (option == nullptr) return Fail("unknown flag: --" + std::string(name));
      if (joined) {
        if (auto set = SetValue(*option, value); !set) return std::unexpected(set.error());
      } else if (option->kind == OptionKind::kFlag) {
        if (auto set = SetValue(*option, "true"); !set) return std::unexpected(set.error());
      } else if (i + 1 < args.size()) {
        if (auto set = SetValue(*option, args[++i]); !set) return std::unexpected(set.error());
      } else {
        return Fail("flag needs an argument: " + std::string(word));
      }
      continue;
    }
    // One or more one-letter options: flags may be grouped ("-fh"); an option
    // that takes a value takes the rest of the word, or the next word.
    const std::string_view letters = word.substr(1);
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const char letter = letters[k];
      Option* option = command.FindShort(letter);
      if (option == nullptr) {
        return Fail("unknown shorthand flag: " + QuoteRune(static_cast<unsigned char>(letter)) +
                    " in -" + std::string(letters));
      }
      const std::string_view rest = letters.substr(k + 1);
      if (!rest.empty() && rest[0] == '=') {
        if (auto set = SetValue(*option, rest.substr(1)); !set) return std::unexpected(set.error());
        break;
      }
      if (option->kind == OptionKind::kFlag) {
        if (auto set = SetValue(*option, "true"); !set) return std::unexpected(set.error());
        continue;
      }
      if (!rest.empty()) {
        if (auto set = SetValue(*option, rest); !set) return std::unexpected(set.error());
        break;
      }
      if (i + 1 < args.size()) {
        if (auto set = SetValue(*option, args[++i]); !set) return std::unexpected(set.error());
        break;
      }
      return Fail("flag needs an argument: " + QuoteRune(static_cast<unsigned char>(letter)) +
                  " in -" + std::string(letters));
    }
  }
  return positional;
}

}  // namespace korvane::cli
