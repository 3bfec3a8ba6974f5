// The search's view of a page's text: the mark handler that decides which characters reach the
// matcher (controls dropped, line-end hyphens deferred, word spaces inferred where a line or a word
// starts without one), and the matching over the queued text. One template over the page client of
// the search in progress, which receives every match through `OnMatch(const ContentRange&)`.
#pragma once

#include <algorithm>
#include <cstdint>

#include "velloria/pdf/textextract/CharacterClasses.h"
#include "velloria/pdf/textextract/MarkHandler.h"
#include "velloria/pdf/textextract/MatchQueue.h"
#include "velloria/pdf/textextract/TextMatcher.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::textextract {
namespace te_detail {

inline bool IsSearchControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The range handed to the client: from the first matched character's before-edge to the last one's
// after-edge. A folded character that is not the first of its source character's folding (the
// second s of ß, the i of U+FB01) has no edge of its own in the unfolded text, so the range widens
// to the glyph's edge there.
inline content::ContentRange MatchRange(const MatchQueueEntry& first, const MatchQueueEntry& last) {
  content::ContentRange r{first.position, last.position};
  if (first.expansion & 1) {
    r.start.charIndex = 0;
    r.start.charCount = 0;
    r.start.isAfter = 0;
  }
  r.end.isAfter = 1;
  if (last.expansion & 2) {
    r.end.charIndex = 0;
    r.end.charCount = 0;
  }
  return r;
}

}  // namespace te_detail

template <class Client>
bool TextMatcher::Feed(te_detail::MatchQueue& queue, Client& client, int32_t c, const content::ContentPoint& position,
                       bool skippable, uint8_t expansion) const {
  using te_detail::MatchQueue;
  if (queue.state == MatchQueue::kDone) return true;
  const bool nonWord = wholeWords_ && !IsWordCharacter(static_cast<uint32_t>(c));
  if (nonWord) queue.AppendWordBoundary();
  queue.Append(c, position, skippable ? te_detail::MatchQueueEntry::kSkippable : 0, expansion);
  if (nonWord) queue.AppendWordBoundary();
  if (queue.state == MatchQueue::kFilling && queue.count <= static_cast<int64_t>(length())) return false;
  const bool pending = Match(queue, client);
  if (queue.state == MatchQueue::kFinal && !pending) {
    queue.state = MatchQueue::kDone;
    return true;
  }
  return false;
}

template <class Client>
bool TextMatcher::Match(te_detail::MatchQueue& queue, Client& client) const {
  using Entry = te_detail::MatchQueueEntry;
  const size_t n = length();
  while (Entry* head = queue.head) {
    if (head->isEndOfPage()) return false;
    Entry* s = nullptr;
    if (head->isBoundary()) {
      if (!wholeWords_) {
        queue.DropHead();
        continue;
      }
      s = head->next;
      if (!s) return true;
    } else {
      if (wholeWords_) {
        queue.DropHead();  // a whole word starts only after a boundary
        continue;
      }
      s = head;
    }
    Entry* q = s;
    size_t i = 0;
    for (;;) {
      // Only an empty pattern runs past its end.
      if (i >= n) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "empty search pattern");
      const int32_t p = At(i);
      const bool agree = q->codePoint == p || (wildcard_ != 0 && p == wildcard_ && q->codePoint != -1);
      if (agree && i + 1 == n) {
        if (wholeWords_) {
          const Entry* after = q->next;
          if (!after) return true;  // wait for what follows the word
          // The end of a page ends a word as a boundary does.
          if (!after->isBoundary() && !after->isEndOfPage()) {
            queue.DropHead();
            break;
          }
        }
        client.OnMatch(te_detail::MatchRange(*s, *q));
        queue.DropHead();
        break;
      }
      if (agree) {
        ++i;
      } else if (q == s || !q->isSkippable()) {
        queue.DropHead();
        break;
      }
      if (!q->next) return i > 0;
      q = q->next;
    }
  }
  return false;
}

// Ends the page's text: a boundary at the document's end, the queue final, the end-of-page marker,
// and a last match attempt. Returns whether a match is still open across the page end.
template <class Client>
bool FinishSearchPage(const TextMatcher& matcher, te_detail::MatchQueue& queue, Client& client, bool lastPage) {
  if (lastPage) queue.AppendWordBoundary();
  queue.state = te_detail::MatchQueue::kFinal;
  queue.AppendEndOfPage();
  return matcher.Match(queue, client);
}

template <class Client>
class SearchMarkHandler final : public MarkHandler {
 public:
  SearchMarkHandler(Client* client, const TextMatcher* matcher, te_detail::MatchQueue* queue)
      : client_(client), matcher_(matcher), queue_(queue) {}

  // Every visible run is searched, also one whose font has no Unicode map: its characters are the
  // ones text copy gives for it, so what a reader copies can be found.
  bool BeginTextRun(const ContentPoint&, const TextBlock*, const ElementAttributes*, int32_t,
                    bool visibleAndFlagged) override {
    return visibleAndFlagged;
  }
  void EndTextRun(const TextBlock*) override {}
  bool BeginString(const ContentPoint& position, const TextBlock* block, const ElementAttributes*) override {
    // A leaf's block starts a line of its own, whether or not it records its first line start,
    // unless it goes on with a line of the block before it.
    atLineStart_ =
        block && ((block != block_ && !block->continuesLine) || Contains(block->lineStarts, position));
    atWordStart_ = !atLineStart_ && block && Contains(block->wordStarts, position);
    block_ = block;
    return true;
  }
  void EndString(const ContentPoint&, const TextBlock*) override {}
  bool BeginGlyph(const ContentPoint&, const TextBlock*, const ElementAttributes*, bool) override { return true; }
  // Only the first glyph of a string starts its line.
  void EndGlyph(const ContentPoint&, const TextBlock*) override { atLineStart_ = atWordStart_ = false; }
  void AddChar(const ContentPoint& position, uint32_t c, bool isLast) override {
    if (stop || te_detail::IsSearchControl(c)) return;
    const uint8_t expansion = charExpansion;
    // Only the first character of a glyph that starts a line or word decides on the space: the
    // further characters of a ligature glyph follow without one.
    const bool lineStart = atLineStart_, wordStart = atWordStart_;
    atLineStart_ = atWordStart_ = false;
    if (IsHyphenCharacter(c)) {
      if (!pendingHyphen_ && isLast) {
        pendingHyphen_ = true;  // held until the next character shows whether the word goes on
        previous_ = c;
        return;
      }
      if (pendingHyphen_ && !Feed(previous_, position, false)) return;
    } else if (!lineStart) {
      if (pendingHyphen_ && !Feed(previous_, position, false)) return;
      if (wordStart && !InferSpace(c, position)) return;
    } else if (pendingHyphen_) {
      // The word goes on at the start of the next line: the hyphen may be stepped over.
      if (!Feed(previous_, position, true)) return;
    } else if (!InferSpace(c, position)) {
      return;
    }
    if (!Feed(c, position, false, expansion)) return;
    pendingHyphen_ = false;
    previous_ = c;
  }
  void BeginMarkedContent() override { queue_->AppendWordBoundary(); }
  void EndMarkedContent() override { queue_->AppendWordBoundary(); }

 private:
  static bool Contains(const std::vector<ContentPoint>& points, const ContentPoint& p) {
    return std::find(points.begin(), points.end(), p) != points.end();
  }
  // Feeds a space before `c` unless one is there already or the text is ideographic.
  bool InferSpace(uint32_t c, const ContentPoint& position) {
    if (previous_ != 0 && !IsSpaceCharacter(previous_) && !IsIdeographic(previous_) && !IsIdeographic(c))
      return Feed(0x20, position, false);
    return true;
  }
  // Feeds one character; false (with the stop flag set) when the walk must end.
  bool Feed(uint32_t c, const ContentPoint& position, bool skippable, uint8_t expansion = 0) {
    if (matcher_->Feed(*queue_, *client_, static_cast<int32_t>(c), position, skippable, expansion)) {
      stop = true;
      return false;
    }
    return true;
  }

  Client* client_;
  const TextMatcher* matcher_;
  te_detail::MatchQueue* queue_;
  uint32_t previous_ = 0;
  bool pendingHyphen_ = false;
  bool atLineStart_ = false;
  bool atWordStart_ = false;
  const TextBlock* block_ = nullptr;
};

}  // namespace velloria::pdf::textextract
