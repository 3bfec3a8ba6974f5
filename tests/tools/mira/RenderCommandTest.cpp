// `mira render` on small files written by the test: outputs, page selection, exit codes.
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// This process's own folder, removed at its exit (a test that stops early leaves its files in it).
fs::path TempDir() {
  fs::path d = fs::temp_directory_path() / ("mira-render-" + std::to_string(::getpid()));
  fs::create_directories(d);
  static const bool removedAtExit = (mira::testkit::RemoveAtExit(d), true);
  (void)removedAtExit;
  return d;
}

// Adds a catalog of the page tree `pages` to `b` and writes the file to `pdf`.
void WriteUnderCatalog(const fs::path& pdf, PdfBuilder& b, int pages) {
  std::ofstream(pdf, std::ios::binary) << b.Build(b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
}

TEST(RenderCommand, WritesPngAndPpmForTheChosenPages) {
  const fs::path dir = TempDir();
  const fs::path pdf = dir / "pages.pdf";
  // Page 1 black, page 2 white, page 3 rotated.
  std::ofstream(pdf, std::ios::binary) << PdfBuilder::Pages({"0 g 0 0 612 792 re f", "", "0 g 0 0 10 10 re f"});
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::vector<std::string> files;  // written, relative to dir
    const char* out;                 // expected in standard output
    const char* err;                 // expected in standard error
  };
  const Case cases[] = {
      {{"-o", (dir / "a.png").string()}, 0, {"a.png"}, "page: 1\nsize: 612x792\n", ""},
      {{"--page", "2", "--dpi", "36", "-o", (dir / "b.ppm").string()}, 0, {"b.ppm"}, "size: 306x396", ""},
      {{"--pages", "1-2", "--dpi", "9", "-o", (dir / "p%d.ppm").string()}, 0, {"p1.ppm", "p2.ppm"}, "page: 2", ""},
      {{"--all", "--dpi", "9", "--gray", "-o", (dir / "g%d.ppm").string()}, 0, {"g1.ppm", "g2.ppm", "g3.ppm"}, "", ""},
      {{"--page", "4", "-o", (dir / "x.png").string()}, 1, {}, "", "does not exist"},
      {{"--pages", "1-2", "-o", (dir / "same.png").string()}, 2, {}, "", "%d"},
      {{"--page", "0", "-o", (dir / "x.png").string()}, 2, {}, "", "--page"},
      {{"--dpi", "0", "-o", (dir / "x.png").string()}, 2, {}, "", "--dpi"},
      {{"--page", "1", "--all", "-o", (dir / "x.png").string()}, 2, {}, "", "one of"},
      {{}, 2, {}, "", "-o OUT is required"},
      {{"-o", (dir / "no/such/dir/x.png").string()}, 1, {}, "", "cannot write"},
      {{"--dpi", "2400", "--view", "single", "-o", (dir / "huge.ppm").string()}, 1, {}, "", "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no args") : c.args.back());
    std::vector<std::string> argv{MiraPath(), "render", pdf.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    for (const std::string& f : c.files) EXPECT_TRUE(fs::exists(dir / f)) << f;
  }
  // PNG signature; raw PPM of black then white pixels; PGM for --gray.
  EXPECT_EQ(ReadFileBytes(dir / "a.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const std::string p1 = ReadFileBytes(dir / "p1.ppm"), p2 = ReadFileBytes(dir / "p2.ppm");
  const std::string header = "P6\n77 99\n255\n";
  ASSERT_EQ(p1.size(), header.size() + 77 * 99 * 3);
  EXPECT_EQ(p1.substr(0, header.size()), header);
  // 612 x 792 points at 9 dpi is 76.5 x 99 pixels: the last column is half covered.
  size_t wrongBlack = 0, wrongWhite = 0;
  for (size_t y = 0; y < 99; ++y)
    for (size_t x = 0; x < 76; ++x)
      for (size_t k = 0; k < 3; ++k) {
        const size_t i = header.size() + (y * 77 + x) * 3 + k;
        wrongBlack += p1[i] != '\0';
        wrongWhite += p2[i] != '\xff';
      }
  EXPECT_EQ(wrongBlack, 0u);
  EXPECT_EQ(wrongWhite, 0u);
  const std::string g1 = ReadFileBytes(dir / "g1.ppm");
  EXPECT_EQ(g1.substr(0, 13), "P5\n77 99\n255\n");
  EXPECT_EQ(g1.size(), 13u + 77 * 99);
  fs::remove_all(dir);
}

// Raw PPM and PGM files hold every row whole and in place, whether a row is narrow (many rows to a
// write), wider than the writer's buffer, or a page runs over several of its writes. Black squares
// on whole pixels (72 dpi: a point is a pixel) over white give the bytes to expect.
TEST(RenderCommand, RawFilesHoldEveryRowInPlace) {
  const fs::path dir = TempDir();
  struct Case {
    const char* name;
    int32_t width, height;  // points
    int32_t x, y, w, h;     // the black rectangle, in points from the lower left corner
  } cases[] = {
      {"rows wider than the buffer", 400000, 3, 1000, 1, 5000, 1},
      {"a band across a buffer's end", 1000, 700, 100, 340, 500, 20},
  };
  for (const Case& c : cases) {
    for (const bool gray : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (gray ? ", gray" : ""));
      PdfBuilder b;
      const int pages = b.Reserve();
      const int content = b.AddStream("", "0 g " + std::to_string(c.x) + " " + std::to_string(c.y) + " " +
                                              std::to_string(c.w) + " " + std::to_string(c.h) + " re f");
      const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " +
                             std::to_string(c.width) + " " + std::to_string(c.height) + "] /Resources << >> /Contents " +
                             std::to_string(content) + " 0 R >>");
      b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
      const fs::path pdf = dir / "raw.pdf", out = dir / (gray ? "raw.pgm" : "raw.ppm");
      WriteUnderCatalog(pdf, b, pages);
      std::vector<std::string> argv{MiraPath(), "render", pdf.string(), "--threads", "1", "-o", out.string()};
      if (gray) argv.push_back("--gray");
      auto r = RunProcess(argv);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const size_t channels = gray ? 1 : 3, rowBytes = channels * static_cast<size_t>(c.width);
      std::string want = std::string(gray ? "P5\n" : "P6\n") + std::to_string(c.width) + " " +
                         std::to_string(c.height) + "\n255\n";
      const size_t header = want.size();
      want.append(rowBytes * static_cast<size_t>(c.height), '\xff');
      for (int32_t row = c.height - c.y - c.h; row < c.height - c.y; ++row)
        want.replace(header + static_cast<size_t>(row) * rowBytes + channels * static_cast<size_t>(c.x),
                     channels * static_cast<size_t>(c.w), channels * static_cast<size_t>(c.w), '\0');
      const std::string got = ReadFileBytes(out);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want) << "the rows differ at byte " << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
    }
  }
  fs::remove_all(dir);
}

TEST(RenderCommand, ExitCodesForFilesThatCannotBeDrawn) {
  const fs::path dir = TempDir();
  const fs::path junk = dir / "junk.pdf";
  std::ofstream(junk, std::ios::binary) << "this is not a PDF file";
  auto r = RunProcess({MiraPath(), "render", junk.string(), "-o", (dir / "x.png").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(junk.string()), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "x.png"));
  // A page that fails part-way still writes what was drawn, says why, and exits 0.
  const fs::path broken = dir / "broken.pdf";
  std::ofstream(broken, std::ios::binary) << PdfBuilder::Pages({"0 g 0 0 100 100 re f /Missing cs 0 0 1 1 re f"});
  r = RunProcess({MiraPath(), "render", broken.string(), "--dpi", "9", "-o", (dir / "b.ppm").string()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(fs::exists(dir / "b.ppm"));
  EXPECT_NE(r.err.find("what was drawn was written"), std::string::npos) << r.err;
  for (const CorpusFile& f : Corpus()) {
    if (f.rel != "qpdf/c-r3.pdf") continue;
    r = RunProcess({MiraPath(), "render", f.path.string(), "-o", (dir / "e.png").string()});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    r = RunProcess({MiraPath(), "render", "--password", "user2", f.path.string(), "--dpi", "9", "-o",
                    (dir / "e.png").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  fs::remove_all(dir);
}

// Pages whose objects cannot be used are drawn as empty US Letter sheets with a warning, and the
// pages around them as usual.
TEST(RenderCommand, UnusablePageObjectsDrawAsEmptySheets) {
  const fs::path dir = TempDir();
  struct Case {
    const char* what;
    std::string kids;  // /Kids of a root claiming two pages; object 3 is a black 100 x 100 page
  };
  const Case cases[] = {
      {"a kid that is no dictionary", "[4 0 R 3 0 R]"},
      {"a kid that does not exist", "[9 0 R 3 0 R]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    const int pages = b.Reserve();
    const int content = b.AddStream("", "0 g 0 0 100 100 re f");
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 100 100] /Contents " +
                           std::to_string(content) + " 0 R >>");
    EXPECT_EQ(page, 3);
    b.Add("(not a page)");
    b.Set(pages, "<< /Type /Pages /Kids " + c.kids + " /Count 2 >>");
    const int root = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    const fs::path pdf = dir / "tree.pdf";
    std::ofstream(pdf, std::ios::binary) << b.Build(root);
    // The tree gives one usable page: it is page 1.
    auto r = RunProcess({MiraPath(), "render", pdf.string(), "--dpi", "72", "-o", (dir / "u.ppm").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("size: 100x100"), std::string::npos) << r.out;
  }
  // A tree whose only kid is unusable and no page object anywhere: the page the root counts is an
  // empty sheet.
  PdfBuilder b;
  const int pages = b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.Add("[1 2 3]");
  const fs::path pdf = dir / "none.pdf";
  std::ofstream(pdf, std::ios::binary) << b.Build(2);
  auto r = RunProcess({MiraPath(), "render", pdf.string(), "--dpi", "9", "-o", (dir / "e.ppm").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("size: 77x99"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("page 1: the page object cannot be used"), std::string::npos) << r.err;
  fs::remove_all(dir);
}

// An object that cannot be drawn is left out with a rendering event, told in words (its code stays in
// the engine's log), and the rest of the page draws: each case's content ends with a black square in
// the lower left quarter.
TEST(RenderCommand, AnUnusableObjectIsSkippedAndThePageGoesOn) {
  const fs::path dir = TempDir();
  struct Case {
    const char* what;
    std::string content;
    const char* event;  // on standard error
  };
  const Case cases[] = {
      {"a form XObject that is not a stream", "/Fm Do", "page 1: an unusable object (XObject) was left out\n"},
      {"text before any Tf", "BT 10 10 Td (hello) Tj [(a) 5 (b)] TJ ET", "page 1: text shown without a font was left out\n"},
      {"a tint transform that cannot run", "/Spot cs 1 scn 0 50 50 50 re f",
       "page 1: a calculator function failed for some of its input\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    const int pages = b.Reserve();
    const int tint = b.AddStream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ pop 0 0 atan }");
    const int content = b.AddStream("", c.content + " 0 g 0 0 50 50 re f");
    const std::string resources = "<< /XObject << /Fm << /Type /XObject /Subtype /Form /BBox [0 0 10 10] >> >> "
                                  "/ColorSpace << /Spot [/Separation /Spot /DeviceGray " +
                                  std::to_string(tint) + " 0 R] >> >>";
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 100 100] /Contents " +
                           std::to_string(content) + " 0 R /Resources " + resources + " >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    const int root = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    const fs::path pdf = dir / "skip.pdf";
    std::ofstream(pdf, std::ios::binary) << b.Build(root);
    auto r = RunProcess({MiraPath(), "render", pdf.string(), "--gray", "-o", (dir / "s.ppm").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "mira render: " + pdf.string() + ": " + c.event);
    const std::string ppm = ReadFileBytes(dir / "s.ppm");
    const std::string header = "P5\n100 100\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 100 * 100) << c.what;
    EXPECT_EQ(ppm[header.size() + 90 * 100 + 10], '\0') << "the square after the skipped object";
    EXPECT_EQ(ppm[header.size() + 10 * 100 + 90], '\xff');
  }
  fs::remove_all(dir);
}

// A one-page file in which object `hidden` lies in an object stream of a filter no reader knows (a
// later PDF's), behind a cross-reference stream; every other object is written plainly. Object 5
// is the font, 8 the graphics state parameters, 11 the page's XObject dictionary (an image and a
// form), 13 a colour space (an indexed one whose only colour is black).
std::string FileWithAnUnreadableObject(int hidden) {
  std::map<int, std::string> objects;
  const std::string content = "/G1 gs BT /F1 30 Tf 5 55 Td (HH) Tj ET q 40 0 0 40 50 0 cm /Im1 Do Q /Fm1 Do "
                              "/C1 cs 0 sc 55 45 20 10 re f 0 g 0 0 20 20 re f";
  const std::string gray(1, '\x80');
  const std::string form = "0 g 80 80 15 15 re f";
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /Font << /F1 "
               "5 0 R >> /XObject 11 0 R /ExtGState << /G1 8 0 R >> /ColorSpace << /C1 13 0 R >> >> >>";
  objects[4] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  objects[6] = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
               "/Length 1 >>\nstream\n" + gray + "\nendstream";
  objects[7] = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length " + std::to_string(form.size()) +
               " >>\nstream\n" + form + "\nendstream";
  objects[8] = "<< /LW 2 >>";
  objects[11] = "<< /Im1 6 0 R /Fm1 7 0 R >>";
  objects[13] = "[/Indexed /DeviceGray 0 <00>]";
  const std::string inner = std::to_string(hidden) + " 0 ";
  objects[9] = "<< /Type /ObjStm /N 1 /First " + std::to_string(inner.size()) + " /Filter /FutureDecode /Length " +
               std::to_string(inner.size() + objects[hidden].size()) + " >>\nstream\n" + inner + objects[hidden] +
               "\nendstream";
  objects.erase(hidden);
  std::string out = "%PDF-2.0\n";
  std::map<int, size_t> at;
  for (const auto& [n, body] : objects) {
    at[n] = out.size();
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int xref = 14;
  at[xref] = out.size();
  std::string rows;
  auto row = [&](int type, size_t field2, int field3) {
    rows += static_cast<char>(type);
    rows += static_cast<char>((field2 >> 8) & 0xff);
    rows += static_cast<char>(field2 & 0xff);
    rows += static_cast<char>(field3);
  };
  for (int n = 0; n <= xref; ++n) {
    if (n == hidden)
      row(2, 9, 0);
    else if (at.count(n))
      row(1, at[n], 0);
    else
      row(0, 0, 0);
  }
  out += std::to_string(xref) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref + 1) +
         " /W [1 2 1] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(at[xref]) + "\n%%EOF\n";
  return out;
}

// An object that cannot be read costs only what it draws: the text of an unreadable font, the
// image and the form of an unreadable XObject dictionary, what is filled in an unreadable colour
// space, nothing for unreadable graphics state parameters. The rest of the page draws, and what
// was left out is told.
TEST(RenderCommand, AnObjectInAnObjectStreamOfAnUnknownFilterCostsOnlyWhatItDraws) {
  const fs::path dir = TempDir();
  struct Case {
    const char* what;
    int hidden;
    bool text, image, square;  // drawn (the form goes with the image; the square is in the colour space)
    const char* event;
  };
  const Case cases[] = {
      {"the font", 5, false, true, true, "page 1: a font could not be used; its text was left out\n"},
      {"the XObject dictionary", 11, true, false, true, "page 1: an unusable object (XObject) was left out\n"},
      {"the graphics state parameters", 8, true, true, true, nullptr},
      {"the colour space", 13, true, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path pdf = dir / "future.pdf";
    std::ofstream(pdf, std::ios::binary) << FileWithAnUnreadableObject(c.hidden);
    auto r = RunProcess({MiraPath(), "render", pdf.string(), "--gray", "-o", (dir / "f.ppm").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, c.event ? "mira render: " + pdf.string() + ": " + c.event : std::string()) << r.err;
    const std::string ppm = ReadFileBytes(dir / "f.ppm");
    const std::string header = "P5\n100 100\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 100 * 100);
    auto at = [&](int x, int y) { return static_cast<uint8_t>(ppm[header.size() + static_cast<size_t>(y * 100 + x)]); };
    EXPECT_EQ(at(10, 90), 0) << "the square drawn last";
    int dark = 0;  // the two H's stems, between 5 and 45 across, 24 and 45 down
    for (int y = 24; y < 45; ++y)
      for (int x = 5; x < 45; ++x) dark += at(x, y) < 128;
    if (c.text)
      EXPECT_GT(dark, 80);
    else
      EXPECT_EQ(dark, 0);
    EXPECT_EQ(at(70, 80), c.image ? 0x80 : 0xff) << "the image";
    EXPECT_EQ(at(87, 12), c.image ? 0 : 0xff) << "the form";
    EXPECT_EQ(at(65, 50), c.square ? 0 : 0xff) << "the square in the colour space";
  }
  fs::remove_all(dir);
}

// Japanese punctuation in vertical writing (/Identity-V) with a font that is not embedded: each
// mark must show its vertical form, the same mark turned or moved, never another character
// (some system typefaces' vertical substitutions give unrelated kanji). Page 1 sets the marks
// vertically, page 2 horizontally, one 60-point mark per 100-point column, each column's em box
// centred on x = 50: a bracket lies across the column with the thickness the horizontal one has
// across (its vertical form, which may be drawn longer), the comma and full stop move to the em
// box's right half, the long vowel mark stays a bar, and no mark has much more ink than its
// horizontal form (a kanji has four to six times as much).
TEST(RenderCommand, VerticalPunctuationOfASubstitutedJapaneseFontShowsItsVerticalForms) {
  const fs::path dir = TempDir();
  // Adobe-Japan1 CIDs: 「 】 『 、 。 ー.
  const int cids[] = {686, 691, 688, 634, 635, 660};
  const int n = static_cast<int>(std::size(cids));
  auto font = [](const char* encoding) {
    return std::string("<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /") + encoding +
           " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo << "
           "/Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> /FontDescriptor << /Type /FontDescriptor "
           "/FontName /MS-Mincho /Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0 /Ascent 859 /Descent -141 "
           "/CapHeight 700 /StemV 80 >> /DW 1000 >>] >>";
  };
  std::string vertical, horizontal;
  char hex[8];
  for (int k = 0; k < n; ++k) {
    std::snprintf(hex, sizeof hex, "%04X", cids[k]);
    const std::string x = std::to_string(100 * k + 50);
    vertical += "BT /V 60 Tf 1 0 0 1 " + x + " 90 Tm <" + hex + "> Tj ET ";
    horizontal += "BT /H 60 Tf 1 0 0 1 " + std::to_string(100 * k + 20) + " 30 Tm <" + hex + "> Tj ET ";
  }
  PdfBuilder b;
  const int pages = b.Reserve();
  const int v = b.Add(font("Identity-V")), h = b.Add(font("Identity-H"));
  const std::string resources =
      " /Resources << /Font << /V " + std::to_string(v) + " 0 R /H " + std::to_string(h) + " 0 R >> >>";
  const std::string box = " /MediaBox [0 0 " + std::to_string(100 * n) + " 100]";
  const int pv = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R" + box + resources +
                       " /Contents " + std::to_string(b.AddStream("", vertical)) + " 0 R >>");
  const int ph = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R" + box + resources +
                       " /Contents " + std::to_string(b.AddStream("", horizontal)) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(pv) + " 0 R " + std::to_string(ph) + " 0 R] /Count 2 >>");
  const fs::path pdf = dir / "vertical.pdf";
  WriteUnderCatalog(pdf, b, pages);
  auto r = RunProcess({MiraPath(), "render", pdf.string(), "--all", "--gray", "-o", (dir / "v%d.ppm").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  struct Ink {
    int count = 0, x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    double cx = 0;  // mean x of the ink, from the column's centre
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
  };
  auto inks = [&](const fs::path& file) {
    const std::string ppm = ReadFileBytes(file);
    const std::string header = "P5\n" + std::to_string(100 * n) + " 100\n255\n";
    std::vector<Ink> out(static_cast<size_t>(n));
    if (ppm.size() != header.size() + 100 * 100 * static_cast<size_t>(n)) return out;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100 * n; ++x) {
        if (static_cast<uint8_t>(ppm[header.size() + static_cast<size_t>(y * 100 * n + x)]) >= 128) continue;
        Ink& i = out[static_cast<size_t>(x / 100)];
        ++i.count;
        i.cx += x % 100 - 50;
        i.x0 = std::min(i.x0, x);
        i.x1 = std::max(i.x1, x);
        i.y0 = std::min(i.y0, y);
        i.y1 = std::max(i.y1, y);
      }
    }
    for (Ink& i : out)
      if (i.count) i.cx /= i.count;
    return out;
  };
  const std::vector<Ink> up = inks(dir / "v1.ppm"), across = inks(dir / "v2.ppm");
  if (std::all_of(across.begin(), across.end(), [](const Ink& i) { return i.count == 0; }))
    GTEST_SKIP() << "no Japanese typeface installed";
  const char* const names[] = {"corner bracket", "black lenticular bracket", "white corner bracket",
                               "ideographic comma", "ideographic full stop", "long vowel mark"};
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(names[k]);
    const Ink &a = up[static_cast<size_t>(k)], &b2 = across[static_cast<size_t>(k)];
    ASSERT_GT(b2.count, 0);
    EXPECT_LE(a.count, 2 * b2.count + 10) << "the ink of another character";
    if (k < 3) {
      EXPECT_GT(b2.h(), b2.w());
      EXPECT_GT(a.w(), a.h()) << "a bracket lies across in vertical writing";
      EXPECT_NEAR(a.h(), b2.w(), 3);
    } else if (k < 5) {
      EXPECT_LT(b2.cx, -5);
      EXPECT_GT(a.cx, 5) << "the mark moves to the em box's right half";
    } else {
      EXPECT_LE(std::min(a.w(), a.h()), 8) << "the mark is a bar";
      EXPECT_GE(std::max(a.w(), a.h()), 30);
    }
  }
  fs::remove_all(dir);
}

// A 16 × 16 red JP2 file made by opj_compress, its colour box's enumerated space replaced by
// `space` (the box opj_compress writes says sRGB, 16).
std::string RedJp2(const fs::path& dir, uint32_t space) {
  const fs::path ppm = dir / "red.ppm", jp2 = dir / "red.jp2";
  {
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n16 16\n255\n";
    for (int i = 0; i < 16 * 16; ++i) f << '\xff' << '\0' << '\0';
  }
  if (RunProcess({"opj_compress", "-i", ppm.string(), "-o", jp2.string(), "-n", "2"}).exit_code != 0) return {};
  std::string bytes = ReadFileBytes(jp2);
  // colr: method (1), precedence (1), approximation (1), enumerated space (4).
  const size_t colr = bytes.find("colr");
  if (colr == std::string::npos || bytes[colr + 4] != 1) return {};
  for (int k = 0; k < 4; ++k) bytes[colr + 7 + k] = static_cast<char>((space >> (24 - 8 * k)) & 0xff);
  return bytes;
}

// A JPEG 2000 image whose colour box names an enumerated space the engine does not know is drawn
// by its channel count, and the drawing reports it once, in words, as the rendering event of
// such images; a known space draws the same and reports nothing.
TEST(RenderCommand, AJpeg2000ImageOfAnUnknownColourSpaceIsDrawnAndReported) {
  if (!HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  const fs::path dir = TempDir();
  for (uint32_t space : {16u, 21u}) {  // sRGB, ROMM-RGB
    SCOPED_TRACE(space);
    const std::string jp2 = RedJp2(dir, space);
    ASSERT_FALSE(jp2.empty());
    PdfBuilder b;
    const int pages = b.Reserve();
    const int image = b.AddStream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode", jp2);
    const int content = b.AddStream("", "q 100 0 0 100 0 0 cm /Im Do Q q 100 0 0 100 0 100 cm /Im Do Q");
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 100 200] /Contents " +
                           std::to_string(content) + " 0 R /Resources << /XObject << /Im " + std::to_string(image) +
                           " 0 R >> >> >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    const int root = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    const fs::path pdf = dir / "jpx.pdf";
    std::ofstream(pdf, std::ios::binary) << b.Build(root);
    const fs::path out = dir / "jpx.ppm";
    auto r = RunProcess({MiraPath(), "render", pdf.string(), "-o", out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, space == 16 ? std::string()
                                 : "mira render: " + pdf.string() +
                                       ": page 1: a JPEG 2000 image's colour space is not supported\n");
    const std::string ppm = ReadFileBytes(out);
    const std::string header = "P6\n100 200\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 100 * 200 * 3);
    for (size_t at : {size_t{50} * 100 + 50, size_t{150} * 100 + 50}) {
      EXPECT_EQ(ppm.substr(header.size() + at * 3, 3), std::string("\xff\0\0", 3)) << "the red image at " << at;
    }
  }
  fs::remove_all(dir);
}

// /UserUnit scales the page: `mira info` gives the size in points and `mira render` draws it at
// that size; values that are no positive number up to 100000 are left aside.
TEST(RenderCommand, UserUnitScalesThePage) {
  const fs::path dir = TempDir();
  struct Case {
    const char* unit;
    const char* info;
    const char* size;
  };
  const Case cases[] = {
      {"/UserUnit 2", "page size: 200 x 100 pt\n", "size: 200x100\n"},
      {"/UserUnit 0.5", "page size: 50 x 25 pt\n", "size: 50x25\n"},
      {"", "page size: 100 x 50 pt\n", "size: 100x50\n"},
      {"/UserUnit -2", "page size: 100 x 50 pt\n", "size: 100x50\n"},
      {"/UserUnit /Big", "page size: 100 x 50 pt\n", "size: 100x50\n"},
      {"/UserUnit 1e30", "page size: 100 x 50 pt\n", "size: 100x50\n"},
      {"/UserUnit 1000000", "page size: 100 x 50 pt\n", "size: 100x50\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    PdfBuilder b;
    const int pages = b.Reserve();
    const int content = b.AddStream("", "0 g 0 0 50 50 re f");
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 100 50] " + c.unit +
                           " /Contents " + std::to_string(content) + " 0 R >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    const int root = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    const fs::path pdf = dir / "unit.pdf";
    std::ofstream(pdf, std::ios::binary) << b.Build(root);
    auto r = RunProcess({MiraPath(), "info", pdf.string()});
    EXPECT_NE(r.out.find(c.info), std::string::npos) << r.out;
    r = RunProcess({MiraPath(), "render", pdf.string(), "--gray", "-o", (dir / "u.ppm").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.size), std::string::npos) << r.out;
    if (std::string(c.unit) == "/UserUnit 2") {
      // The content scales with the page: the 50 x 50 square fills the left half.
      const std::string ppm = ReadFileBytes(dir / "u.ppm");
      const std::string header = "P5\n200 100\n255\n";
      ASSERT_EQ(ppm.size(), header.size() + 200 * 100);
      EXPECT_EQ(ppm[header.size() + 50 * 200 + 90], '\0');
      EXPECT_EQ(ppm[header.size() + 50 * 200 + 110], '\xff');
    }
  }
  fs::remove_all(dir);
}

// A page whose size is no whole number of pixels: content that reaches or passes the right and
// bottom edges fills the last column and row, as pdftoppm and mutool fill them.
TEST(RenderCommand, ContentReachingAFractionalPageEdgeFillsTheLastPixels) {
  const fs::path dir = TempDir();
  const char* contents[] = {
      "0 g -10 -10 130 130 re f",               // a background drawn past the edges
      "q 100.5 0 0 100.5 0 0 cm /Im Do Q",      // an image covering the page exactly
  };
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    PdfBuilder b;
    const int pages = b.Reserve();
    const int image = b.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8",
                                  std::string(4, '\0'));
    const int stream = b.AddStream("", content);
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 100.5 100.5] " +
                           "/Resources << /XObject << /Im " + std::to_string(image) + " 0 R >> >> /Contents " +
                           std::to_string(stream) + " 0 R >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    const int root = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    const fs::path pdf = dir / "edge.pdf";
    std::ofstream(pdf, std::ios::binary) << b.Build(root);
    auto r = RunProcess({MiraPath(), "render", pdf.string(), "--gray", "-o", (dir / "e.ppm").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string ppm = ReadFileBytes(dir / "e.ppm");
    const std::string header = "P5\n101 101\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 101 * 101);
    for (size_t i = 0; i < 101; ++i) {
      EXPECT_EQ(ppm[header.size() + i * 101 + 100], '\0') << "last column, row " << i;
      EXPECT_EQ(ppm[header.size() + 100 * 101 + i], '\0') << "last row, column " << i;
    }
  }
  fs::remove_all(dir);
}

// A damaged page tree that claims far more pages than the file has objects: --all tries only the
// pages that can exist and ends at once.
TEST(RenderCommand, AllPagesOfATreeClaimingMillionsEndsQuickly) {
  const fs::path dir = TempDir();
  PdfBuilder b;
  const int pages = b.Add("<< /Type /Pages /Kids [] /Count 200000000 >>");
  const int root = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  const fs::path pdf = dir / "claims.pdf";
  std::ofstream(pdf, std::ios::binary) << b.Build(root);
  auto r = RunProcess({MiraPath(), "render", pdf.string(), "--all", "--dpi", "9", "-o", (dir / "p-%d.ppm").string()},
                      30);
  EXPECT_FALSE(r.timed_out);
  EXPECT_LT(std::count(r.err.begin(), r.err.end(), '\n'), 10) << r.err;
  fs::remove_all(dir);
}

TEST(RenderCommand, OneAndEightGlyphWorkersGiveTheSamePixels) {
  std::string file;
  for (const CorpusFile& f : Corpus())
    if (f.rel == "pdfjs/TAMReview.pdf") file = f.path.string();
  if (file.empty()) GTEST_SKIP() << "corpus absent";
  const fs::path dir = TempDir();
  std::string out[2];
  const char* counts[2] = {"MIRA_WORKER_THREADS=1", "MIRA_WORKER_THREADS=8"};
  for (int i = 0; i < 2; ++i) {
    const fs::path o = dir / (i == 0 ? "w0.ppm" : "w1.ppm");
    auto r = RunProcess({"/usr/bin/env", counts[i], MiraPath(), "render", file, "--dpi", "100", "-o", o.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    out[i] = ReadFileBytes(o);
  }
  EXPECT_GT(out[0].size(), 1000u);
  EXPECT_TRUE(out[0] == out[1]) << "pixels differ between 1 and 8 glyph workers";
  fs::remove_all(dir);
}

// Pages drawn side by side on several threads (each written by its thread) give the files, lines
// and messages of pages drawn one after the other: a kid that is no page, a page with a rendering
// error part-way and a page too large to be drawn side by side keep their place.
TEST(RenderCommand, PagesDrawnSideBySideGiveWhatOneThreadGives) {
  const fs::path dir = TempDir();
  PdfBuilder b;
  const int pages = b.Reserve();
  auto page = [&](const std::string& box, const std::string& content) {
    const int c = b.AddStream("", content);
    return b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [" + box +
                 "] /Resources << >> /Contents " + std::to_string(c) + " 0 R >>");
  };
  const std::vector<int> kids = {
      page("0 0 100 100", "1 0 0 rg 10 10 80 80 re f"),
      page("0 0 100 100", "0 g 0 0 50 100 re f /Nothere cs 0 0 100 100 re f"),
      b.Add("(not a page)"),
      page("0 0 2000 2000", "0 0 1 rg 100 100 1800 1800 re f"),
      page("0 0 60 90", "0 1 0 RG 4 w 5 5 m 55 85 l S"),
      page("0 0 100 100", "0.5 g 0 0 100 50 re f"),
  };
  std::string list;
  for (int k : kids) list += std::to_string(k) + " 0 R ";
  b.Set(pages, "<< /Type /Pages /Kids [" + list + "] /Count " + std::to_string(kids.size()) + " >>");
  const fs::path pdf = dir / "pages.pdf";
  WriteUnderCatalog(pdf, b, pages);
  for (const char* format : {"ppm", "png"}) {
    SCOPED_TRACE(format);
    std::string files[2], out[2], err[2];
    int code[2];
    const char* threads[2] = {"1", "4"};
    for (int i = 0; i < 2; ++i) {
      const fs::path o = dir / (std::string(threads[i]) + "-%d." + format);
      auto r = RunProcess({MiraPath(), "render", pdf.string(), "--all", "--dpi", "150", "--threads", threads[i], "-o",
                           o.string()});
      code[i] = r.exit_code;
      out[i] = r.out;
      err[i] = r.err;
      for (size_t n = 1; n <= kids.size(); ++n)
        files[i] += ReadFileBytes(dir / (std::string(threads[i]) + "-" + std::to_string(n) + "." + format)) + "|";
      // The lines name the files each run wrote.
      for (size_t at; (at = out[i].find(dir.string() + "/" + threads[i] + "-")) != std::string::npos;)
        out[i].erase(at, dir.string().size() + 3);
    }
    EXPECT_EQ(code[0], 0) << err[0];
    EXPECT_EQ(code[1], code[0]);
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(err[1], err[0]);
    EXPECT_NE(err[0].find("page 2: the file is damaged (what was drawn was written)"), std::string::npos) << err[0];
    EXPECT_GT(files[0].size(), 1000u);
    EXPECT_TRUE(files[1] == files[0]) << "pixels differ between one thread and four";
  }
  fs::remove_all(dir);
}

// A PNG file's rows as libpng reads them back, and the file libpng writes of them when it picks
// each row's filter itself (at the compression level mira uses).
struct PngRows {
  png_uint_32 width = 0, height = 0;
  int colorType = 0;
  std::vector<std::vector<uint8_t>> rows;
};

bool ReadPngRows(const std::string& bytes, PngRows& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  size_t at = 0;
  struct Source {
    const std::string* bytes;
    size_t* at;
  } source{&bytes, &at};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, size_t n) {
    auto* src = static_cast<Source*>(png_get_io_ptr(p));
    if (*src->at + n > src->bytes->size()) png_error(p, "short");
    std::memcpy(data, src->bytes->data() + *src->at, n);
    *src->at += n;
  });
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colorType = png_get_color_type(png, info);
  out.rows.assign(out.height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
  for (auto& row : out.rows) png_read_row(png, row.data(), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::string WritePngChoosingFilters(const PngRows& image) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, image.width, image.height, 8, image.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (const auto& row : image.rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// mira render names each row's filter to libpng itself: the files hold the bytes libpng's own
// search writes, on pages of text, images, shadings and gray, and on pages one pixel wide or tall.
TEST(RenderCommand, PngRowsCarryTheFiltersLibpngWouldChoose) {
  const fs::path dir = TempDir();
  std::vector<std::pair<std::string, std::vector<std::string>>> cases;
  // One page of the box and content given.
  const auto onePage = [&](const std::string& name, const std::string& box, const std::string& content) {
    PdfBuilder b;
    const int pages = b.Reserve();
    const int c = b.AddStream("", content);
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [" + box +
                           "] /Resources << >> /Contents " + std::to_string(c) + " 0 R >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    const fs::path pdf = dir / name;
    WriteUnderCatalog(pdf, b, pages);
    cases.push_back({pdf.string(), {"--dpi", "72"}});
  };
  onePage("thin.pdf", "0 0 1 90", "1 0 0 rg 0 0 1 90 re f 0.2 g 0 30 1 20 re f 0 0 1 rg 0 70 1 5 re f");
  onePage("flat.pdf", "0 0 90 1", "1 0 0 rg 0 0 30 1 re f 0.4 g 30 0 20 1 re f 0 1 0 rg 60 0 5 1 re f");
  onePage("bands.pdf", "0 0 120 80", "1 0 0 rg 0 0 120 80 re f 0 0 1 rg 10 10 50 30 re f 0.5 g 40 20 70 50 re f");
  for (const CorpusFile& f : Corpus()) {
    if (f.rel == "pdfjs/XiaoBiaoSong.pdf" || f.rel == "pysample/imagemagick-images.pdf" ||
        f.rel == "pdfjs/tiling_patterns_variations.pdf" || f.rel == "pysample/grayscale-image.pdf") {
      cases.push_back({f.path.string(), {"--dpi", "72"}});
      cases.push_back({f.path.string(), {"--dpi", "110", "--gray"}});
    }
  }
  for (const auto& [file, options] : cases) {
    SCOPED_TRACE(file + " " + options.back());
    const fs::path o = dir / "page.png";
    std::vector<std::string> args = {MiraPath(), "render", file, "--page", "1", "--force", "-o", o.string()};
    args.insert(args.end(), options.begin(), options.end());
    auto r = RunProcess(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string written = ReadFileBytes(o);
    PngRows image;
    ASSERT_TRUE(ReadPngRows(written, image));
    EXPECT_GT(image.height, 0u);
    EXPECT_TRUE(WritePngChoosingFilters(image) == written) << image.width << "x" << image.height;
  }
  fs::remove_all(dir);
}

// A page drawn in bands goes to a PPM file band by band, each band's rows packed where they were
// drawn: the file holds the rows the PNG of the same page holds, on one thread and on four, for
// widths that leave a few pixels past the wide steps of the packing.
TEST(RenderCommand, BandedPpmRowsAreThoseOfThePng) {
  const fs::path dir = TempDir();
  PdfBuilder b;
  const int pages = b.Reserve();
  std::string kids;
  for (const char* width : {"2000", "2001"}) {
    const int c = b.AddStream("", std::string("1 0 0 rg 0 0 ") + width +
                                      " 700 re f 0 0.5 1 rg 3 600 1990 700 re f 0.3 g 0 1500 1999.7 300 re f "
                                      "0 1 0 RG 7 w 1 1 m 1999 1999 l S");
    kids += std::to_string(b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " + width +
                                 " 2000] /Resources << >> /Contents " + std::to_string(c) + " 0 R >>")) +
            " 0 R ";
  }
  b.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 2 >>");
  const fs::path pdf = dir / "wide.pdf";
  WriteUnderCatalog(pdf, b, pages);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    for (const char* format : {"ppm", "png"}) {
      auto r = RunProcess({MiraPath(), "render", pdf.string(), "--all", "--dpi", "150", "--threads", threads, "--force",
                           "-o", (dir / (std::string("p-%d.") + format)).string()});
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    for (const char* page : {"1", "2"}) {
      SCOPED_TRACE(page);
      PngRows image;
      ASSERT_TRUE(ReadPngRows(ReadFileBytes(dir / (std::string("p-") + page + ".png")), image));
      ASSERT_EQ(image.colorType, PNG_COLOR_TYPE_RGB);
      std::string expected = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
      for (const auto& row : image.rows) expected.append(reinterpret_cast<const char*>(row.data()), row.size());
      EXPECT_TRUE(ReadFileBytes(dir / (std::string("p-") + page + ".ppm")) == expected)
          << image.width << "x" << image.height;
    }
  }
  fs::remove_all(dir);
}

TEST(RenderCommand, DrawsAnnotationsUnlessTurnedOff) {
  const fs::path dir = TempDir();
  const fs::path pdf = dir / "annot.pdf";
  // A white 20 x 20 page with a widget whose appearance fills its rectangle black.
  PdfBuilder b;
  const int form = b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 g 0 0 1 1 re f");
  const int annot = b.Add("<< /Type /Annot /Subtype /Widget /Rect [0 0 20 20] /AP << /N " + std::to_string(form) +
                          " 0 R >> >>");
  const int contents = b.AddStream("", "");
  const int page = b.Reserve();
  const int pages = b.Add("<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 20 20] /Contents " +
                  std::to_string(contents) + " 0 R /Annots [" + std::to_string(annot) + " 0 R] >>");
  WriteUnderCatalog(pdf, b, pages);
  const std::string header = "P5\n20 20\n255\n";
  for (const bool off : {false, true}) {
    std::vector<std::string> argv{MiraPath(), "render", pdf.string(), "--gray", "-o", (dir / "a.ppm").string()};
    if (off) argv.push_back("--no-annotations");
    auto r = RunProcess(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string px = ReadFileBytes(dir / "a.ppm");
    ASSERT_EQ(px.size(), header.size() + 400);
    EXPECT_EQ(px[header.size() + 210], off ? '\xff' : '\0');
  }
  fs::remove_all(dir);
}

TEST(RenderCommand, ViewPaintsThroughTheRenderer) {
  const fs::path dir = TempDir();
  const fs::path pdf = dir / "view.pdf";
  // Three pages with content crossing tile edges; page 2 turned.
  PdfBuilder b;
  const int c1 = b.AddStream("", "0.2 g 10 10 500 700 re f 1 0 0 rg 100 100 m 500 600 l 300 50 l f");
  const int c2 = b.AddStream("", "0 0 1 rg 50 50 200 100 re f");
  const int pages = b.Reserve();
  const int p1 = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                       std::to_string(c1) + " 0 R >>");
  const int p2 = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents " +
                       std::to_string(c2) + " 0 R >>");
  const int p3 = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 300 300] /Contents " +
                       std::to_string(c1) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(p1) + " 0 R " + std::to_string(p2) + " 0 R " +
                   std::to_string(p3) + " 0 R] /Count 3 >>");
  WriteUnderCatalog(pdf, b, pages);
  auto render = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{MiraPath(), "render", pdf.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
  };
  // Single pages: the bytes of plain rendering, whole or in tiles.
  for (const char* page : {"1", "2"}) {
    SCOPED_TRACE(page);
    ASSERT_EQ(render({"--page", page, "--dpi", "50", "-o", (dir / "plain.ppm").string()}).exit_code, 0);
    auto v = render({"--page", page, "--dpi", "50", "--view", "single", "-o", (dir / "view.ppm").string()});
    ASSERT_EQ(v.exit_code, 0) << v.err;
    EXPECT_NE(v.out.find(std::string("page: ") + page + "\nsize: "), std::string::npos) << v.out;
    ASSERT_EQ(render({"--page", page, "--dpi", "50", "--view", "single", "--tile", "64", "-o",
                      (dir / "tiled.ppm").string()}).exit_code, 0);
    EXPECT_EQ(ReadFileBytes(dir / "view.ppm"), ReadFileBytes(dir / "plain.ppm"));
    EXPECT_EQ(ReadFileBytes(dir / "tiled.ppm"), ReadFileBytes(dir / "plain.ppm"));
  }
  // A gray surface of the view answers dither mode 0 and no transfer table: its pixels stay as
  // drawn, gray 0.2 (51) among them, a level no dithering to two, four or eight levels gives.
  ASSERT_EQ(render({"--page", "1", "--dpi", "50", "--gray", "-o", (dir / "plain.pgm").string()}).exit_code, 0);
  ASSERT_EQ(render({"--page", "1", "--dpi", "50", "--gray", "--view", "single", "--tile", "64", "-o",
                    (dir / "view.pgm").string()}).exit_code, 0);
  const std::string grayView = ReadFileBytes(dir / "view.pgm");
  EXPECT_EQ(grayView, ReadFileBytes(dir / "plain.pgm"));
  EXPECT_NE(grayView.find('\x33', 20), std::string::npos);
  // The continuous column: every page in one image, with a page gap of margin around it.
  auto c = render({"--dpi", "36", "--view", "continuous", "-o", (dir / "column.ppm").string()});
  ASSERT_EQ(c.exit_code, 0) << c.err;
  // Width (792 + 16) x 0.5 = 404 (the turned page is the widest); height (792 + 612 + 300 + 2 x 8 + 16)
  // x 0.5 = 868.
  EXPECT_NE(c.out.find("pages: 1-3\nsize: 404x868\n"), std::string::npos) << c.out;
  ASSERT_EQ(render({"--dpi", "36", "--view", "continuous", "--tile", "100", "-o", (dir / "ctiled.ppm").string()}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir / "column.ppm"), ReadFileBytes(dir / "ctiled.ppm"));
  // Usage errors.
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"--tile", "64", "-o", (dir / "x.ppm").string()}, "--tile needs --view"},
      {{"--view", "reflow", "-o", (dir / "x.ppm").string()}, "--view takes"},
      {{"--view", "continuous", "--page", "2", "-o", (dir / "x.ppm").string()}, "every page"},
      {{"--view", "single", "--tile", "0", "-o", (dir / "x.ppm").string()}, "--tile takes"},
  };
  for (const Case& u : cases) {
    auto r = render(u.args);
    EXPECT_EQ(r.exit_code, 2) << u.err;
    EXPECT_NE(r.err.find(u.err), std::string::npos) << r.err;
  }
  fs::remove_all(dir);
}

TEST(RenderCommand, StartsWithoutTheTextStackOrTheGlLibraries) {
  // Those are opened by the commands that draw system text or on the GPU, libcrypto by the first
  // digest or cipher and fontconfig by the first system font looked for; loading them in every process would more than double the start-up of
  // a page drawn. The commands run in the driver, which `mira` starts.
  if (!HaveTool("ldd")) GTEST_SKIP() << "ldd not installed";
  const std::string driver = (fs::path(MiraPath()).parent_path() / "mira-driver").string();
  const ProcessResult r = RunProcess({"ldd", driver});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
  for (const char* library : {"libpango", "libcairo", "libglib", "libX11", "libEGL", "libGLESv2", "libGLdispatch",
                              "libcrypto", "libfontconfig", "libfreetype"})
    EXPECT_EQ(r.out.find(library), std::string::npos) << library;
}

}  // namespace
}  // namespace mira::testkit

namespace mira::testkit {
namespace {

// A page past the pixel limits at the resolution asked is refused whole, in one line that names the
// limit and the resolution that fits, on every drawing route; an image past them is left out of
// its page, told in words. No internal code reaches the user.
TEST(RenderCommand, PagesPastThePixelLimitAreRefusedWithTheResolutionThatFits) {
  const fs::path dir = TempDir() / "limit";
  fs::create_directories(dir);
  auto write = [&](const char* name, const char* box, const std::string& content, const std::string& resources) {
    PdfBuilder b;
    const int pages = b.Reserve();
    const int c = b.AddStream("", content);
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [" + box +
                           "] /Resources << " + resources + " >> /Contents " + std::to_string(c) + " 0 R >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    const fs::path p = dir / name;
    WriteUnderCatalog(p, b, pages);
    return p.string();
  };
  const std::string square = "0 0 1 rg 0 0 100 100 re f";
  const std::string strip = write("strip.pdf", "0 0 2147483647 500", square, "");
  const std::string huge = write("huge.pdf", "0 0 2147483647 2147483647", square, "");
  const std::string large = write("large.pdf", "0 0 1224 1584", square, "");
  const std::string withImage =
      write("image.pdf", "0 0 300 300", "q 200 0 0 200 0 0 cm /Im1 Do Q " + square,
            "/XObject << /Im1 << /Type /XObject /Subtype /Image /Width 2147483647 /Height 2147483647 /ColorSpace "
            "/DeviceGray /BitsPerComponent 8 /Length 0 >> >>");
  const std::string out = (dir / "out.ppm").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* err;
  } cases[] = {
      {"a strip of a page", {strip, "-o", out}, 1,
       "page 1: 2147483648x500 pixels is too large to draw (a page is drawn into at most 2^30 pixels, 1000000 a side; "
       "no resolution of 1 dpi or more fits)"},
      {"a page of 2147483647 points a side", {huge, "-o", out}, 1, "no resolution of 1 dpi or more fits"},
      {"through the document layer", {strip, "--view", "single", "-o", out}, 1, "no resolution of 1 dpi or more fits"},
      {"on the GPU", {strip, "--gpu", "-o", out}, 1, "no resolution of 1 dpi or more fits"},
      {"past the area at 1700 dpi", {large, "--dpi", "1700", "-o", out}, 1,
       "28900x37400 pixels is too large to draw (a page is drawn into at most 2^30 pixels, 1000000 a side; --dpi 1694 fits)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{MiraPath(), "render"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunProcess(argv, 30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // The resolution named fits.
  auto r = RunProcess({MiraPath(), "render", large, "--dpi", "1694", "--gray", "--threads", "2", "-o", out}, 120);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  fs::remove(out);
  // The image is left out and the rest of its page drawn.
  r = RunProcess({MiraPath(), "render", withImage, "-o", out});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "mira render: " + withImage + ": page 1: an image is damaged, unsupported or too large and was left out\n");
  EXPECT_TRUE(fs::exists(out));
}

}  // namespace
}  // namespace mira::testkit
