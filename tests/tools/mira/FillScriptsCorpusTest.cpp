// `mira fill --scripts` on the corpus forms with scripts: the totals a form's calculations give
// for amounts typed into it, formatted as its format scripts say; values its keystroke scripts
// refuse (a letter in a number, an impossible date); and one value in every text field of every
// such form, with a file qpdf accepts each time.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// A copy of a corpus file in the scratch folder.
fs::path CopyOf(const CorpusFile& file, const ScratchDir& dir) {
  const fs::path copy = dir.path / fs::path(file.rel).filename();
  fs::copy_file(file.path, copy, fs::copy_options::overwrite_existing);
  return copy;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The file with its streams uncompressed (qpdf's QDF form), as one text.
std::string Uncompressed(const fs::path& pdf) {
  const fs::path qdf = pdf.string() + ".qdf";
  RunProcess({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), qdf.string()}, 120);
  std::ifstream in(qdf, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FillScriptsCorpusTest, CalculationsFormatsAndRefusals) {
  const CorpusFile* tax = CorpusFileNamed("pdfjs/160F-2019.pdf");
  const CorpusFile* dates = CorpusFileNamed("pdfjs/dates.pdf");
  if (!tax || !dates) GTEST_SKIP() << "corpus absent";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  ScratchDir dir("mira-fill-scripts-");
  const double amounts[] = {100, 23.5, 7.25};
  double total = 0;
  for (double a : amounts) total += a;
  std::ostringstream sum;
  sum << total;
  const struct {
    const CorpusFile* file;
    std::vector<std::string> pairs;
    std::vector<std::string> lines;
    const char* shown;  // a text the saved appearances show, or null
  } rows[] = {
      {tax,
       {"N.REM1=100", "N.REM2=23.5", "N.REM3=7.25"},
       {"filled: N.REM1", "filled: N.REM2", "filled: N.REM3", "calculated: T.TOTREM = " + sum.str()},
       "(130,75) Tj"},
      // The field's keystroke script takes digits only.
      {tax, {"F.1=12a"}, {"rejected: F.1"}, nullptr},
      {dates, {"Date1_af_date=28-Feb-20"}, {"filled: Date1_af_date"}, "(28-Feb-20) Tj"},
      {dates, {"Date1_af_date=30-Feb-20"}, {"rejected: Date1_af_date"}, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file->rel + " " + r.pairs.front());
    const fs::path in = CopyOf(*r.file, dir);
    const fs::path out = dir.path / "out.pdf";
    std::vector<std::string> args = {MiraPath(), "fill", "--scripts", in.string()};
    args.insert(args.end(), r.pairs.begin(), r.pairs.end());
    args.insert(args.end(), {"-o", out.string()});
    const ProcessResult p = RunProcess(args, 300);
    ASSERT_EQ(p.exit_code, 0) << p.err;
    const std::vector<std::string> lines = Lines(p.out);
    for (const std::string& line : r.lines) {
      EXPECT_TRUE(Has(lines, line)) << line << " in\n" << p.out;
    }
    if (r.shown) {
      EXPECT_NE(Uncompressed(out).find(r.shown), std::string::npos) << r.shown;
    }
  }
}

TEST(FillScriptsCorpusTest, EveryScriptedFormTakesAValueInEachTextField) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  ScratchDir dir("mira-fill-scripts-sweep-");
  const auto forms = CorpusSweep([](const CorpusFile& f) {
    return f.facts.value("acroform_fields", 0) > 0 && f.facts.value("has_javascript", false) && f.password().empty();
  });
  for (const CorpusFile* form : forms) {
    SCOPED_TRACE(form->rel);
    const fs::path in = CopyOf(*form, dir);
    // Text fields by name, as `mira fields` prints them: PAGE "NAME" /Tx ...
    std::vector<std::string> args = {MiraPath(), "fill", "--scripts", in.string()};
    for (const std::string& line : Lines(RunProcess({MiraPath(), "fields", in.string()}, 120).out)) {
      const size_t open = line.find('"'), close = line.find("\"\t/Tx");
      if (open == std::string::npos || close == std::string::npos || close <= open) continue;
      const std::string pair = line.substr(open + 1, close - open - 1) + "=1";
      if (std::find(args.begin(), args.end(), pair) == args.end()) args.push_back(pair);
    }
    if (args.size() == 4) continue;
    const fs::path out = dir.path / "out.pdf";
    args.insert(args.end(), {"-o", out.string()});
    const ProcessResult p = RunProcess(args, 300);
    // A form that refuses filling says so; nothing else may fail.
    if (p.exit_code != 0) {
      EXPECT_NE(p.err.find("permit"), std::string::npos) << p.err;
      continue;
    }
    const ProcessResult check = RunProcess({"qpdf", "--check", out.string()}, 120);
    EXPECT_TRUE(check.exit_code == 0 || check.exit_code == 3) << check.out;
  }
}

}  // namespace
}  // namespace mira::testkit
