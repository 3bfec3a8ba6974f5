/*
 * Folds one code point in stages, case first, then diacritics, quotes, and last ligatures and the
 * soft hyphen, each stage taking the result of the one before. A stage that yields several code
 * points appends them and ends the folding, so later stages never see them. The last stage runs
 * even with all switches off.
 */
#include "velloria/pdf/textextract/CharacterFolding.h"

#include <algorithm>

#include "velloria/pdf/textextract/FoldingTables.h"

namespace velloria::pdf::textextract {

std::array<uint32_t, 3> CaseFold(uint32_t cp) {
  const CaseFoldEntry* end = kCaseFoldTable + kCaseFoldTableSize;
  const CaseFoldEntry* it =
      std::lower_bound(kCaseFoldTable, end, cp, [](const CaseFoldEntry& e, uint32_t v) { return e.from < v; });
  // lower_bound needs the table sorted by from; a code point without an entry folds to itself.
  if (it == end || it->from != cp) return {cp, 0, 0};
  return {it->to[0], it->to[1], it->to[2]};
}

std::pair<uint32_t, uint32_t> FoldToBaseLetters(uint32_t cp) {
  uint8_t v;
  if (cp >= 0xC0 && cp <= 0x24F) {
    v = kBaseLetters0[cp - 0xC0];
  } else if (cp >= 0x1E00 && cp <= 0x1EFF) {
    v = kBaseLetters1[cp - 0x1E00];
  } else {
    return {cp, 0};
  }
  if (v < 0x80) return {v, 0};
  // 0x81 selects pair 0, 0x82 pair 1; a value past the last pair leaves the code point unchanged
  // instead of reading beyond the table.
  if (v == 0x80 || static_cast<size_t>(v - 0x81) >= kBaseLetterPairCount) return {cp, 0};
  const char* pair = kBaseLetterPairs[v - 0x81];
  return {static_cast<uint32_t>(pair[0]), static_cast<uint32_t>(pair[1])};
}

void AppendFoldedCodePoint(CodePointList& list, uint32_t cp, const FoldSwitches& switches) {
  auto put = [&](uint32_t c) { list.push_back(static_cast<int32_t>(c)); };
  if (switches.foldCase) {
    const std::array<uint32_t, 3> f = CaseFold(cp);
    if (f[1] != 0) {
      put(f[0]);
      put(f[1]);
      if (f[2] != 0) put(f[2]);
      return;
    }
    cp = f[0];
  }
  if (switches.foldDiacritics) {
    const auto [first, second] = FoldToBaseLetters(cp);
    if (second != 0) {
      put(first);
      put(second);
      return;
    }
    cp = first;
  }
  if (switches.foldQuotes) {
    if (cp == 0x2018 || cp == 0x2019) cp = 0x27;
    else if (cp == 0x201C || cp == 0x201D) cp = 0x22;
  }
  // With foldCase alone, U+0132 arrives here as U+0133 and ends as i, j.
  switch (cp) {
    case 0xFB00: put('f'), put('f'); return;
    case 0xFB01: put('f'), put('i'); return;
    case 0xFB02: put('f'), put('l'); return;
    case 0xFB03: put('f'), put('f'), put('i'); return;
    case 0xFB04: put('f'), put('f'), put('l'); return;
    case 0xFB05: case 0xFB06: put('s'), put('t'); return;
    case 0x0132: put('I'), put('J'); return;
    case 0x0133: put('i'), put('j'); return;
    case 0x00AD: return;  // soft hyphen
    default: put(cp);
  }
}

}  // namespace velloria::pdf::textextract
