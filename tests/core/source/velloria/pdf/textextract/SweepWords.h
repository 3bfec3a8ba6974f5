// How the search and highlight corpus sweeps fold a page's text and pick the words they look for.
#pragma once

#include <set>
#include <string>

#include "velloria/pdf/textextract/CharacterClasses.h"
#include "velloria/pdf/textextract/CharacterFolding.h"

namespace velloria::pdf::textextract::testing {

// `s` folded as find folds it, case and diacritics folded.
inline std::u32string SweepFold(const std::u32string& s) {
  const FoldSwitches fold{true, true, false};
  CodePointList list;
  for (char32_t c : s) AppendFoldedCodePoint(list, c, fold);
  return std::u32string(list.begin(), list.end());
}

// The distinct words of four letters or more of folded text (digits and apostrophes end a word).
inline std::set<std::u32string> SweepWords(const std::u32string& folded) {
  auto letter = [](char32_t c) { return IsWordCharacter(c) && !(c >= '0' && c <= '9') && c != '\''; };
  std::set<std::u32string> out;
  std::u32string word;
  for (size_t i = 0; i <= folded.size(); ++i) {
    if (i < folded.size() && letter(folded[i])) {
      word += folded[i];
      continue;
    }
    if (word.size() >= 4) out.insert(word);
    word.clear();
  }
  return out;
}

}  // namespace velloria::pdf::textextract::testing
