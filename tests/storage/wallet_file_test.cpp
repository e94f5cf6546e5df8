#include "storage/wallet_file.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/process.h"

namespace korvane::storage {
namespace {

const Timestamp kTime{2024, 5, 17, 9, 3, 7, 250000000, 2 * 3600};

StoredWallet Simple() {
  StoredWallet w;
  w.Name = "main";
  w.Address = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  w.EncryptedKey = "S0VZ";
  w.CreatedAt = kTime;
  return w;
}

TEST(SerializeWallet, SimpleWalletHasFiveMembersAndNoFinalLineFeed) {
  auto bytes = SerializeWallet(Simple());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"name\": \"main\",\n"
            "  \"address\": \"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed\",\n"
            "  \"encrypted_key\": \"S0VZ\",\n"
            "  \"is_hd\": false,\n"
            "  \"created_at\": \"2024-05-17T09:03:07.25+02:00\"\n"
            "}");
}

TEST(SerializeWallet, MnemonicWalletHasSevenMembersInOrder) {
  StoredWallet w = Simple();
  w.Name = "<a&b>";
  w.Mnemonic = "TU5F";
  w.IsHD = true;
  w.Path = "m/44'/60'/0'/0/0";
  w.CreatedAt = Timestamp{2023, 1, 2, 3, 4, 5, 0, 0};
  auto bytes = SerializeWallet(w);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"name\": \"\\u003ca\\u0026b\\u003e\",\n"
            "  \"address\": \"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed\",\n"
            "  \"encrypted_key\": \"S0VZ\",\n"
            "  \"mnemonic\": \"TU5F\",\n"
            "  \"is_hd\": true,\n"
            "  \"path\": \"m/44'/60'/0'/0/0\",\n"
            "  \"created_at\": \"2023-01-02T03:04:05Z\"\n"
            "}");
}

TEST(SerializeWallet, RefusesYearsBeyondFourDigits) {
  StoredWallet w = Simple();
  w.CreatedAt.year = 10000;
  auto bytes = SerializeWallet(w);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message, "year outside of range [0,9999]");
}

TEST(AppendJsonString, Escapes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain / 'quote' é 日本", "\"plain / 'quote' é 日本\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"<>&", R"("\u003c\u003e\u0026")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xE2\x80\xAA", "\"\xE2\x80\xAA\""},  // U+202A is written as it is
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD is kept
      // One replacement per bad byte: lone continuation, truncated sequence,
      // overlong form, surrogate, beyond U+10FFFF, invalid lead bytes.
      {"a\x80z", R"("a\ufffdz")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xF5\xFF", R"("\ufffd\ufffd")"},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// An independent JSON reader (node's) decodes what the writer produced back
// to the original text.
TEST(SerializeWallet, IndependentReaderDecodesEveryTextBack) {
  const std::string names[] = {"simple",
                               "<tag>&amp;",
                               "quote\" back\\slash",
                               std::string("ctl\x01\x1f\b\f\n\r\t", 10),
                               "sep\xE2\x80\xA8\xE2\x80\xA9",
                               "ünïcödé 😀 日本"};
  test::TempDir dir;
  nlohmann::json expected = nlohmann::json::array();
  std::string paths;
  for (size_t i = 0; i < std::size(names); ++i) {
    StoredWallet w = Simple();
    w.Name = names[i];
    w.Path = names[i];
    auto bytes = SerializeWallet(w);
    ASSERT_TRUE(bytes.has_value());
    const std::string path = dir.path() + "/" + std::to_string(i) + ".json";
    test::WriteFile(path, *bytes);
    expected.push_back(names[i]);
  }
  const std::string script =
      "const fs=require('fs');const out=[];"
      "for(let i=0;i<" +
      std::to_string(std::size(names)) +
      ";i++){"
      "const w=JSON.parse(fs.readFileSync(process.argv[1]+'/'+i+'.json','utf8'));"
      "if(w.name!==w.path||Object.keys(w).join()!=='name,address,encrypted_key,is_hd,path,created_"
      "at')"
      "throw new Error('layout '+i);out.push(w.name);}"
      "process.stdout.write(JSON.stringify(out));";
  test::ProcessOptions options;
  if (const char* p = std::getenv("PATH")) options.env["PATH"] = p;
  auto run = test::RunProcess("/usr/bin/env", {"node", "-e", script, dir.path()}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out), expected);
}

TEST(ParseWallet, ReadsWhatTheWriterWrote) {
  StoredWallet w = Simple();
  w.Name = "n\xC3\xA9<&>\"\\\x01\xE2\x80\xA8";
  w.Mnemonic = "TU5F";
  w.IsHD = true;
  w.Path = "m/44'/60'/0'/0/0";
  w.CreatedAt = Timestamp{1999, 12, 31, 23, 59, 59, 1, -(3 * 3600 + 30 * 60)};
  auto bytes = SerializeWallet(w);
  ASSERT_TRUE(bytes.has_value());
  auto back = ParseWallet(*bytes);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, w);
}

// One text each, with the whole record it must give.
TEST(ParseWallet, ReadsEachText) {
  struct Case {
    const char* what;
    std::string text;
    StoredWallet want;  // Name, Address, EncryptedKey, Mnemonic, IsHD, Path, CreatedAt
  };
  const Case cases[] = {
      {"keys match without regard to case; unknown ones are ignored",
       R"({"NAME":"a","Address":"0xab","ENCRYPTED_KEY":"k","Mnemonic":"m",
      "IS_HD":true,"pAtH":"p","Created_At":"2020-02-29T10:00:00-07:00",
      "extra":{"deep":[1,2.5e-3,true,null,{"x":"y"}],"name":"not this"},"nom":-0})",
       {"a", "0xab", "k", "m", true, "p", Timestamp{2020, 2, 29, 10, 0, 0, 0, -7 * 3600}}},
      // U+017F (long s) folds to "s" and U+212A (Kelvin sign) to "k"; escapes
      // in keys are decoded before matching.
      {"keys fold like Unicode simple case folding",
       "{\"addre\xC5\xBF\xC5\xBF\":\"x\",\"encrypted_\xE2\x84\xAA"
       "ey\":\"y\","
       "\"\\u006eame\":\"z\",\"n\xC3\xA1me\":\"not\"}",
       {"z", "x", "y", "", false, "", {}}},
      {"the last matching key wins and null keeps the earlier value",
       R"({"name":"first","NAME":"second","is_hd":true,"Is_Hd":false,"path":"p","path":null})",
       {"second", "", "", "", false, "p", {}}},
      {"empty object", "{}", {}},
      {"white space around", " \t\r\n{ } \n", {}},
      {"null", "null", {}},
      {"every member null",
       R"({"name":null,"address":null,"encrypted_key":null,"mnemonic":null,"is_hd":null,"path":null,"created_at":null})",
       {}},
      // Unpaired surrogates become U+FFFD; the escape after a lone high one
      // stays.
      {"escapes decoded and bad text repaired",
       "{\"name\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u65E5\\ud83d\\ude00\","
       "\"path\":\"\\ud800x\\udc00\\ud800\\u0041\","
       "\"address\":\"a\x80\xE2\x82z\xC3\xA9\"}",
       {"\"\\/\b\f\n\r\t\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80",
        "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\xC3\xA9",
        "",
        "",
        false,
        "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"
        "A",
        {}}},
      {"deep but bounded nesting is skipped",
       "{\"x\":" + std::string(5000, '[') + std::string(5000, ']') + ",\"name\":\"ok\"}",
       {"ok", "", "", "", false, "", {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto w = ParseWallet(c.text);
    EXPECT_TRUE(w.has_value()) << w.error().message;
    if (w.has_value()) {
      EXPECT_EQ(*w, c.want);
    }
  }
}

// Plain text runs are scanned several bytes at a time: every byte that ends
// a run must be seen at every position, and its neighbours must not be
// taken for it.
TEST(ParseWallet, StringTextEndsAtEveryPosition) {
  struct Kind {
    std::string raw;      // as written inside the literal
    std::string decoded;  // empty with `fails`
    bool fails = false;
  };
  const Kind kinds[] = {
      {"", ""},  // the closing quote
      {"\\\"", "\""},
      {"\\\\", "\\"},
      {"\\n", "\n"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x93\x81", "\xF0\x9F\x93\x81"},
      {"\x80", "\xEF\xBF\xBD"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\x01", "", true},
      {"\x1F", "", true},
      // Neighbours of the bytes that end a run are plain.
      {" !#[]~\x7F", " !#[]~\x7F"},
  };
  for (size_t at = 0; at < 20; ++at) {
    for (const Kind& k : kinds) {
      const std::string before(at, 'p');
      const std::string text = "{\"name\":\"" + before + k.raw + "tail\"}";
      auto w = ParseWallet(text);
      if (k.fails) {
        EXPECT_FALSE(w.has_value()) << at << " " << k.raw;
        continue;
      }
      ASSERT_TRUE(w.has_value()) << at << " " << k.raw << ": " << w.error().message;
      EXPECT_EQ(w->Name, before + k.decoded + "tail") << at << " " << k.raw;
    }
  }
}

// Reading only the public fields decides like the full reader (the sealed
// texts are still checked) and leaves the sealed fields empty.
TEST(ParseWalletPublicFields, SameOutcomeWithoutSealedTexts) {
  const std::string full =
      R"({"name":"a","address":"0xab","encrypted_key":"k\u00e9","mnemonic":"m","is_hd":true,)"
      R"("path":"p","created_at":"2020-02-29T10:00:00-07:00"})";
  auto w = ParseWalletPublicFields(full);
  ASSERT_TRUE(w.has_value()) << w.error().message;
  StoredWallet want;
  want.Name = "a";
  want.Address = "0xab";
  want.IsHD = true;
  want.Path = "p";
  want.CreatedAt = Timestamp{2020, 2, 29, 10, 0, 0, 0, -7 * 3600};
  EXPECT_EQ(*w, want);

  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"encrypted_key":"bad \x escape"})", "invalid character 'x' in string escape code"},
      {R"({"mnemonic":"cut)", "unexpected end of JSON input"},
      {"{\"encrypted_key\":\"tab\there\"}", "invalid character '\\t' in string literal"},
      {R"({"encrypted_key":7})", "cannot read number into \"encrypted_key\" (want a string)"},
      {R"({"Mnemonic":[]})", "cannot read array into \"mnemonic\" (want a string)"},
      {R"({"encrypted_key":"k"} x)", "invalid character 'x' after top-level value"},
  };
  for (const auto& c : cases) {
    for (auto parse : {ParseWallet, ParseWalletPublicFields}) {
      auto r = parse(c.text);
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().message, c.message) << c.text;
    }
  }
}

// Each text is refused; where a message is given, in exactly those words.
TEST(ParseWallet, RefusesBadInput) {
  const std::string deep = "{\"x\":" + std::string(20000, '[') + std::string(20000, ']') + "}";
  struct Case {
    std::string text;
    std::string message = {};  // empty: any
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"   "},
      {"\xEF\xBB\xBF{}"},  // byte-order mark
      {"{"},
      {"{\"name\":\"a\""},
      {"{\"name\":\"a\",}"},
      {"{\"name\" \"a\"}"},
      {"{name:\"a\"}"},
      {"{'name':'a'}"},
      {"{\"name\":\"a\"} x", "invalid character 'x' after top-level value"},
      {"{}{}"},
      {"{} null"},
      {"[]"},
      {"\"text\""},
      {"42"},
      {"true"},
      {"{\"name\":\"unterminated}"},
      {"{\"name\":\"tab\there\"}"},
      {"{\"name\":\"bad \\x escape\"}"},
      {"{\"name\":\"bad \\u12G4\"}"},
      {"{\"name\":\"cut \\u12"},
      {"{\"name\":1}"},
      {"{\"name\":7}", "cannot read number into \"name\" (want a string)"},
      {"{\"name\":true}"},
      {"{\"address\":[\"0x\"]}"},
      {"{\"encrypted_key\":{}}"},
      {"{\"is_hd\":\"true\"}"},
      {"{\"is_hd\":1}"},
      {"{\"is_hd\":tru}"},
      {"{\"is_hd\":nul}"},
      {"{\"created_at\":1700000000}"},
      {"{\"created_at\":\"yesterday\"}"},
      {"{\"created_at\":\"2024-02-30T00:00:00Z\"}"},
      {"{\"created_at\":\"\"}"},
      {"{\"created_at\":\"2024-13-01T00:00:00Z\"}",
       "\"created_at\": invalid RFC 3339 date-time \"2024-13-01T00:00:00Z\""},
      {"{\"created_at\":\"2024-01-01\\u005400:00:00Z\"}"},
      {"{\"x\":01}"},
      {"{\"x\":1.}"},
      {"{\"x\":-}"},
      {"{\"x\":1e}"},
      {"{\"x\":+1}"},
      {"{\"x\":[1,]}"},
      {"{\"x\":[1 2]}"},
      {"{\"x\":{\"a\"}}"},
      {"{\"x\":NaN}"},
      {deep},
  };
  for (const Case& c : cases) {
    auto w = ParseWallet(c.text);
    EXPECT_FALSE(w.has_value()) << c.text.substr(0, 60);
    if (!w.has_value() && !c.message.empty()) {
      EXPECT_EQ(w.error().message, c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace korvane::storage
