// Every number operand of the first page's content of 50 corpus files, as `mira content` prints
// them, read by vqt::parseNumber and by Python's float(): equal to within 1e-6, relative.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CorpusTexts.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "zq/StringBuffer.h"

namespace vqt {
namespace {

// The number of files wanted before scaling; files that are skipped or fail to print do not count
// towards it.
constexpr size_t kFiles = 50;

// The line without its literal strings (balanced parentheses, backslash escapes).
std::string withoutStrings(const std::string& line) {
  // Depth starts at 0 on each call, so a string is recognized only if it opens within the line.
  // For "(a\)b) Tj 12" the escaped parenthesis is skipped, the next one closes the string, and "Tj
  // 12" remains after spaces.
  std::string out;
  int depth = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (depth > 0) {
      if (c == '\\') {
        // Steps over the escaped character, so that an escaped parenthesis does not change the
        // depth.
        ++i;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
      continue;
    }
    if (c == '(') {
      depth = 1;
      // The space keeps neighbours apart: "1(a)2" becomes "1 2" and not the single number 12.
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

TEST(NumberCorpus, ParseNumberAgreesWithPythonOnContentOperands) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  // This variable shares its name with the namespace, but a name before "::" is looked up only
  // among namespaces, types and templates, so the qualified calls below still work.
  const std::string mira = mira::testkit::MiraPath();
  if (!std::filesystem::exists(mira)) GTEST_SKIP() << "mira not built";
  if (!mira::testkit::HaveTool("python3")) GTEST_SKIP() << "python3 absent";

  // Matches whole words such as "12", "12.", "-.5" and "3e4". A lone dot or an operator does not
  // match, so Python's float() accepts every token collected.
  const std::regex number(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)");
  std::vector<std::string> tokens;
  size_t files = 0;
  const size_t wanted = mira::testkit::SweepShare(kFiles);
  for (const auto& f : corpus) {
    if (files == wanted) break;
    if (f.facts.value("broken", false) || f.expected_pages() < 1) continue;
    std::vector<std::string> argv = {mira, "content", f.path.string(), "--page", "1"};
    // The option goes in after the program and "content", ahead of the file path.
    if (!f.password().empty()) argv.insert(argv.begin() + 2, {"--password", f.password()});
    const auto r = mira::testkit::RunProcess(argv, 120);
    // A file that cannot be printed is passed over, and the loop goes on to later files to reach
    // the wanted number.
    if (r.exit_code != 0) continue;
    ++files;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(withoutStrings(line));
      std::string w;
      while (words >> w) {
        if (std::regex_match(w, number)) tokens.push_back(w);
      }
    }
  }
  // Without these two checks a sweep that read no files or found no numbers would pass with
  // nothing compared.
  ASSERT_EQ(files, wanted);
  ASSERT_GT(tokens.size(), mira::testkit::SweepShare(1000));

  // Python prints one line per token in the same order, and the loop below pairs them by position.
  // repr() gives enough digits for strtod to recover the identical double.
  const auto py =
      corpus::PythonOverLines("import sys\nfor l in open(sys.argv[1]):\n    print(repr(float(l)))", tokens, 300);
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream want(py.out);
  size_t mismatches = 0;
  for (const auto& t : tokens) {
    std::string w;
    ASSERT_TRUE(std::getline(want, w));
    const double expected = std::strtod(w.c_str(), nullptr);
    double got = 0;
    // With an end, and without one (the token is NUL-terminated).
    const char* end = parseNumber(t.c_str(), &got, t.c_str() + t.size());
    double gotNoEnd = 0;
    const char* endNoEnd = parseNumber(t.c_str(), &gotNoEnd, nullptr);
    // The error allowed scales with the value, so 200 may be off by 0.0002. The floor of 1e-30
    // keeps the bound above zero when Python gives 0.
    const bool close = std::fabs(got - expected) <= 1e-6 * std::max(std::fabs(expected), 1e-30);
    // Both calls must consume the whole token and return exactly the same value; only the
    // comparison with Python has a tolerance.
    if (end != t.c_str() + t.size() || endNoEnd != end || got != gotNoEnd || !close) {
      // Every mismatch is counted, but only the first five are printed.
      if (++mismatches <= 5) ADD_FAILURE() << t << ": " << got << " vs Python " << w;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << tokens.size() << " operands";
  std::printf("%zu number operands of %zu files\n", tokens.size(), files);
}

}  // namespace
}  // namespace vqt
