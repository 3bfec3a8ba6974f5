// Folding of characters for search and text extraction: case (Unicode full case folding), Latin
// diacritics to base letters, typographic quotes, ligatures and soft hyphens. The pattern of a
// search and the page text are folded by the same routine with the same switches.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace velloria::pdf::textextract {

using CodePointList = std::vector<int32_t>;

// Up to three code points; [1] is 0 for a one-to-one mapping, [2] 0 when absent.
std::array<uint32_t, 3> CaseFold(uint32_t cp);
// A base letter (second 0) or a pair of letters; an unchanged code point comes back as itself.
std::pair<uint32_t, uint32_t> FoldToBaseLetters(uint32_t cp);

struct FoldSwitches {
  bool foldCase = false;
  bool foldQuotes = false;
  bool foldDiacritics = false;
};

// Appends the 0 to 3 code points that `cp` folds to.
void AppendFoldedCodePoint(CodePointList& list, uint32_t cp, const FoldSwitches& switches);

}  // namespace velloria::pdf::textextract
