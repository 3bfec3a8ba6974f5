// Text of generated appearances: UTF-8 decoding, script runs and their encodings (PDFDocEncoding
// or a Unicode CMap, checked code by code against the built-in CMaps), the bytes of each run, the
// line writer, and the font dictionaries entered in the form's resources.
#include "OpenedDocument.h"
#include "vellodoc/AppearanceFonts.h"
#include "vellodoc/AppearanceTextLines.h"
#include "vellodoc/AppearanceWriter.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/cmap/PredefinedCMaps.h"
#include "velloria/pdf/text/SystemCIDFont.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "zq/FileOperations.h"
#include "zq/String.h"

#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
namespace fs = std::filesystem;

// Follows text on its way into a generated appearance. UTF-8 is decoded and split into runs of one
// encoding, each run becomes bytes in its font, and the line writer emits those bytes with the
// font changes and moves between them. The set of font names the writer collects has the form that
// addAppearanceFontResources takes to fill a form's /Resources, with fonts that
// getDocumentAppearanceFont keeps in the document's /AcroForm /DR. Tests that touch the engine
// hold an EngineLock for as long as they use it. Hex and Runs turn results into short strings, so
// that a failed comparison is readable.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned because a signed char from 0x80 up would give a negative index
  // into the digits.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Runs as "encoding:count" joined by spaces.
std::string Runs(std::string_view text) {
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  std::vector<EncodedTextRun> runs;
  appendEncodedText(text, runs);
  std::string out;
  for (const EncodedTextRun& r : runs) {
    if (!out.empty()) out += " ";
    // Counts decoded characters, not bytes: the two ideographs of the second mixed case are six
    // bytes of UTF-8 but count as 2.
    out += r.encoding + ":" + std::to_string(r.codes.size());
  }
  return out;
}

TEST(AppearanceFontsTest, TextSplitsIntoRunsEachWrittenInOneEncoding) {
  // A space joins the Latin text on either side: "Hello " gives 6 before the ideographs, and "
  // Korea" gives 6 after the Hangul. A combining mark counts as a code of its own, so "café cafe"
  // plus an acute accent is 10. The simplified Chinese text must stay one run of 6, although
  // Japanese also has some of its characters. A malformed byte becomes an unknown run of 1 and the
  // text after it is still read.
  struct Case {
    const char* text;
    const char* runs;
  } cases[] = {
      {"", ""},
      {"Hello", "PDFDocEncoding:5"},
      {"Hello \u4e16\u754c", "PDFDocEncoding:6 UniJIS-UTF16-H:2"},
      {"ab\u4e16\u754cab", "PDFDocEncoding:2 UniJIS-UTF16-H:2 PDFDocEncoding:2"},
      // Punctuation, no-break spaces, soft hyphens and combining marks join their neighbours.
      {"\u65e5\u672c\u8a9e\u3002", "UniJIS-UTF16-H:4"},
      {"\u30b3\u30fc\u30d2\u30fc\u3092\u3069\u3046\u305e", "UniJIS-UTF16-H:8"},
      {"\u300c\u3053\u3093\u306b\u3061\u306f\u300d", "UniJIS-UTF16-H:7"},
      {"caf\u00e9 cafe\u0301", "PDFDocEncoding:10"},
      {"a\u00a0b\u00adc", "PDFDocEncoding:5"},
      {"\ud55c\uad6d\uc5b4", "UniKS-UTF16-H:3"},
      {"\ud55c\uad6d\uc5b4 Korea", "UniKS-UTF16-H:3 PDFDocEncoding:6"},
      {"\u7b80\u4f53\u4e2d\u6587\u8fd9\u662f", "UniGB-UTF16-H:6"},
      // Text that no encoding writes.
      {"\u0645\u0631\u062d\u0628\u0627", "UnknownEncoding:5"},
      {"ok \U0001F600", "PDFDocEncoding:3 UnknownEncoding:1"},
      {"bad \xff byte", "PDFDocEncoding:4 UnknownEncoding:1 PDFDocEncoding:5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Runs(c.text), c.runs) << c.text;
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  // Text may mix encodings and still be encodable, as long as no part of it falls into an unknown
  // run.
  EXPECT_TRUE(canEncodeText("Stra\u00dfe \u65e5\u672c\u3002"));
  EXPECT_FALSE(canEncodeText("\U0001F600"));
}

// The CJK encodings also carry Greek and Cyrillic letters, but the built-in CJK faces are not
// embedded: readers draw them with an installed CJK typeface, and the one the bootstrap installs
// (Droid Sans Fallback) has no Greek or Cyrillic glyphs. Such text is not written as text.
TEST(AppearanceFontsTest, TextIsWrittenOnlyInFontsThatDrawEveryCharacter) {
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  // What can be written depends on the typefaces of the machine, so without a CJK one the
  // expectations below would not hold.
  if (!velloria::pdf::text::SystemCIDFont::Find(velloria::pdf::cmap::kJapan1, true))
    GTEST_SKIP() << "no CJK typeface installed";
  // Encoding is the weaker condition: Greek and Cyrillic have codes in the CJK encodings but no
  // glyphs to draw them. One such letter is enough to refuse the whole text, as "ok α" shows.
  // Arabic fails both, since it has no code to begin with. The euro sign passes because
  // PDFDocEncoding has it.
  struct Case {
    const char* text;
    bool encodes, writes;
  } cases[] = {
      {"", true, true},
      {"Caf\u00e9 \u20ac 5", true, true},
      {"\u6771\u4eac ok", true, true},
      {"\u65e5\u672c\u8a9e\u3002\u30b3\u30fc\u30d2\u30fc", true, true},
      {"\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1", true, false},
      {"\u03b1\u03b2\u03b3", true, false},
      {"\u041f\u0440\u0438\u0432\u0435\u0442", true, false},
      {"ok \u03b1", true, false},
      {"\u0645\u0631\u062d\u0628\u0627", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(canEncodeText(c.text), c.encodes);
    EXPECT_EQ(canWriteText(c.text), c.writes);
  }
}

TEST(AppearanceFontsTest, Utf8CursorStopsOnMalformedSequences) {
  // The values are the joined payload bits: E4 B8 96 gives 4, 38 and 16 hex, which is 0x4E16. A
  // sequence that breaks after a valid lead byte leaves the cursor on that byte, while a byte that
  // cannot start a sequence is stepped over. A caller that wants to go on after -1 has to allow
  // for both.
  struct Case {
    std::string bytes;
    std::vector<int32_t> values;  // until the first -1
    long stop;                    // cursor offset after that -1
  } cases[] = {
      {"A\xc3\xa9", {'A', 0xE9}, 3},
      {"\xe4\xb8\x96", {0x4E16}, 3},
      {"\xf0\xa0\x80\x80", {0x20000}, 4},
      {"\xc3", {}, 0},             // cut short: stays on the lead byte
      {"\xe4\x41\x41", {}, 0},     // not a continuation byte
      {"\x80Z", {}, 1},            // stray continuation byte: passed over
      {"\xf8", {}, 1},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    // The length is passed explicitly, and it is what makes the lone C3 a cut-short sequence.
    Utf8Cursor cursor{p, p, static_cast<int32_t>(c.bytes.size()), 0};
    std::vector<int32_t> got;
    int32_t v;
    while ((v = cursor.next()) >= 0) got.push_back(v);
    EXPECT_EQ(got, c.values) << Hex(c.bytes);
    // The loop ends on -1 both at the end of the text and on bad input, so the offset tells them
    // apart: rows with values must have used up all their bytes, rows without any must rest at
    // their stop.
    EXPECT_EQ(cursor.cur - p, c.values.empty() ? c.stop : static_cast<long>(c.bytes.size())) << Hex(c.bytes);
    // Only characters that were decoded are counted; the -1 results add nothing.
    EXPECT_EQ(cursor.count, static_cast<int32_t>(c.values.size()));
  }
}

TEST(AppearanceFontsTest, RunBytesAndNames) {
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  // In the first row the no-break space is written as a plain space (20), the soft hyphen is
  // dropped, and the euro and bullet take their PDFDocEncoding codes A0 and 80. Combining marks
  // are composed with the letter before them, e and acute giving E9, so a mark with no letter
  // fails. In the UTF-16 encoding 0x20000 becomes the surrogate pair D840 DC00.
  struct Case {
    const char* encoding;
    std::vector<uint32_t> codes;
    bool ok;
    const char* hex;
  } cases[] = {
      {"PDFDocEncoding", {'A', 0xE9, 0xA0, 0xAD, 0x20AC, 0x2022}, true, "41E920A080"},
      {"PDFDocEncoding", {'e', 0x301, 'c', 0x327}, true, "E9E7"},
      {"PDFDocEncoding", {0xB0, 0x2DA, 0x2013}, true, "B01E85"},
      {"PDFDocEncoding", {'x', 0x141}, false, "78"},
      {"PDFDocEncoding", {0x10000}, false, ""},
      {"PDFDocEncoding", {0x301}, false, ""},
      {"UniJIS-UTF16-H", {0x4E16, 0x20000}, true, "4E16D840DC00"},
      {"Identity-H", {'A'}, false, ""},
  };
  for (const Case& c : cases) {
    std::string bytes;
    EXPECT_EQ(encodeRun({c.encoding, std::string(fontNameForEncoding(c.encoding)), c.codes}, bytes), c.ok) << c.hex;
    // Checked for failing runs too: the bytes written before the failing code stay in the output,
    // 78 for the x, so a caller must look at the result before using them.
    EXPECT_EQ(Hex(bytes), c.hex);
  }
  // Only the comma form is recognised as a bold Helvetica; a name that is not recognised comes
  // back unchanged.
  EXPECT_EQ(shortFontResourceName("Arial,Bold"), "HeBl");
  EXPECT_EQ(shortFontResourceName("Arial Bold"), "Arial Bold");
  EXPECT_EQ(shortFontResourceName("Helvetica"), "Helv");
  EXPECT_EQ(encodingForFontName("Times-Roman"), "UnknownEncoding");
  // Encoding to font name and back must give the same CMap, because the font name alone is used to
  // find the encoding again.
  for (std::string_view cmap : {"UniJIS-UTF16-H", "UniKS-UTF16-H", "UniGB-UTF16-H", "UniCNS-UTF16-H"}) {
    EXPECT_TRUE(isUnicodeCMapName(cmap));
    EXPECT_TRUE(isCJKFontName(fontNameForEncoding(cmap)));
    EXPECT_EQ(encodingForFontName(fontNameForEncoding(cmap)), cmap);
  }
  // Widths are in thousandths of the font size, so a W at size 10 is 9.44 wide. In the Japanese
  // face an ideograph takes the full 1000 and a space only 250.
  EXPECT_EQ(appearanceCharWidth("Helvetica", 'W'), 944);
  EXPECT_EQ(appearanceCharWidth("Helvetica", 0xA0), appearanceCharWidth("Helvetica", ' '));
  EXPECT_EQ(appearanceCharWidth(fontNameForEncoding("UniJIS-UTF16-H"), 0x4E16), 1000);
  EXPECT_EQ(appearanceCharWidth(fontNameForEncoding("UniJIS-UTF16-H"), ' '), 250);
}

TEST(AppearanceTextLinesTest, LinesMoveByTheirWidthsAndStopOnUnencodableRuns) {
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  AppearanceWriter w;
  writeBeginText(w);
  std::set<std::string> used;
  // Two runs of widths 30 and 20, a blank line, then a plain line.
  const std::vector<std::optional<std::string>> lines = {"ab\u4e16", std::nullopt, "", "c"};
  // One width per character, in the same order as the text: the first run is 10 + 20 = 30 wide,
  // which is how far the second run is moved to the right.
  const std::vector<std::vector<float>> widths = {{10, 20, 20}, {}, {}, {5}};
  ASSERT_TRUE(writeTextLine(w, {4, 0, 200, 100}, lines, widths, 12, -2, 10, 0, 0, 1, used));
  const std::string jp(fontNameForEncoding("UniJIS-UTF16-H"));
  // Td moves are relative to the previous one, so after the second run the writer goes back by 30
  // as well as down by 12. The two empty entries together move down one line only, and the c takes
  // the next. The font is set again for each run that is written, even where it was used before.
  EXPECT_EQ(w.content(), "BT\n/Helv 10 Tf 0 0 1 rg\n4 90 Td\n<6162> Tj\n/" + jp + " 10 Tf 0 0 1 rg\n30 0 Td\n<4E16> Tj\n"
                         "-30 -12 Td\n/Helv 10 Tf 0 0 1 rg\n0 -12 Td\n<63> Tj\n");
  // The set holds font names, not the short resource names of the content: Helvetica here, /Helv
  // there.
  EXPECT_EQ(used, (std::set<std::string>{"Helvetica", jp}));

  AppearanceWriter failing;
  writeBeginText(failing);
  // A single unencodable run fails the call, so the content of that writer is not to be used.
  EXPECT_FALSE(writeTextLine(failing, {0, 0, 100, 100}, {"\u0645"}, {{5}}, 12, 0, 10, 0, 0, 0, used));
}

struct Opened : testing::OpenedBytes {
  explicit Opened(const std::string& bytes) : OpenedBytes(bytes, "f.pdf") {}
};

// Objects are numbered in the order they are added: catalog 1, page tree 2, page 3, Helvetica font
// 4. The literal references depend on this, including those passed in catalogExtra, so a new
// object belongs at the end. The font is used only if catalogExtra refers to it, and it has no
// /Encoding.
std::string OnePage(const std::string& catalogExtra = "") {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + ">>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return b.Build(catalog);
}

TEST(AppearanceFontsTest, DocumentFontsAreMadeOnceAndKeptInTheFormResources) {
  Opened o(OnePage());
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  velloria::pdf::store::Store& store = o.store();
  // An unknown encoding yields no font, yet the call still creates the /AcroForm, /DR and /Font
  // dictionaries, which this catalog lacks.
  EXPECT_TRUE(getDocumentAppearanceFont(store, "Times-Roman", "UnknownEncoding").IsNull());
  Dictionary fonts = velloria::pdf::document::GetCatalog(store)
                         .GetRequiredDictionary("AcroForm")
                         .GetRequiredDictionary("DR")
                         .GetRequiredDictionary("Font");
  EXPECT_EQ(fonts.Count(), 0u);

  const Dictionary helv = getDocumentAppearanceFont(store, "Helvetica", "PDFDocEncoding");
  ASSERT_TRUE(helv.IsDictionary());
  // Compares the identity of the indirect object, not its contents: a second font with equal
  // entries would fail here.
  EXPECT_EQ(getDocumentAppearanceFont(store, "Helvetica", "PDFDocEncoding").indirectObject(), helv.indirectObject());
  // The dictionary fetched before the font was made shows the new entry, so it refers to the
  // stored object and is not a snapshot.
  EXPECT_EQ(fonts.GetOptionalReference("Helv"), helv.indirectObject()->reference());

  const std::string korean(fontNameForEncoding("UniKS-UTF16-H"));
  const Dictionary ks = getDocumentAppearanceFont(store, korean, "UniKS-UTF16-H");
  ASSERT_TRUE(ks.IsDictionary());
  EXPECT_EQ(getDocumentAppearanceFont(store, korean, "UniKS-UTF16-H").indirectObject(), ks.indirectObject())
      << "one composite font per face";
  EXPECT_TRUE(ks.GetRequiredName("Subtype").Equals("Type0"));
  EXPECT_TRUE(ks.GetRequiredName("Encoding").Equals("UniKS-UTF16-H"));
  const Dictionary cid = ks.GetRequiredArray("DescendantFonts").GetRequiredDictionary(0);
  EXPECT_TRUE(cid.GetRequiredName("Subtype").Equals("CIDFontType0"));
  EXPECT_EQ(cid.GetRequiredInteger("DW"), 1000);
  const auto bbox = cid.GetRequiredDictionary("FontDescriptor").GetRequiredArray("FontBBox");
  EXPECT_EQ(bbox.GetRequiredInteger(0), -28);
  EXPECT_EQ(bbox.GetRequiredInteger(3), 883);
  const Dictionary info = cid.GetRequiredDictionary("CIDSystemInfo");
  EXPECT_EQ(info.GetRequiredString("Ordering").view(), "Korea1");
  EXPECT_EQ(info.GetRequiredInteger("Supplement"), 1);
  // The array mixes the two forms PDF allows: 1 [333 ...] lists widths from CID 1 on, and 2 3 416
  // would give CIDs 2 to 3 one width. Here the first entries are read as the list for CID 1, then
  // the range 2 to 3 at 416.
  const auto w = cid.GetRequiredArray("W");
  EXPECT_EQ(w.GetRequiredInteger(0), 1);
  EXPECT_EQ(w.GetRequiredArray(1).GetRequiredInteger(0), 333);
  EXPECT_EQ(w.GetRequiredInteger(2), 2);
  EXPECT_EQ(w.GetRequiredInteger(3), 3);
  EXPECT_EQ(w.GetRequiredInteger(4), 416);

  // The form's own resources name each used font.
  const Object made =
      Object::MakeFromIndirectObject(store.CreateNumberedObject(velloria::pdf::store::kDictionaryTag), &store);
  Dictionary form = made.AsDictionary();
  // The form must already have /Resources; the call creates /Font inside it but throws when the
  // outer dictionary is absent.
  EXPECT_ANY_THROW(addAppearanceFontResources(form, store, {"Helvetica"}));
  form.GetOrCreateDictionary("Resources");
  addAppearanceFontResources(form, store, {"Helvetica", korean, "Times-Roman"});
  const Dictionary formFonts = form.GetRequiredDictionary("Resources").GetRequiredDictionary("Font");
  // Three names go in and two come out: Times-Roman has no known encoding, so it is passed over
  // without an error.
  EXPECT_EQ(formFonts.Count(), 2u);
  // The form refers to the very font objects of the document's /DR, so that forms share them and
  // hold no copies.
  EXPECT_EQ(formFonts.GetOptionalReference("Helv"), helv.indirectObject()->reference());
  EXPECT_EQ(formFonts.GetOptionalReference(korean), ks.indirectObject()->reference());
}

TEST(AppearanceFontsTest, UnfitHelvEntriesAreReplaced) {
  // A /DR Helv without a font subtype is not a usable font.
  Opened o(OnePage("/AcroForm << /DR << /Font << /Helv << /Foo 1 >> >> >> >>"));
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  // Declared outside the try block so that the checks after it can use the result.
  Dictionary helv;
  // Both exception types are caught only to put their text into the failure message; the engine's
  // error has a code and a message that may be null.
  try {
    helv = getDocumentAppearanceFont(o.store(), "Helvetica", "PDFDocEncoding");
  } catch (const std::exception& e) {
    FAIL() << e.what();
  } catch (const velloria::error& e) {
    FAIL() << e.code << " " << (e.message ? e.message : "");
  }
  ASSERT_TRUE(helv.IsDictionary());
  EXPECT_TRUE(helv.GetRequiredName("Subtype").Equals("Type1"));
  // The replacement spells out its encoding through /Differences, so that the bytes of a
  // PDFDocEncoding run select the intended glyphs.
  EXPECT_TRUE(helv.GetRequiredDictionary("Encoding").Has("Differences"));
}

TEST(AppearanceFontsTest, AWinAnsiHelvIsLeftAndAPDFDocEncodingHelveticaSharedInstead) {
  Opened o(OnePage("/AcroForm << /Fields [] /DR << /Font << /Helv 4 0 R >> >> >>"));
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  // Object 4 has no /Encoding: StandardEncoding, whose quotes and dashes differ from PDFDocEncoding.
  const Dictionary helv = getDocumentAppearanceFont(o.store(), "Helvetica", "PDFDocEncoding");
  ASSERT_TRUE(helv.IsDictionary());
  // Object 4 may be in use by existing fields that count on its encoding, so a separate font has
  // to be returned.
  EXPECT_NE(helv.indirectObject()->reference().number, 4);
  EXPECT_TRUE(helv.GetRequiredName("Name").Equals("Helv"));
  // The new font must be found again although the Helv key still leads to object 4; otherwise each
  // call would add another one.
  EXPECT_EQ(getDocumentAppearanceFont(o.store(), "Helvetica", "PDFDocEncoding").indirectObject(), helv.indirectObject());
  const Dictionary fonts = velloria::pdf::document::GetCatalog(o.store())
                               .GetRequiredDictionary("AcroForm")
                               .GetRequiredDictionary("DR")
                               .GetRequiredDictionary("Font");
  EXPECT_EQ(fonts.GetOptionalReference("Helv")->number, 4);
  const auto differences = helv.GetRequiredDictionary("Encoding").GetRequiredArray("Differences");
  // The count covers start codes and glyph names together. The first start code is 24, where
  // PDFDocEncoding places its accents, and the last name is ydieresis, its code 255.
  EXPECT_EQ(differences.Count(), 140u);
  EXPECT_EQ(differences.GetRequiredInteger(0), 24);
  EXPECT_TRUE(differences.GetRequiredName(139).Equals("ydieresis"));
}

}  // namespace
}  // namespace vellodoc
