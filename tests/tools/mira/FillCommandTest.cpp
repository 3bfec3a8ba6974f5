// `mira fill`: usage and exit codes, the lines it prints for each kind of field, the value and
// appearance of every widget of a field (also fields sharing a name), a value the font cannot show
// marking the form for readers, and the input kept as a prefix of the output.
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// A text field "name" with two widgets (kids without /T), a combo box "city", a check box "ok" (on
// state Yes), a read-only text field "fixed" and a text field "cjk" with a WinAnsi font.
std::string FormFile() {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R] >>");
  b.Add("<< /Fields [5 0 R 8 0 R 9 0 R 10 0 R 11 0 R] /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>");
  b.Add("<< /FT /Tx /T (name) /Kids [6 0 R 7 0 R] >>");
  b.Add("<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 3 0 R /Rect [10 10 110 30] >>");
  b.Add("<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 3 0 R /Rect [10 40 110 60] /MK << /R 90 >> >>");
  b.Add("<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (city) /P 3 0 R /Rect [10 70 110 90] /Opt [(Paris) (Rome)] >>");
  b.Add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (ok) /P 3 0 R /Rect [10 100 20 110] /AS /Off "
        "/AP << /N << /Yes 12 0 R /Off 12 0 R >> >> >>");
  b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 1 /T (fixed) /P 3 0 R /Rect [10 120 110 140] >>");
  b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (cjk) /P 3 0 R /Rect [10 150 110 170] >>");
  b.AddStream("/BBox [0 0 10 10]", "0 0 10 10 re S");
  return b.Build(1);
}

ProcessResult Mira(std::vector<std::string> args) {
  args.insert(args.begin(), MiraPath());
  return RunProcess(args);
}

TEST(FillCommandTest, UsageAndRefusals) {
  ScratchDir dir("mira-fill-");
  const fs::path in = dir.path / "in.pdf", out = dir.path / "out.pdf";
  std::ofstream(in, std::ios::binary) << FormFile();
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } rows[] = {
      {{"fill", in.string(), "-o", out.string()}, 2, "NAME=VALUE"},
      {{"fill", in.string(), "name", "-o", out.string()}, 2, "expected NAME=VALUE"},
      {{"fill", in.string(), "=x", "-o", out.string()}, 2, "expected NAME=VALUE"},
      {{"fill", in.string(), "name=x"}, 2, "-o OUT"},
      {{"fill", in.string(), "nobody=x", "-o", out.string()}, 1, "no field named \"nobody\""},
      {{"fill", (dir.path / "missing.pdf").string(), "name=x", "-o", out.string()}, 1, ""},
      {{"fill", in.string(), "name=x", "-o", (dir.path / "no-dir" / "out.pdf").string()}, 1, ""},
      {{"fill", in.string(), "name=x", "ok=Maybe", "-o", out.string()}, 1, "the check box \"ok\" has no state \"Maybe\""},
  };
  for (const auto& row : rows) {
    const ProcessResult r = Mira(row.args);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(FillCommandTest, FillsEveryWidgetAndKeepsTheInputAsPrefix) {
  ScratchDir dir("mira-fill-");
  const fs::path in = dir.path / "in.pdf", out = dir.path / "out.pdf";
  const std::string original = FormFile();
  std::ofstream(in, std::ios::binary) << original;
  const ProcessResult r = Mira({"fill", in.string(), "name=Zo\xC3\xA9 \xE2\x82\xAC", "city=Rome", "ok=Yes", "fixed=x",
                                "cjk=\xE4\xB8\xAD", "-o", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "filled: name\nfilled: city\nfilled: ok\nskipped: fixed (read-only)\nfilled: cjk (appearance left to the reader)\n"
                   "output: " + out.string() + "\n");
  const std::string saved = ReadFileBytes(out);
  EXPECT_EQ(saved.compare(0, original.size(), original), 0);
  EXPECT_EQ(ReadFileBytes(in), original);

  // The values, read back as the form lists them; both widgets of "name" have appearances.
  const ProcessResult raw = Mira({"fields", "--raw", out.string()});
  ASSERT_EQ(raw.exit_code, 0) << raw.err;
  EXPECT_NE(raw.out.find("\"name\"\t/Tx\t0\t\"Zo\xC3\xA9 \xE2\x82\xAC\""), std::string::npos) << raw.out;
  EXPECT_NE(raw.out.find("\"city\"\t/Ch\t131072\t\"Rome\""), std::string::npos) << raw.out;
  EXPECT_NE(raw.out.find("\"cjk\"\t/Tx\t0\t\"\xE4\xB8\xAD\"\t-"), std::string::npos) << raw.out;
  for (const char* widget : {"\n6\t1\t", "\n7\t1\t"}) {
    const size_t at = raw.out.find(widget);
    ASSERT_NE(at, std::string::npos) << raw.out;
    const std::string line = raw.out.substr(at + 1, raw.out.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.substr(line.rfind('\t') + 1), "-") << line;
  }
  EXPECT_NE(saved.find("/NeedAppearances true"), std::string::npos);

  // Filled again onto its own file: the output stays readable and the value changes.
  const ProcessResult again = Mira({"fill", out.string(), "name=second", "-o", out.string()});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(ReadFileBytes(out).compare(0, saved.size(), saved), 0);
  const ProcessResult listed = Mira({"fields", out.string()});
  EXPECT_NE(listed.out.find("\"name\"\t/Tx\t\"second\""), std::string::npos) << listed.out;

  if (HaveTool("qpdf")) {
    const ProcessResult check = RunProcess({"qpdf", "--check", out.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }
}

TEST(FillCommandTest, RawKeepsEveryKindOnTheDocumentLayer) {
  ScratchDir dir("mira-fill-");
  const fs::path in = dir.path / "in.pdf", out = dir.path / "out.pdf";
  std::ofstream(in, std::ios::binary) << FormFile();
  const ProcessResult r = Mira({"fill", "--raw", in.string(), "city=Paris", "ok=Yes", "-o", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "filled: city\nskipped: ok (check box)\noutput: " + out.string() + "\n");
  const ProcessResult listed = Mira({"fields", out.string()});
  EXPECT_NE(listed.out.find("\"ok\"\t/Btn\t-"), std::string::npos) << listed.out;
  // Without --raw the check box is switched on: its value and its state.
  const ProcessResult on = Mira({"fill", in.string(), "ok=Yes", "-o", out.string()});
  ASSERT_EQ(on.exit_code, 0) << on.err;
  EXPECT_EQ(on.out, "filled: ok\noutput: " + out.string() + "\n");
  EXPECT_NE(Mira({"fields", out.string()}).out.find("\"ok\"\t/Btn\t/Yes"), std::string::npos);
  if (HaveTool("qpdf")) {
    const ProcessResult j = RunProcess({"qpdf", "--json", "--json-key=acroform", out.string()});
    EXPECT_NE(j.out.find("\"appearancestate\": \"/Yes\""), std::string::npos) << j.out;
  }
}

// The program that fills buttons opens the document itself: the password reaches it however it was
// given, and the check box is switched in the encrypted output.
TEST(FillCommandTest, AnEncryptedFormTakesItsPasswordToTheButtons) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  ScratchDir dir("mira-fill-");
  const fs::path plain = dir.path / "plain.pdf", in = dir.path / "in.pdf", out = dir.path / "out.pdf";
  std::ofstream(plain, std::ios::binary) << FormFile();
  ASSERT_EQ(RunProcess({"qpdf", "--encrypt", "user", "owner", "256", "--", plain.string(), in.string()}).exit_code, 0);
  const fs::path passwordFile = dir.path / "password";
  std::ofstream(passwordFile) << "user\n";
  for (const auto& given : std::vector<std::vector<std::string>>{{"--password", "user"}, {"--password-file", passwordFile.string()}}) {
    std::vector<std::string> args = {"fill"};
    args.insert(args.end(), given.begin(), given.end());
    args.insert(args.end(), {in.string(), "ok=Yes", "-o", out.string()});
    const ProcessResult r = Mira(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "filled: ok\noutput: " + out.string() + "\n");
    EXPECT_NE(Mira({"fields", "--password", "user", out.string()}).out.find("\"ok\"\t/Btn\t/Yes"), std::string::npos);
  }
  const ProcessResult wrong = Mira({"fill", "--password", "nope", in.string(), "ok=Yes", "-o", out.string()});
  EXPECT_EQ(wrong.exit_code, 3) << wrong.err;
}

// The colour of pixel (x, y) of a binary PPM as 0xRRGGBB; -1 when it is not one.
long PixelOf(const std::string& ppm, int x, int y) {
  std::istringstream in(ppm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  if (magic != "P6" || x >= w || y >= h) return -1;
  const size_t at = static_cast<size_t>(in.tellg()) + 1 + 3 * (static_cast<size_t>(y) * w + x);
  if (at + 3 > ppm.size()) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + at);
  return (long{p[0]} << 16) | (long{p[1]} << 8) | p[2];
}

TEST(FillCommandTest, OtherProducersBackgroundsImagesAndStatesSurvive) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm absent";
  // The old appearance: a blue background at half opacity through an /ExtGState, a red image in
  // the right quarter, and field text.
  ScratchDir dir("mira-fill-kept-");
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [5 0 R] >>");
  b.Add("<< /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
        "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>");
  b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (old) /P 3 0 R /Rect [0 0 200 100] /AP << /N 6 0 R >> >>");
  b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << /ExtGState << /Half << /ca 0.5 >> >> "
              "/XObject << /Red 7 0 R >> /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
              "q /Half gs 0 0 1 rg 0 0 200 100 re f Q q 50 0 0 100 150 0 cm /Red Do Q "
              "/Tx BMC BT /Helv 12 Tf 2 40 Td (old) Tj ET EMC");
  b.AddStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
              std::string("\xFF\x00\x00", 3));
  const fs::path in = dir.path / "in.pdf", out = dir.path / "out.pdf";
  std::ofstream(in, std::ios::binary) << b.Build(1);
  ASSERT_EQ(Mira({"fill", in.string(), "t=new", "-o", out.string()}).exit_code, 0);
  auto render = [](const fs::path& file) { return RunProcess({"pdftoppm", "-r", "72", file.string()}).out; };
  const std::string before = render(in), after = render(out);
  // The half-blue background and the image, away from the text.
  for (const auto& [x, y] : {std::pair{100, 10}, std::pair{175, 50}, std::pair{120, 90}}) {
    EXPECT_EQ(PixelOf(after, x, y), PixelOf(before, x, y)) << x << "," << y;
    EXPECT_NE(PixelOf(after, x, y), 0xFFFFFF) << x << "," << y;
  }
}

TEST(FillCommandTest, TurnedWidgetsReadInTheirDirection) {
  if (!HaveTool("mutool")) GTEST_SKIP() << "mutool absent";
  // Four widgets turned by "MK" "R"; mutool's text lines give the reading direction (y down).
  const struct {
    int rotation;
    const char* rect;
    const char* dir;
  } rows[] = {
      {90, "20 20 50 200", "dir=\"0 -1\""},
      {180, "100 20 300 50", "dir=\"-1 0\""},
      {270, "350 20 380 200", "dir=\"0 1\""},
      {-90, "100 300 130 390", "dir=\"0 1\""},
  };
  for (const auto& row : rows) {
    ScratchDir dir("mira-fill-turned-");
    PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [5 0 R] >>");
    b.Add("<< /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
          "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>");
    b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /P 3 0 R /Rect [" + std::string(row.rect) +
          "] /MK << /R " + std::to_string(row.rotation) + " >> >>");
    const fs::path in = dir.path / "in.pdf", out = dir.path / "out.pdf";
    std::ofstream(in, std::ios::binary) << b.Build(1);
    ASSERT_EQ(Mira({"fill", in.string(), "t=Turned", "-o", out.string()}).exit_code, 0);
    const ProcessResult text = RunProcess({"mutool", "draw", "-F", "stext", "-o", "-", out.string()});
    EXPECT_NE(text.out.find(row.dir), std::string::npos) << row.rotation << "\n" << text.out;
  }
}

}  // namespace
}  // namespace mira::testkit

namespace mira::testkit {
namespace {

// List boxes: "single" (rows drawn in its appearance), "multi" (several selections allowed, export
// value pairs) and "bare" (an appearance without rows).
std::string ListFile() {
  const std::string rows =
      "/Tx BMC q 1 1 98 60 re W n 0.2 0.4 0.6 rg 1 47.2 98 13.8 re f BT /Helv 10 Tf 0 g 2 50 Td (o0) Tj ET "
      "BT 2 36.2 Td (o1) Tj ET Q EMC";
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 7 0 R] >>");
  b.Add("<< /Fields [5 0 R 6 0 R 7 0 R] /DA (/Helv 10 Tf 0 g) "
        "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>");
  b.Add("<< /Type /Annot /Subtype /Widget /FT /Ch /T (single) /P 3 0 R /Rect [0 0 100 62] /AP << /N 8 0 R >> "
        "/Opt [(o0) (o1) (o2) (o3) (o4) (o5) (o6) (o7)] >>");
  b.Add("<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (multi) /P 3 0 R /Rect [0 100 100 162] "
        "/AP << /N 9 0 R >> /Opt [[(e0) (Zero)] [(e1) (One)] (Two)] >>");
  b.Add("<< /Type /Annot /Subtype /Widget /FT /Ch /T (bare) /P 3 0 R /Rect [0 200 100 262] /AP << /N 10 0 R >> "
        "/Opt [(o0) (o1)] >>");
  b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 62]", rows);
  b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 62]", rows);
  b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 62]", "1 1 1 rg 0 0 100 62 re f /Tx BMC EMC");
  return b.Build(1);
}

TEST(FillCommandTest, ListBoxesSelectByExportValueOrText) {
  ScratchDir dir("mira-fill-list-");
  const fs::path in = dir.path / "in.pdf", out = dir.path / "out.pdf";
  const std::string original = ListFile();
  std::ofstream(in, std::ios::binary) << original;
  const struct {
    std::vector<std::string> assignments;
    const char* message;
  } refusals[] = {
      {{"single=o1", "single=o2"}, "\"single\" allows one selection"},
      {{"single=nope"}, "has no option \"nope\""},
      {{"multi=Nine"}, "has no option \"Nine\""},
      // On the document layer a pair is chosen by its export value only.
      {{"--raw", "multi=One"}, "has no option \"One\""},
  };
  for (const auto& row : refusals) {
    std::vector<std::string> args = {"fill", in.string()};
    args.insert(args.end(), row.assignments.begin(), row.assignments.end());
    args.insert(args.end(), {"-o", out.string()});
    const ProcessResult r = Mira(args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }

  const ProcessResult r = Mira({"fill", in.string(), "single=o6", "multi=Two", "bare=o1", "multi=e0", "-o", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "filled: single\nfilled: multi\nfilled: bare (appearance left to the reader)\noutput: " + out.string() + "\n");
  const std::string saved = ReadFileBytes(out);
  EXPECT_EQ(saved.compare(0, original.size(), original), 0);
  EXPECT_NE(saved.find("/NeedAppearances true"), std::string::npos);
  if (!HaveTool("qpdf")) return;
  EXPECT_EQ(RunProcess({"qpdf", "--check", out.string()}).exit_code, 0);
  const struct {
    const char* object;
    std::vector<std::string> expected;
  } objects[] = {
      {"5", {"/V (o6)", "/I [ 6 ]", "/TI 4"}},
      // Values and indices in the options' order, whatever order they were named in.
      {"6", {"/V [ (e0) (Two) ]", "/I [ 0 2 ]"}},
      {"7", {"/V (o1)", "/I [ 1 ]"}},
  };
  for (const auto& row : objects) {
    const ProcessResult shown = RunProcess({"qpdf", "--show-object=" + std::string(row.object), out.string()});
    for (const std::string& e : row.expected) EXPECT_NE(shown.out.find(e), std::string::npos) << shown.out;
  }
}

// Choices are committed as the reader commits them: a value names an option by its export value,
// else by its text shown; a combo box takes a value no option has as typed text, without indices.
TEST(FillCommandTest, ChoicesNameOptionsAsTheReaderDoes) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  ScratchDir dir("mira-fill-choice-");
  const struct {
    std::string file;
    std::vector<std::string> assignments;
    const char* object;
    std::vector<std::string> present, absent;
  } rows[] = {
      {ListFile(), {"multi=One"}, "6", {"/V (e1)", "/I [ 1 ]"}, {}},
      {ListFile(), {"multi=Two", "multi=Zero", "multi=e0"}, "6", {"/V [ (e0) (Two) ]", "/I [ 0 2 ]"}, {}},
      {FormFile(), {"city=Rome"}, "8", {"/V (Rome)", "/I [ 1 ]", "/AP"}, {}},
      {FormFile(), {"city=Venice"}, "8", {"/V (Venice)", "/AP"}, {"/I "}},
      // A combo box NAME given again takes its last value.
      {FormFile(), {"city=Rome", "city=Paris"}, "8", {"/V (Paris)", "/I [ 0 ]"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.assignments.front());
    const fs::path in = dir.path / "in.pdf", out = dir.path / "out.pdf";
    std::ofstream(in, std::ios::binary | std::ios::trunc) << row.file;
    std::vector<std::string> args = {"fill", in.string()};
    args.insert(args.end(), row.assignments.begin(), row.assignments.end());
    args.insert(args.end(), {"-o", out.string()});
    const ProcessResult r = Mira(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string name = row.assignments.front().substr(0, row.assignments.front().find('='));
    EXPECT_NE(r.out.find("filled: " + name + "\n"), std::string::npos) << r.out;
    const ProcessResult shown = RunProcess({"qpdf", "--show-object=" + std::string(row.object), out.string()});
    for (const std::string& e : row.present) EXPECT_NE(shown.out.find(e), std::string::npos) << shown.out;
    for (const std::string& e : row.absent) EXPECT_EQ(shown.out.find(e), std::string::npos) << shown.out;
    fs::remove(out);
  }
}

// The font a default appearance names is looked up in the field's own /DR (on the widget, then up
// its parents), then in the form's /DR, and the appearance's resources carry the font found, so that
// its content's font name resolves in every reader.
TEST(FillCommandTest, TheAppearanceCarriesTheFontOfTheFieldsOwnResources) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  ScratchDir dir("mira-fill-");
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 7 0 R] >>");
  // The form's resources lack /F1; the widget's own hold it (object 6), and its parent's hold /F2.
  b.Add("<< /Fields [5 0 R 8 0 R] /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (own) /P 3 0 R /Rect [10 10 110 30] /DA (/F1 10 Tf 0 g) "
        "/DR << /Font << /F1 6 0 R >> >> >>");
  b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  b.Add("<< /Type /Annot /Subtype /Widget /Parent 8 0 R /P 3 0 R /Rect [10 40 110 60] >>");
  b.Add("<< /FT /Tx /T (inherited) /Kids [7 0 R] /DA (/F2 10 Tf 0 g) /DR << /Font << /F2 9 0 R >> >> >>");
  b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  const fs::path in = dir.path / "in.pdf", out = dir.path / "out.pdf";
  std::ofstream(in, std::ios::binary) << b.Build(1);
  const auto r = Mira({"fill", in.string(), "own=Courier text", "inherited=Times text", "-o", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The normal appearance of each widget, and the font its resources give under the name.
  for (const auto& [widget, name, font] : {std::tuple{"5", "F1", "6 0 R"}, std::tuple{"7", "F2", "9 0 R"}}) {
    SCOPED_TRACE(name);
    const auto annot = RunProcess({"qpdf", "--show-object=" + std::string(widget), out.string()});
    const size_t n = annot.out.find("/N ");
    ASSERT_NE(n, std::string::npos) << annot.out;
    const std::string stream = annot.out.substr(n + 3, annot.out.find(" 0 R", n) - n - 3);
    const auto ap = RunProcess({"qpdf", "--show-object=" + stream, out.string()});
    EXPECT_NE(ap.out.find("/Font << /" + std::string(name) + " " + font + " >>"), std::string::npos) << ap.out;
  }
}

}  // namespace
}  // namespace mira::testkit
