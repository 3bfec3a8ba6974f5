// Type 1 programs assembled here in text (hexadecimal and binary eexec) and segmented form, with
// FreeType as the judge of accented characters.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "FreeTypeOracle.h"
#include "velloria/fonts/Type1.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::fonts {
namespace {

using Bytes = std::vector<uint8_t>;

// Type 1 charstring pieces.
struct T1 {
  Bytes b;
  // Integers from -107 to 107 take one byte, v + 139, so 0 becomes 139. Everything else takes the
  // five-byte form: 255 and then the value as 32 bits, high byte first, so 500 becomes FF 00 00 01
  // F4. The cast to uint32_t keeps the shifts well defined for negative values.
  T1& N(int v) {
    if (v >= -107 && v <= 107) {
      b.push_back(static_cast<uint8_t>(v + 139));
    } else {
      b.push_back(255);
      for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    }
    return *this;
  }
  // Two-byte operators carry the escape 12 in their high byte: kSeac, 0x0C06, is written as 12, 6.
  // Lower values are written as one byte.
  T1& Op(int op) {
    if (op >= 0x0C00) b.push_back(12);
    b.push_back(static_cast<uint8_t>(op & 0xFF));
    return *this;
  }
};

// The key advances with the cipher byte, not the plain one, so a reader can follow it from the
// encrypted data alone. With r = 55665 (0xD971) the first plain byte 0x26 gives 0x26 ^ 0xD9 =
// 0xFF, and the next key is 31343. r is passed by value, so separate calls restart the sequence.
Bytes Encrypt(const Bytes& plain, uint16_t r) {
  Bytes out;
  for (uint8_t p : plain) {
    const uint8_t c = static_cast<uint8_t>(p ^ (r >> 8));
    out.push_back(c);
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

// The defaults describe a valid font with the glyphs .notdef, A, acute and Aacute; a test changes
// just the field it is about.
struct Type1Recipe {
  // Count of filler bytes ahead of a charstring before encryption. A negative value means the
  // charstrings are stored unencrypted; 0 would still encrypt them.
  int len_iv = 4;
  std::string font_type = "1";
  // Pasted as is after /Encoding, so it may be a name or PostScript code that builds an array.
  std::string encoding = "StandardEncoding";
  Bytes short_charstring;  // replaces the .notdef bytes when set
  // Resolution-switching layout: Subrs defined twice, PostScript code choosing one; the second set
  // draws a different line, so a glyph shows which set was taken.
  bool hires = false;
};

const int kHsbw = 13, kRMoveTo = 21, kRLineTo = 5, kClosePath = 9, kEndChar = 14, kSeac = 0x0C06;

// The cleartext part and the plaintext of the eexec part.
std::pair<std::string, Bytes> Build(const Type1Recipe& s) {
  std::string clear = "%!PS-AdobeFont-1.0: Test 001\n/FontName /Test def\n/FontType " + s.font_type +
                      " def\n/PaintType 0 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
                      "/FontBBox {0 0 500 700} readonly def\n/Encoding " + s.encoding + " def\n"
                      "currentfile eexec\n";
  auto charstring = [&](const Bytes& body) {
    Bytes b = body;
    if (s.len_iv >= 0) {
      Bytes withiv(static_cast<size_t>(s.len_iv), 0x11);
      withiv.insert(withiv.end(), body.begin(), body.end());
      b = Encrypt(withiv, 4330);
    }
    return b;
  };
  // Four lead bytes that eexec decryption discards. They encrypt to a first byte of 0xFF, which is
  // no hexadecimal digit, so the binary form cannot be read as the hexadecimal one.
  Bytes plain = {0x26, 0x26, 0x26, 0x26};
  auto text = [&](const std::string& t) { plain.insert(plain.end(), t.begin(), t.end()); };
  // The length is taken after the filler and encryption, because RD reads exactly that many bytes
  // after a single space. Subr 0 has 8 bytes of code, so with lenIV 4 its entry reads "dup 0 12 RD
  // ".
  auto entry = [&](const std::string& head, const Bytes& body, const std::string& tail) {
    const Bytes cs = body.empty() ? Bytes{} : charstring(body);
    text(head + " " + std::to_string(cs.size()) + " RD ");
    plain.insert(plain.end(), cs.begin(), cs.end());
    text(" " + tail + "\n");
  };
  text("dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n"
       "/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n");
  text("/BlueValues [-15 0 700 715] def\n/lenIV " + std::to_string(s.len_iv) + " def\n");
  if (s.hires) {
    // 72 units are one inch, so the length of the transformed vector is the device resolution in
    // dots per inch; above 635 hires becomes true.
    text("72 0 matrix defaultmatrix dtransform dup mul exch dup mul add sqrt 635 gt\n"
         "userdict exch /hires exch put\ndup hires {userdict /fsmkr save put} if\n");
  }
  text("/Subrs 1 array\n");
  entry("dup 0", T1().N(0).N(400).Op(kRLineTo).Op(11).b, "NP");
  if (s.hires) {
    text("noaccess put\nhires {pop pop fsmkr restore}{userdict /fsmkr save put} ifelse\n/Subrs 1 array\n");
    // Same index as the first set but a line of 100 instead of 400, which changes the outline of
    // A.
    entry("dup 0", T1().N(0).N(100).Op(kRLineTo).Op(11).b, "NP");
    text("noaccess put\nhires not {pop pop fsmkr restore} if\n");
  }
  // In the hires layout the Subrs array has already been closed by its own "noaccess put", so ND
  // is written only for the plain layout.
  text(s.hires ? "2 index /CharStrings 4 dict dup begin\n" : "ND\n2 index /CharStrings 4 dict dup begin\n");
  if (!s.short_charstring.empty()) {
    // These bytes bypass charstring(): the filler would lengthen them, and a charstring shorter
    // than lenIV could not be produced.
    text("/.notdef " + std::to_string(s.short_charstring.size()) + " RD ");
    plain.insert(plain.end(), s.short_charstring.begin(), s.short_charstring.end());
    text(" ND\n");
  } else {
    entry("/.notdef", T1().N(0).N(500).Op(kHsbw).Op(kEndChar).b, "ND");
  }
  // The pen starts at the side bearing (20, 0), draws to (320, 0), and subroutine 0 adds the
  // vertical edge to (320, 400).
  entry("/A", T1().N(20).N(600).Op(kHsbw).N(0).N(0).Op(kRMoveTo).N(300).N(0).Op(kRLineTo).N(0).Op(10)
                  .Op(kClosePath).Op(kEndChar).b, "ND");
  entry("/acute", T1().N(50).N(300).Op(kHsbw).N(0).N(500).Op(kRMoveTo).N(100).N(0).Op(kRLineTo).N(0).N(100)
                      .Op(kRLineTo).Op(kClosePath).Op(kEndChar).b, "ND");
  // 50 repeats the side bearing of acute, (120, 30) places the accent, and 65 and 194 are the
  // StandardEncoding codes of A and acute. seac ends the charstring itself, so no endchar follows.
  entry("/Aacute", T1().N(20).N(600).Op(kHsbw).N(50).N(120).N(30).N(65).N(194).Op(kSeac).b, "ND");
  text("end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
       "mark currentfile closefile\n");
  return {clear, plain};
}

std::string Hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    out += d[b[i] >> 4];
    out += d[b[i] & 15];
    if (i % 32 == 31) out += '\n';
  }
  return out;
}

// cleartomark removes the mark that the encrypted part pushes just before closefile.
std::string Trailer() { return "\n" + std::string(512, '0') + "\ncleartomark\n"; }

Bytes Pfa(const Type1Recipe& s, bool hex) {
  auto [clear, plain] = Build(s);
  const Bytes cipher = Encrypt(plain, 55665);
  Bytes out(clear.begin(), clear.end());
  if (hex) {
    const std::string h = Hex(cipher);
    out.insert(out.end(), h.begin(), h.end());
  } else {
    out.insert(out.end(), cipher.begin(), cipher.end());
  }
  const std::string t = Trailer();
  out.insert(out.end(), t.begin(), t.end());
  return out;
}

// Segmented form with the encrypted part split over two binary segments.
Bytes Pfb(const Type1Recipe& s, uint8_t second_type = 2) {
  auto [clear, plain] = Build(s);
  const Bytes cipher = Encrypt(plain, 55665);
  Bytes out;
  // A segment header is 0x80, the type and the length in four bytes, low byte first: 300 is 2C 01
  // 00 00.
  auto segment = [&](uint8_t type, const Bytes& data) {
    out.push_back(0x80);
    out.push_back(type);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(data.size() >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
  };
  segment(1, Bytes(clear.begin(), clear.end()));
  // The cipher is cut after encryption, so the key sequence runs on across the two segments and a
  // reader must join them before decrypting.
  const size_t half = cipher.size() / 2;
  segment(second_type, Bytes(cipher.begin(), cipher.begin() + static_cast<std::ptrdiff_t>(half)));
  segment(2, Bytes(cipher.begin() + static_cast<std::ptrdiff_t>(half), cipher.end()));
  const std::string t = Trailer();
  segment(1, Bytes(t.begin(), t.end()));
  // The end marker has no length field.
  out.push_back(0x80);
  out.push_back(3);
  return out;
}

std::vector<PathPoint> Outline(const Font& font, uint32_t glyph) {
  GlyphPath path;
  Matrix answer;
  font.GetGlyphOutline(path, answer, glyph, Matrix{1, 0, 0, 1, 0, 0});
  return path.points();
}

using mira::testkit::ErrorCode;

TEST(Type1Test, TextAndSegmentedFormsLoadTheSameCharstrings) {
  const Type1Recipe recipe;
  const Bytes forms[] = {Pfa(recipe, true), Pfa(recipe, false), Pfb(recipe)};
  std::vector<std::vector<PathPoint>> outlines;
  for (const Bytes& bytes : forms) {
    auto store = testing::StoreOf(bytes);
    ASSERT_EQ(DetectFontProgramKind(store), kFontProgramType1);
    parsers::Type1 font(store);
    EXPECT_TRUE(font.IsUsable());
    ASSERT_EQ(font.GetGlyphCount(), 4u);
    EXPECT_EQ(font.GetGlyphNames()[3], "Aacute");
    EXPECT_EQ(font.GetBuiltinEncoding()[65], "A");
    outlines.push_back(Outline(font, 1));
  }
  for (const auto& o : outlines) {
    ASSERT_EQ(o.size(), outlines[0].size());
    for (size_t i = 0; i < o.size(); ++i) EXPECT_EQ(std::memcmp(&o[i], &outlines[0][i], sizeof(PathPoint)), 0);
  }
}

TEST(Type1Test, OutlinesAndAccentsMatchFreeType) {
  Type1Recipe plain_iv, no_iv, hires;
  no_iv.len_iv = -1;
  hires.hires = true;
  const std::pair<const char*, Type1Recipe> recipes[] = {{"lenIV 4", plain_iv}, {"lenIV -1", no_iv}, {"hires", hires}};
  for (const auto& [label, recipe] : recipes) {
    const Bytes bytes = Pfa(recipe, true);
    testing::FreeTypeFace ft(bytes);
    ASSERT_TRUE(ft.ok());
    parsers::Type1 font(testing::StoreOf(bytes));
    EXPECT_TRUE(font.IsUsable()) << label;
    const auto names = font.GetGlyphNames();
    // Starts at 1 to leave out .notdef. Glyphs are paired by name, so the two libraries need not
    // number them alike.
    for (uint32_t g = 1; g < font.GetGlyphCount(); ++g) {
      std::vector<testing::Contour> theirs;
      ASSERT_TRUE(ft.Outline(ft.IndexOfName(names[g]), theirs));
      GlyphPath path;
      Matrix answer;
      font.GetGlyphOutline(path, answer, g, Matrix{1, 0, 0, 1, 0, 0});
      EXPECT_EQ(testing::CompareOutlines(testing::ToContours(path), theirs, 1.0f, true), "") << names[g] << " " << label;
    }
  }
}

TEST(Type1Test, FirstOfTwoSubrsArraysIsKept) {
  Type1Recipe hires;
  hires.hires = true;
  parsers::Type1 font(testing::StoreOf(Pfa(hires, false)));
  ASSERT_TRUE(font.IsUsable());
  ASSERT_EQ(font.LocalSubrCount(0), 1u);
  // The plain recipe has only the 400-unit subroutine, so equal outlines for A show that the first
  // set was kept.
  const auto theirs = Outline(parsers::Type1(testing::StoreOf(Pfa(Type1Recipe{}, false))), 1);
  const auto ours = Outline(font, 1);
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(std::memcmp(&ours[i], &theirs[i], sizeof(PathPoint)), 0);
}

TEST(Type1Test, MalformedFonts) {
  Type1Recipe short_cs;
  short_cs.short_charstring = {1, 2};  // shorter than lenIV 4
  Type1Recipe bad_code;
  // The loop fills the valid codes 0 to 255; the single entry at 300 then lies past the end of the
  // array.
  bad_code.encoding = "256 array 0 1 255 {1 index exch /.notdef put} for dup 300 /A put readonly";
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"charstring shorter than lenIV", Pfa(short_cs, true)},
      {"encoding code 300", Pfa(bad_code, true)},
      {"second segment not binary", Pfb(Type1Recipe{}, 1)},
  };
  for (const Case& c : cases) {
    // Only the constructor runs here, so the corrupt-data error has to be raised while loading.
    EXPECT_EQ(ErrorCode([&] { parsers::Type1 font(testing::StoreOf(c.bytes)); }), kVellorRuntimeCorruptDataErr)
        << c.name;
  }
  // The remaining two fonts construct without an error and report themselves unusable instead.
  Type1Recipe type3;
  type3.font_type = "3";
  EXPECT_FALSE(parsers::Type1(testing::StoreOf(Pfa(type3, true))).IsUsable());
  Type1Recipe no_end;
  // 139 is the number 0, so this charstring pushes one operand and never reaches endchar. lenIV -1
  // makes the byte count as code rather than as a charstring that is too short.
  no_end.short_charstring = {139};
  no_end.len_iv = -1;
  EXPECT_FALSE(parsers::Type1(testing::StoreOf(Pfa(no_end, true))).IsUsable());
}

}  // namespace
}  // namespace velloria::fonts
