// The conversions between UTF-8 and the UTF-16 of a Windows console, checked
// against the compiler's own encoding of the same text (u"" literals).
#include "platform/console_text.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

std::u16string ToUtf16(Utf8ToUtf16& converter, std::string_view bytes) {
  std::u16string out;
  char16_t units[Utf8ToUtf16::kMaxUnits];
  for (char byte : bytes) out.append(units, converter.Put(byte, units));
  return out;
}

std::string ToUtf8(std::u16string_view units, bool finish = true) {
  Utf16ToUtf8 converter;
  std::string out;
  for (char16_t unit : units) converter.Put(unit, out);
  if (finish) converter.Finish(out);
  return out;
}

// The report texts' emoji: one, two and four bytes' characters and the
// variation selector after a warning sign.
constexpr std::string_view kReport = "\n📁 Wallets\n⚠️  Keep it secret\n🗑️  ü é\n";
constexpr std::u16string_view kReportUtf16 =
    u"\n📁 Wallets\n⚠️  Keep it secret\n🗑️  ü é\n";

TEST(ConsoleText, Utf8ToUtf16WholeAndSplitAtEveryByte) {
  Utf8ToUtf16 whole;
  EXPECT_EQ(ToUtf16(whole, kReport), kReportUtf16);
  // Two writes, cut anywhere (inside a character too): the same characters.
  for (size_t cut = 0; cut <= kReport.size(); ++cut) {
    Utf8ToUtf16 converter;
    const std::u16string first = ToUtf16(converter, kReport.substr(0, cut));
    EXPECT_EQ(first + ToUtf16(converter, kReport.substr(cut)), kReportUtf16) << cut;
  }
}

TEST(ConsoleText, Utf8ToUtf16ReplacesWhatIsNotUtf8) {
  const struct {
    std::string_view bytes;
    std::u16string_view units;
  } cases[] = {
      {"a\xff"
       "b",
       u"a\uFFFDb"},        // never a UTF-8 byte
      {"\x80", u"\uFFFD"},  // a continuation alone
      {"\xF0\x9F"
       "a",
       u"\uFFFD\uFFFDa"},                                 // a character cut short
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // an overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE2\x9A\xF0\x9F\x93\x81", u"\uFFFD\uFFFD📁"},     // cut short by a new start
  };
  for (const auto& c : cases) {
    Utf8ToUtf16 converter;
    EXPECT_EQ(ToUtf16(converter, c.bytes), c.units) << c.bytes;
  }
}

TEST(ConsoleText, Utf16ToUtf8JoinsPairsAndReplacesLoneSurrogates) {
  EXPECT_EQ(ToUtf8(kReportUtf16), kReport);
  EXPECT_EQ(ToUtf8(u"DELETE\r\n"), "DELETE\r\n");
  // A pair split between two console reads is still one character.
  Utf16ToUtf8 converter;
  std::string out;
  converter.Put(u"📁"[0], out);
  EXPECT_EQ(out, "");
  converter.Put(u"📁"[1], out);
  EXPECT_EQ(out, "📁");
  EXPECT_EQ(ToUtf8(u"\xDC01x"), "\uFFFDx");
  EXPECT_EQ(ToUtf8(u"\xD83Dx"), "\uFFFDx");
  EXPECT_EQ(ToUtf8(u"x\xD83D"), "x\uFFFD");
  EXPECT_EQ(ToUtf8(u"x\xD83D", /*finish=*/false), "x");
}

}  // namespace
}  // namespace korvane::platform
