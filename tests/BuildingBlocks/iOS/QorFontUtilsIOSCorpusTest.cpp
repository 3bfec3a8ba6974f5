/*
 * Runs pdffonts over the corpus files that are in the sweep and need no password, and resolves
 * each reported font name. A name in the table must give its table entry, any other must give
 * Helvetica, and the result must open with a positive line height.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "testkit/Process.h"
#include "BuildingBlocks/iOS/QorFontUtilsIOS.h"
#include "testkit/Corpus.h"

using namespace talvoreader;

namespace {

// The base-font names pdffonts reports for the corpus (subset tags removed) resolve to a table
// name or the fallback, and what they resolve to opens with metrics.
TEST(FontNameCorpusTest, ReportedBaseFontsResolve) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  std::map<std::string, std::string> table;
  for (size_t i = 0; i < fontNameTableCount(); ++i) table.emplace(fontNameTable()[i]);
  size_t names = 0, inTable = 0;
  for (const auto& file : corpus) {
    if (!mira::testkit::InSweep(file) || !file.password().empty()) continue;
    std::istringstream lines(mira::testkit::RunProcess({"pdffonts", file.path.string()}, 20).out);
    std::string line;
    // The first two lines of pdffonts output are the column titles and a rule, not fonts.
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
    }
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string name;
      if (!(words >> name) || name == "[none]") continue;
      // A subset tag is six characters and a plus sign, so "ABCDEF+Arial" becomes "Arial".
      if (name.size() > 7 && name[6] == '+') name = name.substr(7);
      ++names;
      const std::string resolved(resolveFontName(zq::String(name)).view());
      ASSERT_FALSE(resolved.empty()) << name;
      auto it = table.find(name);
      if (it != table.end()) {
        ++inTable;
        EXPECT_EQ(resolved, it->second) << name;
      } else {
        EXPECT_EQ(resolved, "Helvetica") << name;
      }
      EXPECT_GT(lineHeightForFont(10, zq::String(resolved)), 0) << name;
    }
  }
  // Without these totals the test would pass even if pdffonts had printed nothing or no name had
  // reached the table.
  EXPECT_GT(names, 0u);
  EXPECT_GT(inTable, 0u);
}

}  // namespace
