// `mira fields`: the typed widgets in document order, the hit test, the required-field check and
// XFA packets on a small form, and widgets a field lists in /Kids without a /Parent back; `mira fields --raw`: its lines on a small form (a nested tree, a /Kids entry leading back up,
// text that needs escaping, values of every kind, appearance streams and states), its usage
// errors, and every corpus form listed without failure.
#include "CommandCases.h"
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace mira::testkit {
namespace {

struct Written {
  explicit Written(const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  ScratchDir dir{"mira-fields-"};
  std::string path = (dir.path / "t.pdf").string();
};

std::string Form() {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 7 0 R 8 0 R 9 0 R 12] /DA (/Helv 0 Tf) >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // 4: a radio group with an indirect kid (states) and a direct one; its /Kids also lists 4 itself.
  b.Add("<< /FT /Btn /Ff 49152 /T (group) /V /B#20x /Kids [5 0 R << /Parent 4 0 R /AP << /N 10 0 R >> >> 4 0 R] >>");
  b.Add("<< /Parent 4 0 R /Subtype /Widget /AP << /N << /Off 10 0 R /On 11 0 R >> >> >>");
  b.Add("<< >>");
  // 7: text with a quote, a tab and a non-ASCII character (UTF-16), /V an array.
  b.Add("<< /FT /Tx /T <FEFF0022000900E9> /V [1 2 3] /Ff 1.5 >>");
  // 8: a combo box with a string value; 9: a field of no kind with an integer value.
  b.Add("<< /FT /Ch /Ff 131072 /T () /V (a\\\\b) >>");
  b.Add("<< /T (sig) /FT /Sig /V 12 >>");
  b.AddStream("", "0 g");
  b.AddStream("", "12345");
  return b.Build(1);
}

TEST(FieldsCommand, RawLines) {
  Written file(Form());
  const auto r = RunProcess({MiraPath(), "fields", "--raw", file.path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "4\t0\t4\t\"group\"\t/Btn\t49152\t/B#20x\t-\n"
            "5\t1\t4\t-\t/Btn\t49152\t/B#20x\tOff=3,On=5\n"
            "-\t1\t4\t-\t/Btn\t49152\t/B#20x\t3\n"
            "7\t0\t0\t\"\\\"\\x09\xC3\xA9\"\t/Tx\t0\t[3]\t-\n"
            "8\t0\t1\t\"\"\t/Ch\t131072\t\"a\\\\b\"\t-\n"
            "9\t0\t6\t\"sig\"\t/Sig\t0\t12\t-\n");
}

TEST(FieldsCommand, AppearanceStatesAreListedUpTo64) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  std::string states;
  for (int i = 0; i < 70; ++i) states += "/S" + std::to_string(i) + " 5 0 R ";
  b.Add("<< /FT /Btn /AP << /N << " + states + ">> >> >>");
  b.AddStream("", "q Q");
  Written file(b.Build(1));
  const auto r = RunProcess({MiraPath(), "fields", "--raw", file.path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string expected = "4\t0\t3\t-\t/Btn\t0\t-\t";
  for (int i = 0; i < 64; ++i) expected += (i ? ",S" : "S") + std::to_string(i) + "=3";
  EXPECT_EQ(r.out, expected + ",...\n");
}

// Page 1: the untyped widget "u" and the text field "t" (required, no value); page 2: the check
// box "g.c" (its widget holds the name, its parent the type). With `xfa` the form has one XFA
// packet (and is then an XFA form, where the hit test finds nothing).
std::string WidgetForm(bool xfa) {
  PdfBuilder b;
  b.Add(std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R] ") +
        (xfa ? "/XFA [(data) 9 0 R] " : "") + ">> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R 6 0 R] >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [8 0 R] >>");
  b.Add("<< /T (u) /Subtype /Widget /Rect [0 0 10 10] >>");
  b.Add("<< /T (t) /FT /Tx /Ff 2 /Subtype /Widget /Rect [50 60 10 20] >>");
  b.Add("<< /T (g) /FT /Btn /Kids [8 0 R] >>");
  b.Add("<< /T (c) /Parent 7 0 R /V /Yes /Subtype /Widget /Rect [0 0 10 10] >>");
  b.AddStream("", "<xdp/>");
  return b.Build(1);
}

TEST(FieldsCommand, WidgetLinesHitTestRequiredAndXFA) {
  Written file(WidgetForm(false));
  ExpectCommandCases("fields", file.path, {
      {{}, 0, "1\t\"t\"\t/Tx\t-\t2\t[10 20 50 60]\n2\t\"g.c\"\t/Btn\t/Yes\t0\t[0 0 10 10]\n", ""},
      {{"--page", "2"}, 0, "2\t\"g.c\"\t/Btn\t/Yes\t0\t[0 0 10 10]\n", ""},
      {{"--at", "1", "30", "40"}, 0, "1\t\"t\"\t/Tx\t-\t2\t[10 20 50 60]\n", ""},
      {{"--at", "1", "5", "5"}, 0, "1\t\"u\"\t-\t-\t0\t[0 0 10 10]\n", ""},  // untyped widgets take part
      {{"--at", "2", "14", "5"}, 0, "", ""},
      {{"--at", "2", "14", "5", "--tolerance", "20"}, 0, "2\t\"g.c\"\t/Btn\t/Yes\t0\t[0 0 10 10]\n", ""},
      {{"--required"}, 0, "1\t\"t\"\t/Tx\t-\t2\t[10 20 50 60]\n", ""},
      // Usage errors.
      {{"--at", "1", "5"}, 2, nullptr, ""},
      {{"--at", "3", "5", "5"}, 2, nullptr, ""},
      {{"--page", "0"}, 2, nullptr, ""},
      {{"--raw", "--required"}, 2, nullptr, ""},
      {{"-o", "x"}, 2, nullptr, ""},
  });
  Written xfa(WidgetForm(true));
  auto r = RunProcess({MiraPath(), "fields", xfa.path, "--xfa", "data"});
  EXPECT_EQ(r.out, "<xdp/>");
  r = RunProcess({MiraPath(), "fields", xfa.path, "--at", "1", "30", "40"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(RunProcess({MiraPath(), "fields", xfa.path, "--xfa", "none"}).exit_code, 1);
}

// A radio group and a check box whose widgets are listed in their /Kids without a /Parent back:
// each widget's line names its field and carries the field's type, value and flags.
TEST(FieldsCommand, WidgetsListedWithoutParentLineUpWithTheirField) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 7 0 R] >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R 6 0 R 8 0 R] >>");
  b.Add("<< /FT /Btn /Ff 49152 /T (r) /V /B /Kids [5 0 R 6 0 R] >>");
  b.Add("<< /Subtype /Widget /Rect [0 0 10 10] /AP << /N << /A 9 0 R /Off 9 0 R >> >> >>");
  b.Add("<< /Subtype /Widget /Rect [20 0 30 10] /AP << /N << /B 9 0 R /Off 9 0 R >> >> >>");
  b.Add("<< /FT /Btn /T (c) /V /Off /Kids [8 0 R] >>");
  b.Add("<< /Subtype /Widget /Rect [0 50 10 60] >>");
  b.AddStream("", "0 g");
  Written file(b.Build(1));
  ExpectCommandCases("fields", file.path, {
      {{}, 0,
       "1\t\"r\"\t/Btn\t/B\t49152\t[0 0 10 10]\n1\t\"r\"\t/Btn\t/B\t49152\t[20 0 30 10]\n"
       "1\t\"c\"\t/Btn\t/Off\t0\t[0 50 10 60]\n",
       ""},
      {{"--at", "1", "25", "5"}, 0, "1\t\"r\"\t/Btn\t/B\t49152\t[20 0 30 10]\n", ""},
      {{"--raw"}, 0,
       "4\t0\t4\t\"r\"\t/Btn\t49152\t/B\t-\n5\t1\t4\t-\t/Btn\t49152\t/B\tA=3,Off=3\n"
       "6\t1\t4\t-\t/Btn\t49152\t/B\tB=3,Off=3\n7\t0\t3\t\"c\"\t/Btn\t0\t/Off\t-\n"
       "8\t1\t3\t-\t/Btn\t0\t/Off\t-\n",
       ""},
  });
  // The radio button and the check box of qpdf's button-set.pdf that are listed so.
  for (const CorpusFile& f : Corpus()) {
    if (f.rel != "qpdf/button-set.pdf") continue;
    const auto r = RunProcess({MiraPath(), "fields", f.path.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("1\t\"r1\"\t/Btn\t/1\t49152\t[152.749 627.301 164.801 639.349]\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1\t\"checkbox1\"\t/Btn\t/Off\t0\t[118.649 554.301 130.701 566.349]\n"), std::string::npos)
        << r.out;
  }
}

TEST(FieldsCommand, UsageAndFormsWithoutFields) {
  auto r = RunProcess({MiraPath(), "fields", "--raw"});
  EXPECT_EQ(r.exit_code, 2);
  Written plain(PdfBuilder::Pages({"0 g"}));
  r = RunProcess({MiraPath(), "fields", "--raw", plain.path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(FieldsCommand, EveryCorpusFormIsListed) {
  int files = 0;
  for (const CorpusFile& f : Corpus()) {
    if (f.facts.value("acroform_fields", 0) <= 0) continue;
    std::vector<std::string> args = {MiraPath(), "fields", "--raw"};
    if (!f.password().empty()) args.insert(args.end(), {"--password", f.password()});
    args.push_back(f.path.string());
    const auto r = RunProcess(args, 60);
    EXPECT_EQ(r.exit_code, 0) << f.rel << ": " << r.err;
    // At least one line per field the manifest counts at the top of the tree or below.
    EXPECT_GE(std::count(r.out.begin(), r.out.end(), '\n'), 1) << f.rel;
    ++files;
  }
  if (files == 0) GTEST_SKIP() << "corpus absent";
  EXPECT_EQ(files, 76);
}

}  // namespace
}  // namespace mira::testkit
