// LZW, RunLength, ASCIIHex and ASCII85.
#include "velloria/runtime/Error.h"

#include "FilterTestUtil.h"

#include <gtest/gtest.h>

namespace velloria::data_io {
namespace {

using namespace testing;

std::string Lzw(const std::string& enc, int early) {
  DecodeParms p{{"EarlyChange", early}};
  return DecodeWith(enc, {{"LZWDecode", &p}});
}

TEST(Lzw, DecodesWhatEitherEarlyChangeEncodes) {
  std::string inputs[] = {
      "",
      "A",
      "ABABABA",                         // a code naming the entry made just before it
      std::string(100000, 'x'),          // long strings in the table
      Pseudo(200000, 1, 3),              // many width changes and clear codes
      Pseudo(50000, 2, 256),             // table fills up quickly
  };
  for (const std::string& in : inputs) {
    for (int early : {0, 1}) {
      EXPECT_EQ(Lzw(LzwEncode(in, early), early), in) << "size " << in.size() << " early " << early;
    }
  }
}

TEST(Lzw, TableFullWithoutClearKeepsTwelveBitCodes) {
  std::string in = Pseudo(60000, 7, 256);
  for (int early : {0, 1}) EXPECT_EQ(Lzw(LzwEncode(in, early, /*clear_when_full=*/false), early), in);
}

TEST(Lzw, EndsQuietlyOnMissingEndOrImpossibleCodes) {
  std::string in = Pseudo(3000, 4, 10);
  std::string enc = LzwEncode(in, 1);
  // Input ending without 257: the output ends with the last complete code.
  std::string cut = Lzw(enc.substr(0, enc.size() / 2), 1);
  EXPECT_GT(cut.size(), 0u);
  EXPECT_EQ(cut, in.substr(0, cut.size()));
  // A first code far beyond the table: no output, no error.
  EXPECT_EQ(Lzw(std::string("\x80\x7F\xFF\xFF", 4), 1), "");
  // No initial clear code is needed.
  EXPECT_EQ(Lzw(LzwEncode("hello hello hello", 1, true, false), 1), "hello hello hello");
}

TEST(RunLength, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {std::string("\x00X\x80", 3), "X"},
      {std::string("\xFFY\x80", 3), "YY"},
      {std::string("\x02""abc\xFE!\x80ignored", 12), "abc!!!"},
      {std::string("\x81Z", 2), std::string(128, 'Z')},
      {std::string("\x7F", 1) + std::string(128, 'q') + "\x80", std::string(128, 'q')},
      {std::string("\x05" "ab", 3), "ab"},  // input ends inside a literal run
      {std::string("\xF0", 1), ""},         // input ends before the repeated byte
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeWith(c.in, {{"RunLengthDecode"}}), c.out);
  // Long outputs cross output blocks at run boundaries.
  std::string in, out;
  for (int i = 0; i < 500; ++i) {
    in += std::string("\x81", 1) + static_cast<char>('a' + i % 26);
    out += std::string(128, static_cast<char>('a' + i % 26));
  }
  EXPECT_EQ(DecodeWith(in, {{"RL"}}), out);
}

TEST(AsciiHex, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"48656c6C6F>", "Hello"},
      {"4 8\t6\n5\r6\f" + std::string(1, '\0') + "c>", "Hel"},
      {"414>", "A@"},       // odd digit count: low half 0
      {"41G42", "A"},       // a byte outside the alphabet ends the data
      {"414", "A@"},        // input ends with a pending digit
      {">4142", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeWith(c.in, {{"ASCIIHexDecode"}}), c.out) << c.in;
}

TEST(Ascii85, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"87cURD]i,\"Ebo80~>", "Hello World!"},
      {"z~>", std::string(4, '\0')},
      {"zz!!~>", std::string(9, '\0')},  // "!!" is a partial group giving one byte
      {"87cUR\n D]i,\"Ebo8~>", "Hello World"},  // a partial last group of 4 digits gives 3 bytes
      {"87cURD]i,\"Ebo80", "Hello World!"},     // no end marker
      {"87cURD]i,\"Ebo80\x7F" "87cUR", "Hello World!"},  // a byte outside the alphabet ends the data
      {"/c~>", "."},
      {"/~>", ""},  // a single digit gives nothing
      {"s8W-!~>", "\xFF\xFF\xFF\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeWith(c.in, {{"ASCII85Decode"}}), c.out) << c.in;
  EXPECT_EQ(ErrorCode([] { DecodeWith("!!z~>", {{"A85"}}); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([] { DecodeWith("uuuuu~>", {{"A85"}}); }), kVellorRuntimeCorruptDataErr);
  // The tilde ends one block and the '>' starts the next.
  EXPECT_EQ(DecodeWith("87cURD]i,\"Ebo80~>", {{"A85"}}, {16, 1}), "Hello World!");
}

// Every filter gives the same bytes whatever the block sizes of its input, down to one byte, and
// gives them again after a rewind in the middle.
TEST(Filters, OutputNeverDependsOnInputCuts) {
  InsideEngine engine;
  std::string plain = Pseudo(20000, 11, 12) + std::string(3000, 'r') + Pseudo(5000, 12, 256);
  std::string hex, a85;
  for (unsigned char c : plain) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", c);
    hex += b;
  }
  hex += ">";
  for (size_t i = 0; i < plain.size(); i += 4) {
    uint32_t v = 0;
    std::string g = plain.substr(i, 4);
    size_t n = g.size();
    g.resize(4, '\0');
    for (char c : g) v = v << 8 | static_cast<uint8_t>(c);
    if (v == 0 && n == 4) {
      a85 += "z";
      continue;
    }
    char d[5];
    for (int k = 4; k >= 0; --k, v /= 85) d[k] = static_cast<char>('!' + v % 85);
    a85.append(d, n + 1);
    if (i % 64 == 0) a85 += "\n";
  }
  a85 += "~>";
  std::string rl;
  for (size_t i = 0; i < plain.size();) {
    size_t run = 1;
    while (i + run < plain.size() && run < 128 && plain[i + run] == plain[i]) ++run;
    if (run > 1) {
      rl += static_cast<char>(257 - run);
      rl += plain[i];
    } else {
      size_t n = std::min<size_t>(128, plain.size() - i);
      rl += static_cast<char>(n - 1);
      rl += plain.substr(i, n);
      run = n;
    }
    i += run;
  }
  rl += '\x80';
  DecodeParms png{{"Predictor", 12}, {"Columns", 100}};
  std::string png_plain = plain.substr(0, 28000);
  struct Case {
    const char* filter;
    const DecodeParms* params;
    std::string encoded;
    const std::string* expected;
  } cases[] = {
      {"FlateDecode", nullptr, Deflate(plain), &plain},
      {"FlateDecode", &png, Deflate(PngEncode(png_plain, 100, 1, 4)), &png_plain},
      {"LZWDecode", nullptr, LzwEncode(plain, 1), &plain},
      {"ASCIIHexDecode", nullptr, hex, &plain},
      {"ASCII85Decode", nullptr, a85, &plain},
      {"RunLengthDecode", nullptr, rl, &plain},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(DecodeWith(c.encoded, {{c.filter, c.params}}), *c.expected) << c.filter;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      DataBlockStreamRef src = ChunkedStream::Random(c.encoded, seed, seed <= 3 ? 1 : seed * 50);
      DataBlockStreamRef chain = BuildFilterChain(src, std::vector<FilterSpec>{{c.filter, c.params}});
      std::string part = Str(chain->NextBlock()->bytes());
      chain->Rewind();
      ASSERT_EQ(ReadAll(*chain), *c.expected) << c.filter << " seed " << seed;
    }
  }
}

}  // namespace
}  // namespace velloria::data_io
