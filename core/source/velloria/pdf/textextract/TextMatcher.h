// The pattern of a text search: the search text folded as the page text will be (case when the
// search ignores case, quotes always, diacritics when the search asks for it), with the options
// the matching reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/CharacterFolding.h"

namespace velloria::pdf::textextract {
namespace te_detail {
class MatchQueue;
}

class TextMatcher {
 public:
  // `[textBegin, textEnd)` holds UTF-16 units, one per 32-bit integer: a high surrogate followed by
  // a low one gives one code point, any other unit stands for itself. `wildcard` matches any single
  // character but a word boundary (0: none).
  TextMatcher(const uint32_t* textBegin, const uint32_t* textEnd, bool ignoreCase, bool wholeWords,
              int32_t wildcard, bool foldDiacritics);

  int32_t At(size_t i) const { return pattern_[i]; }
  size_t length() const { return pattern_.size(); }
  bool ignoreCase() const { return ignoreCase_; }
  bool wholeWords() const { return wholeWords_; }
  int32_t wildcard() const { return wildcard_; }
  // Matching over a page's queued text (SearchMarkHandler.h). Feed queues one character and runs the
  // matcher once enough text is queued; true means the walk must stop (the queue is done). Match
  // tries matches at the head of the queue, handing each to `client.OnMatch`; true means a partial
  // match is open at the end of the queued text.
  template <class Client>
  bool Feed(te_detail::MatchQueue& queue, Client& client, int32_t codePoint, const content::ContentPoint& position,
            bool skippable, uint8_t expansion = 0) const;
  template <class Client>
  bool Match(te_detail::MatchQueue& queue, Client& client) const;

  // The switches the page text of this search is folded with.
  FoldSwitches switches() const { return {ignoreCase_, true, foldDiacritics_}; }

 private:
  CodePointList pattern_;
  bool ignoreCase_;
  bool wholeWords_;
  int32_t wildcard_;
  bool foldDiacritics_;
};

}  // namespace velloria::pdf::textextract
