// The queued page text of one page search: characters with their content positions, word
// boundaries and the end-of-page marker, in the order the matcher reads them. Entries are recycled
// through a free list, so a page costs at most as many entries as the longest candidate window.
#pragma once

#include <cstdint>
#include <deque>

#include "velloria/content/ContentPoint.h"

namespace velloria::pdf::textextract::te_detail {

struct MatchQueueEntry {
  enum Flags : uint8_t { kSkippable = 1, kWordBoundary = 2, kEndOfPage = 4 };
  int32_t codePoint = 0;  // -1 for a word boundary and the end-of-page marker
  content::ContentPoint position;
  uint8_t flags = 0;
  uint8_t expansion = 0;  // where the character stands in its source character's folding
  MatchQueueEntry* next = nullptr;

  bool isBoundary() const { return (flags & kWordBoundary) != 0; }
  bool isEndOfPage() const { return (flags & kEndOfPage) != 0; }
  bool isSkippable() const { return (flags & kSkippable) != 0; }
};

class MatchQueue {
 public:
  enum State : int32_t { kFilling = 0, kFinal = 1, kDone = 2 };

  MatchQueue() = default;
  MatchQueue(const MatchQueue&) = delete;
  MatchQueue& operator=(const MatchQueue&) = delete;

  void Append(int32_t codePoint, const content::ContentPoint& position, uint8_t flags, uint8_t expansion = 0) {
    MatchQueueEntry* e = free_;
    if (e) {
      free_ = e->next;
    } else {
      storage_.emplace_back();
      e = &storage_.back();
    }
    e->codePoint = codePoint;
    e->position = position;
    e->flags = flags;
    e->expansion = expansion;
    e->next = nullptr;
    if (tail) tail->next = e;
    else head = e;
    tail = e;
    ++count;
  }
  // Appends a word boundary unless the tail already is one.
  void AppendWordBoundary() {
    if (tail && tail->isBoundary()) return;
    Append(-1, {}, MatchQueueEntry::kSkippable | MatchQueueEntry::kWordBoundary);
  }
  void AppendEndOfPage() { Append(-1, {}, MatchQueueEntry::kSkippable | MatchQueueEntry::kEndOfPage); }
  void DropHead() {
    MatchQueueEntry* e = head;
    if (!e) return;
    head = e->next;
    if (!head) tail = nullptr;
    --count;
    e->next = free_;
    free_ = e;
  }
  // Entries ever allocated (the candidate window's high-water mark).
  size_t allocated() const { return storage_.size(); }

  int32_t count = 0;
  MatchQueueEntry* head = nullptr;
  MatchQueueEntry* tail = nullptr;
  int32_t state = kFilling;

 private:
  MatchQueueEntry* free_ = nullptr;
  std::deque<MatchQueueEntry> storage_;
};

}  // namespace velloria::pdf::textextract::te_detail
