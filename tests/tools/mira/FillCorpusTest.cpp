// `mira fill` on every corpus form: each text field and combo box gets a Latin value with accents;
// the output keeps the input as a prefix, lists the values, and qpdf finds no new problem in it.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
  return parts;
}

TEST(FillCorpusTest, EveryTextFieldAndComboBoxOfTheCorpusForms) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  ScratchDir dir("mira-fill-corpus-");
  const bool qpdf = HaveTool("qpdf");
  const std::string value = "Caf\xC3\xA9 Stra\xC3\x9F" "e 5 \xE2\x82\xAC";
  int filled = 0;
  for (const CorpusFile& file : Corpus()) {
    if (file.facts.value("acroform_fields", 0) == 0) continue;
    std::vector<std::string> password;
    if (!file.password().empty()) password = {"--password", file.password()};
    std::vector<std::string> list = {MiraPath(), "fields"};
    list.insert(list.end(), password.begin(), password.end());
    list.push_back(file.path.string());
    const ProcessResult fields = RunProcess(list);
    if (fields.exit_code != 0) continue;
    std::vector<std::string> names;
    for (const std::string& line : Split(fields.out, '\n')) {
      const std::vector<std::string> cols = Split(line, '\t');
      if (cols.size() < 6 || cols[1].size() < 3) continue;
      const std::string name = cols[1].substr(1, cols[1].size() - 2);
      const long flags = std::strtol(cols[4].c_str(), nullptr, 10);
      const bool fillable = cols[2] == "/Tx" || (cols[2] == "/Ch" && (flags & 0x20000));
      if (!fillable || (flags & 1) || name.find_first_of("\\=") != std::string::npos) continue;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (names.empty()) continue;
    const fs::path out = dir.path / "out.pdf";
    std::vector<std::string> fill = {MiraPath(), "fill"};
    fill.insert(fill.end(), password.begin(), password.end());
    fill.push_back(file.path.string());
    for (const std::string& name : names) fill.push_back(name + "=" + value);
    fill.insert(fill.end(), {"-o", out.string()});
    const ProcessResult r = RunProcess(fill);
    ASSERT_EQ(r.exit_code, 0) << file.rel << "\n" << r.err;
    const std::string original = ReadFile(file.path);
    EXPECT_EQ(ReadFile(out).compare(0, original.size(), original), 0) << file.rel;
    list.back() = out.string();
    const ProcessResult after = RunProcess(list);
    for (const std::string& name : names)
      EXPECT_NE(after.out.find("\"" + name + "\"\t/"), std::string::npos) << file.rel << " " << name;
    EXPECT_NE(after.out.find("\"" + value + "\""), std::string::npos) << file.rel;
    filled += static_cast<int>(names.size());
    if (!qpdf) continue;
    auto check = [&](const fs::path& p) {
      std::vector<std::string> args = {"qpdf", "--check"};
      if (!file.password().empty()) args.push_back("--password=" + file.password());
      args.push_back(p.string());
      return RunProcess(args).exit_code;
    };
    // A file qpdf accepts stays accepted (one it warns about may keep its warnings).
    if (check(file.path) == 0) {
      EXPECT_EQ(check(out), 0) << file.rel;
    }
  }
  EXPECT_GT(filled, 0);
}

}  // namespace
}  // namespace mira::testkit
