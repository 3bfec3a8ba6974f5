/*
 * Checks the folding that lets a search pattern and the text of a page be compared value by value.
 * Case folding and base letters are first measured against the Unicode data files, and those tests
 * are skipped when the files are not installed. The pattern side, through TextMatcher, and the
 * page side, through AppendFoldedCodePoint, are then run on pairs of strings that must, or must
 * not, fold to the same list. The last test fixes the word, hyphen, space and ideographic classes
 * for sample characters.
 */
#include "velloria/pdf/textextract/CharacterFolding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "velloria/pdf/textextract/CharacterClasses.h"
#include "velloria/pdf/textextract/TextMatcher.h"

namespace velloria::pdf::textextract {
namespace {

using List = std::vector<int32_t>;

List Fold(std::vector<uint32_t> text, bool foldCase, bool foldDiacritics = false, bool foldQuotes = true) {
  List out;
  // The switches go in the order case, quotes, diacritics, which is not the order of this
  // function's parameters. One code point may append nothing, one value or several.
  for (uint32_t cp : text) AppendFoldedCodePoint(out, cp, {foldCase, foldQuotes, foldDiacritics});
  return out;
}

List Pattern(std::vector<uint32_t> units, bool ignoreCase, bool foldDiacritics = false) {
  // Takes UTF-16 units, so a character beyond 0xFFFF is given as a surrogate pair. The matcher's
  // length counts folded values and can differ from the number of units: a soft hyphen adds none,
  // a ligature several.
  TextMatcher m(units.data(), units.data() + units.size(), ignoreCase, false, 0, foldDiacritics);
  List out;
  for (size_t i = 0; i < m.length(); ++i) out.push_back(m.At(i));
  return out;
}

std::string DataFile(const char* name) { return std::string(MIRA_UNICODE_DATA_DIR) + "/" + name; }

// Every full case folding of the Unicode data (statuses C and F) is what CaseFold answers.
TEST(CharacterFoldingTest, CaseFoldFollowsEveryFullFoldingOfTheUnicodeData) {
  std::ifstream in(DataFile("CaseFolding.txt"));
  if (!in) GTEST_SKIP() << "CaseFolding.txt not installed";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string code, status, mapping;
    if (!std::getline(fields, code, ';') || !std::getline(fields, status, ';') || !std::getline(fields, mapping, ';'))
      continue;
    status.erase(0, status.find_first_not_of(' '));
    // S and T lines are left out because they offer other foldings for characters that also have a
    // C or F line: 1E9E has F 0073 0073 but S 00DF, and CaseFold can match only one of them.
    if (status != "C" && status != "F") continue;
    std::istringstream units(mapping);
    std::vector<uint32_t> want;
    std::string u;
    while (units >> u) want.push_back(static_cast<uint32_t>(std::stoul(u, nullptr, 16)));
    // CaseFold answers with three values, unused ones zero, so DF is expected as 73 73 0.
    want.resize(3, 0);
    const uint32_t cp = static_cast<uint32_t>(std::stoul(code, nullptr, 16));
    const auto got = CaseFold(cp);
    ASSERT_EQ(std::vector<uint32_t>(got.begin(), got.end()), want) << std::hex << cp;
    ++checked;
  }
  // Lines that do not parse are passed over silently, so this floor is what notices a file that
  // was read wrongly or is cut short.
  EXPECT_GT(checked, 1400);
  EXPECT_EQ(CaseFold(0x3C9)[0], 0x3C9u);  // already folded: unchanged
  EXPECT_EQ(CaseFold(0x1F600)[0], 0x1F600u);
}

// Each LATIN CAPITAL/SMALL LETTER x of the two ranges folds to x (in its case), except the
// characters whose folding is fixed otherwise.
TEST(CharacterFoldingTest, BaseLettersFollowTheLatinLetterNames) {
  std::ifstream in(DataFile("UnicodeData.txt"));
  if (!in) GTEST_SKIP() << "UnicodeData.txt not installed";
  // The word boundary after the single letter keeps out names such as LETTER AE or LETTER SHARP S,
  // whose first letter is not the base letter. LETTER A WITH GRAVE matches and gives A.
  const std::regex name("^LATIN (CAPITAL|SMALL) LETTER ([A-Z])\\b");
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    const size_t semi = line.find(';');
    const uint32_t cp = static_cast<uint32_t>(std::stoul(line.substr(0, semi), nullptr, 16));
    if (!((cp >= 0xC0 && cp <= 0x24F) || (cp >= 0x1E00 && cp <= 0x1EFF))) continue;
    const std::string n = line.substr(semi + 1, line.find(';', semi + 1) - semi - 1);
    std::smatch m;
    if (!std::regex_search(n, m, name)) continue;
    const auto [first, second] = FoldToBaseLetters(cp);
    if (second != 0 || first == cp) continue;  // pairs and kept forms: the table below
    // Base letters keep their case, whatever the case switch says: C0 gives A and E0 gives a.
    const char want = m[1] == "CAPITAL" ? m[2].str()[0] : static_cast<char>(std::tolower(m[2].str()[0]));
    // A few take a letter their name does not spell (turned, open, African letters).
    static const uint32_t kOwnLetter[] = {0x0186, 0x0189, 0x018E, 0x0190, 0x019C, 0x01DD, 0x0245};
    if (std::find(std::begin(kOwnLetter), std::end(kOwnLetter), cp) != std::end(kOwnLetter)) continue;
    EXPECT_EQ(first, static_cast<uint32_t>(want)) << std::hex << cp << " " << n;
    ++checked;
  }
  // Letters that come back unchanged are skipped without being counted, so this floor also fails
  // if many of them stop folding.
  EXPECT_GT(checked, 550);
  struct Case {
    uint32_t cp, first, second;
  };
  // A second value of 0 means a single letter. 1C5 is a titlecase pair and gives D and z in mixed
  // case; D0, FE and 14A stay as they are; 41 and 3A9 lie outside the two ranges and also come
  // back unchanged.
  const Case fixed[] = {{0xC6, 'A', 'E'},   {0xDF, 's', 's'},  {0x152, 'O', 'E'}, {0x1C5, 'D', 'z'},
                        {0x1E9E, 'S', 'S'}, {0xD0, 0xD0, 0},   {0xFE, 0xFE, 0},   {0x14A, 0x14A, 0},
                        {0x131, 'i', 0},    {0x17F, 's', 0},   {0x1E9B, 's', 0},  {0xC0, 'A', 0},
                        {0xE7, 'c', 0},     {0x110, 'D', 0},   {0x141, 'L', 0},   {0x1FE, 'O', 0},
                        {0x1EA0, 'A', 0},   {0x41, 0x41, 0},   {0x3A9, 0x3A9, 0}};
  for (const Case& c : fixed) {
    const auto [first, second] = FoldToBaseLetters(c.cp);
    EXPECT_EQ(first, c.first) << std::hex << c.cp;
    EXPECT_EQ(second, c.second) << std::hex << c.cp;
  }
}

TEST(CharacterFoldingTest, PatternAndPageTextFoldAlike) {
  struct Case {
    const char* what;
    std::vector<uint32_t> a, b;
    bool ignoreCase, diacritics;
    bool same;
  };
  const Case cases[] = {
      {"STRASSE finds straße", {'S', 'T', 'R', 'A', 'S', 'S', 'E'}, {'s', 't', 'r', 'a', 0xDF, 'e'}, true, false, true},
      {"dotted I is not a plain i", {0x130}, {'i'}, true, false, false},
      {"Greek capital omega finds small omega", {0x3A9, 0x39C}, {0x3C9, 0x3BC}, true, false, true},
      {"Cyrillic folds", {0x416}, {0x436}, true, false, true},
      {"case kept when asked", {'A'}, {'a'}, false, false, false},
      {"fi ligature", {0xFB01, 'n', 'd'}, {'f', 'i', 'n', 'd'}, false, false, true},
      {"ffl ligature", {0xFB04}, {'f', 'f', 'l'}, false, false, true},
      {"soft hyphen vanishes", {'c', 'o', 0xAD, 'o', 'p'}, {'c', 'o', 'o', 'p'}, false, false, true},
      {"right single quote is an apostrophe", {0x2019}, {'\''}, false, false, true},
      {"left double quote is a quote", {0x201C}, {'"'}, false, false, true},
      {"Ærø without case", {0xC6, 'r', 0xF8}, {'A', 'E', 'r', 'o'}, false, true, true},
      {"Ærø ignoring case", {0xC6, 'r', 0xF8}, {'a', 'e', 'r', 'o'}, true, true, true},
      {"Łódź", {0x141, 0xF3, 'd', 0x17A}, {'L', 'o', 'd', 'z'}, false, true, true},
      {"accents kept without the switch", {0xE9}, {'e'}, true, false, false},
      {"IJ digraph", {0x132}, {'I', 'J'}, false, false, true},
      {"IJ digraph ignoring case", {0x132}, {'i', 'j'}, true, false, true},
  };
  for (const Case& c : cases) {
    // Column a always goes through the pattern side and b through the page side, so a change made
    // to one of them alone shows up here.
    const List pattern = Pattern(c.a, c.ignoreCase, c.diacritics);
    const List text = Fold(c.b, c.ignoreCase, c.diacritics);
    EXPECT_EQ(pattern == text, c.same) << c.what;
  }
  EXPECT_EQ(Pattern({0xAD, 0xAD}, true).size(), 0u) << "a pattern of soft hyphens folds to nothing";
  // D83D DE00 joins to 10000 + (3D << 10) + 200 = 1F600, all in hex; the D800 at the end has no
  // partner and is kept as it is.
  EXPECT_EQ(Pattern({0xD83D, 0xDE00, 0xD800}, false), (List{0x1F600, 0xD800})) << "surrogates";
  EXPECT_EQ(Fold({0x2019}, false, false, false), (List{0x2019})) << "quotes only when asked";
}

TEST(CharacterFoldingTest, CharacterClasses) {
  struct Case {
    uint32_t cp;
    bool word, hyphen, space, ideographic;
  };
  // The classes overlap and do not cover everything: 3000 is both space and ideographic, 30A2 and
  // AC00 are word characters as well as ideographic, 4E00 is ideographic but no word character,
  // and 0E01 is in none. 2010 counts as a hyphen, the dash 2014 does not.
  const Case cases[] = {
      {'\'', true, false, false, false}, {'a', true, false, false, false},   {'-', false, true, false, false},
      {0x2014, false, false, false, false}, {0x2010, false, true, false, false}, {' ', false, false, true, false},
      {0xA0, false, false, true, false},  {0x3000, false, false, true, true},  {0x4E00, false, false, false, true},
      {0x30A2, true, false, false, true}, {0xAC00, true, false, false, true}, {0x0E01, false, false, false, false},
      {0xFF10, false, false, false, true}, {0x1D400, false, false, false, false}, {0x20000, false, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWordCharacter(c.cp), c.word) << std::hex << c.cp;
    EXPECT_EQ(IsHyphenCharacter(c.cp), c.hyphen) << std::hex << c.cp;
    EXPECT_EQ(IsSpaceCharacter(c.cp), c.space) << std::hex << c.cp;
    EXPECT_EQ(IsIdeographic(c.cp), c.ideographic) << std::hex << c.cp;
  }
  // The table sizes are pinned, so adding or dropping an entry means changing these numbers too.
  EXPECT_EQ(kWordCharacterRangeCount, 318u);
  EXPECT_EQ(kHyphenCharacterCount, 17u);
}

}  // namespace
}  // namespace velloria::pdf::textextract
