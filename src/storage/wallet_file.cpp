#include "storage/wallet_file.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "base/json_scan.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace korvane::storage {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
// Nesting deeper than this in an ignored member is refused rather than walked.
constexpr int kMaxDepth = 10000;

// Length of the well-formed UTF-8 sequence starting at s[i] (lead byte >= 0x80),
// or 0 when the byte there does not begin one.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const DecodedRune d = DecodeRune(s.substr(i));
  return d.Invalid() ? 0 : d.size;
}

// The end of the run of bytes from s[i] on that a string literal holds as
// they are: printable ASCII except '"' and '\\'. Eight bytes are tested at a
// time; in each word a byte's high bit is set if it ends the run. (A borrow
// can mark a byte after the first one that ends the run, never one before.)
size_t PlainRunEnd(std::string_view s, size_t i) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  // High bit of every byte of `v` that is below `n` (n <= 0x80).
  const auto below = [](uint64_t v, uint8_t n) { return (v - kOnes * n) & ~v & kHigh; };
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    const uint64_t ends = below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1) |
                          below(word, 0x20) | (word & kHigh);
    if (ends != 0) return i + static_cast<size_t>(std::countr_zero(ends)) / 8;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
  }
  return i;
}

enum class Field { kNone, kName, kAddress, kEncryptedKey, kMnemonic, kIsHD, kPath, kCreatedAt };

std::string_view FieldKey(Field f) {
  switch (f) {
    case Field::kName:
      return "name";
    case Field::kAddress:
      return "address";
    case Field::kEncryptedKey:
      return "encrypted_key";
    case Field::kMnemonic:
      return "mnemonic";
    case Field::kIsHD:
      return "is_hd";
    case Field::kPath:
      return "path";
    case Field::kCreatedAt:
      return "created_at";
    case Field::kNone:
      break;
  }
  return "";
}

// The member a decoded key names (see MemberNameMatches).
Field MatchKey(std::string_view key) {
  for (Field f : {Field::kName, Field::kAddress, Field::kEncryptedKey, Field::kMnemonic,
                  Field::kIsHD, Field::kPath, Field::kCreatedAt}) {
    if (MemberNameMatches(key, FieldKey(f))) return f;
  }
  return Field::kNone;
}

int Hex4(std::string_view s) {
  int v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return -1;
    v = v * 16 + d;
  }
  return v;
}

// A single-pass reader of the wallet object. It walks the bytes once, decodes
// only the strings of known members and validates everything it skips.
class Reader {
 public:
  Reader(std::string_view text, bool keep_sealed) : s_(text), keep_sealed_(keep_sealed) {}

  Result<StoredWallet> Read() {
    StoredWallet w;
    SkipSpace();
    if (AtEnd()) return Fail("unexpected end of JSON input");
    if (s_[i_] == '{') {
      if (auto r = ReadObject(w); !r) return std::unexpected(r.error());
    } else if (s_.substr(i_, 4) == "null") {
      // A top-level null decodes into nothing, leaving every member empty.
      i_ += 4;
    } else {
      const char c = s_[i_];
      if (auto r = SkipValue(); !r) return std::unexpected(r.error());
      return Fail(std::string("cannot read ") + KindOf(c) + " as a wallet object");
    }
    SkipSpace();
    if (!AtEnd()) return Fail(BadChar("after top-level value"));
    return w;
  }

 private:
  bool AtEnd() const { return i_ >= s_.size(); }

  void SkipSpace() {
    while (i_ < s_.size()) {
      if (!IsJsonSpace(s_[i_])) break;
      ++i_;
    }
  }

  std::string BadChar(std::string_view context) const {
    if (AtEnd()) return "unexpected end of JSON input";
    return "invalid character " + QuoteRune(static_cast<unsigned char>(s_[i_])) + " " +
           std::string(context);
  }

  static const char* KindOf(char c) {
    switch (c) {
      case '"':
        return "string";
      case '[':
        return "array";
      case '{':
        return "object";
      case 't':
      case 'f':
        return "bool";
      default:
        return "number";
    }
  }

  Result<void> ReadObject(StoredWallet& w) {
    ++i_;  // '{'
    SkipSpace();
    if (!AtEnd() && s_[i_] == '}') {
      ++i_;
      return {};
    }
    std::string key;
    for (;;) {
      SkipSpace();
      if (AtEnd() || s_[i_] != '"')
        return Fail(BadChar("looking for beginning of object key string"));
      key.clear();
      if (auto r = ReadString(&key); !r) return r;
      SkipSpace();
      if (AtEnd() || s_[i_] != ':') return Fail(BadChar("after object key"));
      ++i_;
      SkipSpace();
      if (auto r = ReadMember(MatchKey(key), w); !r) return r;
      SkipSpace();
      if (AtEnd()) return Fail("unexpected end of JSON input");
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        return {};
      }
      return Fail(BadChar("after object key:value pair"));
    }
  }

  Result<void> TypeError(Field f, char c, const char* want) {
    const std::string got = KindOf(c);
    if (auto r = SkipValue(); !r) return r;
    return Fail("cannot read " + got + " into \"" + std::string(FieldKey(f)) + "\" (" + want + ")");
  }

  Result<void> ReadMember(Field f, StoredWallet& w) {
    if (f == Field::kNone) return SkipValue();
    if (AtEnd()) return Fail("unexpected end of JSON input");
    if (s_.substr(i_, 4) == "null") {
      // A null leaves the member as it is, like an absent key.
      i_ += 4;
      return {};
    }
    const char c = s_[i_];
    if (f == Field::kIsHD) {
      if (s_.substr(i_, 4) == "true") {
        i_ += 4;
        w.IsHD = true;
        return {};
      }
      if (s_.substr(i_, 5) == "false") {
        i_ += 5;
        w.IsHD = false;
        return {};
      }
      return TypeError(f, c, "want true or false");
    }
    if (c != '"') return TypeError(f, c, "want a string");
    if (f == Field::kCreatedAt) {
      // The time is read from the raw text between the quotes: no escape
      // sequence can be part of a valid date-time.
      const size_t start = i_ + 1;
      if (auto r = ReadString(nullptr); !r) return r;
      auto t = ParseRFC3339(s_.substr(start, i_ - 1 - start));
      if (!t) return Wrap("\"created_at\"", t.error());
      w.CreatedAt = *t;
      return {};
    }
    if (!keep_sealed_ && (f == Field::kEncryptedKey || f == Field::kMnemonic)) {
      return ReadString(nullptr);
    }
    std::string* out = nullptr;
    switch (f) {
      case Field::kName:
        out = &w.Name;
        break;
      case Field::kAddress:
        out = &w.Address;
        break;
      case Field::kEncryptedKey:
        out = &w.EncryptedKey;
        break;
      case Field::kMnemonic:
        out = &w.Mnemonic;
        break;
      case Field::kPath:
        out = &w.Path;
        break;
      default:
        break;
    }
    out->clear();
    return ReadString(out);
  }

  // Reads the string literal at s_[i_] == '"', appending its decoded text to
  // `out` when given. Bytes outside well-formed UTF-8 and unpaired surrogate
  // escapes become U+FFFD.
  Result<void> ReadString(std::string* out) {
    ++i_;
    for (;;) {
      const size_t run = i_;
      i_ = PlainRunEnd(s_, i_);
      if (out) out->append(s_.data() + run, i_ - run);
      if (AtEnd()) return Fail("unexpected end of JSON input");
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c < 0x20) return Fail(BadChar("in string literal"));
      if (c >= 0x80) {
        const size_t n = Utf8SequenceLength(s_, i_);
        if (out) {
          if (n == 0)
            out->append(kReplacement);
          else
            out->append(s_.data() + i_, n);
        }
        i_ += n == 0 ? 1 : n;
        continue;
      }
      // A backslash escape.
      ++i_;
      if (AtEnd()) return Fail("unexpected end of JSON input");
      const char e = s_[i_];
      char plain = 0;
      switch (e) {
        case '"':
          plain = '"';
          break;
        case '\\':
          plain = '\\';
          break;
        case '/':
          plain = '/';
          break;
        case 'b':
          plain = '\b';
          break;
        case 'f':
          plain = '\f';
          break;
        case 'n':
          plain = '\n';
          break;
        case 'r':
          plain = '\r';
          break;
        case 't':
          plain = '\t';
          break;
        case 'u':
          break;
        default:
          return Fail(BadChar("in string escape code"));
      }
      if (plain != 0) {
        if (out) *out += plain;
        ++i_;
        continue;
      }
      ++i_;
      for (size_t k = 0; k < 4; ++k) {
        if (i_ + k >= s_.size()) return Fail("unexpected end of JSON input");
        if (Hex4(s_.substr(i_ + k, 1)) < 0) {
          i_ += k;
          return Fail(BadChar("in \\u hexadecimal character escape"));
        }
      }
      uint32_t cp = static_cast<uint32_t>(Hex4(s_.substr(i_, 4)));
      i_ += 4;
      if (cp >= 0xD800 && cp <= 0xDFFF) {
        int low = -1;
        if (cp <= 0xDBFF && s_.substr(i_, 2) == "\\u" && i_ + 6 <= s_.size()) {
          low = Hex4(s_.substr(i_ + 2, 4));
        }
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
          i_ += 6;
        } else {
          cp = 0xFFFD;
        }
      }
      if (out) AppendUtf8(*out, cp);
    }
  }

  Result<void> SkipNumber() {
    if (s_[i_] == '-') ++i_;
    const auto digit = [&] { return !AtEnd() && s_[i_] >= '0' && s_[i_] <= '9'; };
    if (!digit()) return Fail(BadChar("in numeric literal"));
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (digit()) ++i_;
    }
    if (!AtEnd() && s_[i_] == '.') {
      ++i_;
      if (!digit()) return Fail(BadChar("after decimal point in numeric literal"));
      while (digit()) ++i_;
    }
    if (!AtEnd() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (!AtEnd() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digit()) return Fail(BadChar("in exponent of numeric literal"));
      while (digit()) ++i_;
    }
    return {};
  }

  Result<void> SkipLiteral(std::string_view word) {
    for (char c : word) {
      if (AtEnd()) return Fail("unexpected end of JSON input");
      if (s_[i_] != c) return Fail(BadChar("in literal " + std::string(word)));
      ++i_;
    }
    return {};
  }

  // Validates and steps over one value of any kind without recursion; only the
  // kinds of the open containers are kept.
  Result<void> SkipValue() {
    std::string open;  // '{' or '[' per nesting level
    for (;;) {
      // At the start of a value.
      SkipSpace();
      if (AtEnd()) return Fail("unexpected end of JSON input");
      const char c = s_[i_];
      if (c == '{' || c == '[') {
        if (open.size() + 1 >= static_cast<size_t>(kMaxDepth)) return Fail("exceeded max depth");
        open += c;
        ++i_;
        SkipSpace();
        if (!AtEnd() && s_[i_] == (c == '{' ? '}' : ']')) {
          ++i_;
          open.pop_back();
        } else if (c == '{') {
          if (auto r = SkipKey(); !r) return r;
          continue;
        } else {
          continue;
        }
      } else if (c == '"') {
        if (auto r = ReadString(nullptr); !r) return r;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (auto r = SkipNumber(); !r) return r;
      } else if (c == 't') {
        if (auto r = SkipLiteral("true"); !r) return r;
      } else if (c == 'f') {
        if (auto r = SkipLiteral("false"); !r) return r;
      } else if (c == 'n') {
        if (auto r = SkipLiteral("null"); !r) return r;
      } else {
        return Fail(BadChar("looking for beginning of value"));
      }
      // After a complete value: close containers or move to the next element.
      for (;;) {
        if (open.empty()) return {};
        SkipSpace();
        if (AtEnd()) return Fail("unexpected end of JSON input");
        const char d = s_[i_];
        const bool in_object = open.back() == '{';
        if (d == ',') {
          ++i_;
          if (in_object) {
            SkipSpace();
            if (auto r = SkipKey(); !r) return r;
          }
          break;
        }
        if (d == (in_object ? '}' : ']')) {
          ++i_;
          open.pop_back();
          continue;
        }
        return Fail(BadChar(in_object ? "after object key:value pair" : "after array element"));
      }
    }
  }

  // Steps over `"key" :` inside a skipped object.
  Result<void> SkipKey() {
    if (AtEnd() || s_[i_] != '"')
      return Fail(BadChar("looking for beginning of object key string"));
    if (auto r = ReadString(nullptr); !r) return r;
    SkipSpace();
    if (AtEnd() || s_[i_] != ':') return Fail(BadChar("after object key"));
    ++i_;
    return {};
  }

  std::string_view s_;
  bool keep_sealed_;
  size_t i_ = 0;
};

void AppendMember(std::string& out, std::string_view key, std::string_view value, bool last) {
  out += "  \"";
  out += key;
  out += "\": ";
  AppendJsonString(out, value);
  out += last ? "\n" : ",\n";
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t n = Utf8SequenceLength(text, i);
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else if (n == 3 && text[i] == '\xE2' && text[i + 1] == '\x80' &&
                 (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
        out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out.append(text.data() + i, n);
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out += kHexDigits[c >> 4];
          out += kHexDigits[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

Result<std::string> SerializeWallet(const StoredWallet& w) {
  auto created = FormatRFC3339(w.CreatedAt);
  if (!created) return std::unexpected(created.error());
  std::string out;
  out.reserve(512 + w.Mnemonic.size() + w.Name.size());
  out += "{\n";
  AppendMember(out, "name", w.Name, false);
  AppendMember(out, "address", w.Address, false);
  AppendMember(out, "encrypted_key", w.EncryptedKey, false);
  if (!w.Mnemonic.empty()) AppendMember(out, "mnemonic", w.Mnemonic, false);
  out += w.IsHD ? "  \"is_hd\": true,\n" : "  \"is_hd\": false,\n";
  if (!w.Path.empty()) AppendMember(out, "path", w.Path, false);
  AppendMember(out, "created_at", *created, true);
  out += '}';
  return out;
}

Result<StoredWallet> ParseWallet(std::string_view bytes) { return Reader(bytes, true).Read(); }

Result<StoredWallet> ParseWalletPublicFields(std::string_view bytes) {
  return Reader(bytes, false).Read();
}

}  // namespace korvane::storage
