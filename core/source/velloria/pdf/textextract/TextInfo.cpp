/*
 * Stores one page's text runs and images in drawing order and walks them for a handler. The add
 * methods append to a per-kind vector plus a shared element list, which the range walks scan by
 * entry index. The leaf walk cuts a range to each structure leaf and passes it to those range
 * walks, so reading order comes from the tree and content order from the list. A false from the
 * handler passes up through every level and ends the walk.
 */
#include "velloria/pdf/textextract/TextInfo.h"

#include <limits>
#include <utility>

#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {

const GlyphPointPair* TextRunElement::GlyphAt(const ContentPoint& p) const {
  if (p.stringIndex >= stringFirstGlyph.size()) return nullptr;
  // With string starts {0, 3} and 5 glyphs, string 1 glyph 1 gives 3 + 1 = 4, the last glyph.
  // String 0 glyph 3 also gives 3, but its limit is 3, so it yields null instead of running into
  // string 1.
  const uint64_t index = uint64_t{stringFirstGlyph[p.stringIndex]} + p.glyphIndex;
  const uint64_t next =
      p.stringIndex + 1 < stringFirstGlyph.size() ? stringFirstGlyph[p.stringIndex + 1] : glyphPoints.size();
  if (index >= next) return nullptr;
  return &glyphPoints[static_cast<size_t>(index)];
}

void TextRunElement::EdgePoint(const ContentPoint& p, float out[2]) const {
  const GlyphPointPair* g = GlyphAt(p);
  if (!g) {
    const float* q = p.isAfter ? endPoint : startPoint;
    out[0] = q[0], out[1] = q[1];
    return;
  }
  float share = p.isAfter ? 1.0f : 0.0f;
  // For a glyph of two characters from x 10 to x 20, the edge after character 0 and the edge
  // before character 1 both get share 1/2, so both land on x 15.
  if (!p.glyphLevel()) share = static_cast<float>(p.charIndex + (p.isAfter ? 1 : 0)) / p.charCount;
  out[0] = g->start[0] + (g->end[0] - g->start[0]) * share;
  out[1] = g->start[1] + (g->end[1] - g->start[1]) * share;
}

// The reference holds only until the next AddRun, which may move the vector's contents. The index
// is taken before the append, so it names the new run.
TextRunElement& TextInfoNode::AddRun() {
  if (runs_.size() >= std::numeric_limits<uint32_t>::max())
    ThrowRuntimeError(kVellorRuntimeLimitErr, "too many text runs on the page");
  elements_.push_back({kTextRun, static_cast<uint32_t>(runs_.size())});
  return runs_.emplace_back();
}

ImageElement& TextInfoNode::AddImage() {
  if (images_.size() >= std::numeric_limits<uint32_t>::max())
    ThrowRuntimeError(kVellorRuntimeLimitErr, "too many images on the page");
  elements_.push_back({kImage, static_cast<uint32_t>(images_.size())});
  return images_.emplace_back();
}

namespace {

// The entries a range spans on `page`, with the range in order.
struct EntrySpan {
  ContentRange range;
  uint32_t lo = 0;
  uint32_t hi = std::numeric_limits<uint32_t>::max();
};

// A range from page 2 entry 40 to page 4 entry 5 spans entries 40 and up on page 2, every entry on
// page 3 and 0 to 5 on page 4. False means the page lies outside the range.
bool SpanOf(int32_t page, const ContentRange& given, EntrySpan& span) {
  span.range = given;
  if (span.range.end < span.range.start) std::swap(span.range.start, span.range.end);
  if (page < span.range.start.page || page > span.range.end.page) return false;
  if (span.range.start.page == page) span.lo = span.range.start.entryIndex;
  if (span.range.end.page == page) span.hi = span.range.end.entryIndex;
  return true;
}

bool Visit(const TextInfoNode& node, const TextInfoNode::Element& e, TextInfoHandler& handler,
           const ContentRange& range) {
  if (e.kind == TextInfoNode::kTextRun) return handler.VisitTextRun(node.runs()[e.index], range);
  return handler.VisitImage(node.images()[e.index], range);
}

uint32_t EntryOf(const TextInfoNode& node, const TextInfoNode::Element& e) {
  return e.kind == TextInfoNode::kTextRun ? node.runs()[e.index].position.entryIndex
                                          : node.images()[e.index].position.entryIndex;
}

// Whether `p` lies within [start, end] (both ends included).
bool Holds(const ContentPoint& start, const ContentPoint& end, const ContentPoint& p) {
  return !(p < start) && !(end < p);
}

}  // namespace

bool TextInfoNode::VisitRange(TextInfoHandler& handler, const ContentRange& range) const {
  EntrySpan span;
  // A range that misses the page is not a stop by the handler, so the answer stays true.
  if (!SpanOf(page_, range, span)) return true;
  for (const Element& e : elements_) {
    const uint32_t entry = EntryOf(*this, e);
    // Leaving early relies on elements being stored with ascending entry indexes. The span selects
    // whole entries; the handler gets the range to cut inside the first and last one.
    if (entry > span.hi) return true;
    if (entry >= span.lo && !Visit(*this, e, handler, span.range)) return false;
  }
  return true;
}

bool TextInfoNode::VisitRangeReverse(TextInfoHandler& handler, const ContentRange& range) const {
  EntrySpan span;
  if (!SpanOf(page_, range, span)) return true;
  for (size_t i = elements_.size(); i-- > 0;) {
    const uint32_t entry = EntryOf(*this, elements_[i]);
    // Walking backwards, entries above the span come first and are skipped; the first one below it
    // ends the walk.
    if (entry > span.hi) continue;
    if (entry < span.lo) return true;
    if (!Visit(*this, elements_[i], handler, span.range)) return false;
  }
  return true;
}

namespace {

// The leaves below `element` in reading order (or its reverse), each cut to `range`. Ordered walks
// start at the leaf holding the range's first end in walking order and finish at the one holding
// the other; unordered walks visit every leaf that meets the range.
template <bool Reverse>
bool WalkLeaves(const TextInfoNode& node, TextInfoHandler& handler, const ContentRange* range,
                const StructureElement* element, bool ordered, bool& started, bool& finished) {
  // The flags are shared by the whole recursion, so once the closing leaf is done the remaining
  // siblings and their subtrees are passed over. That still answers true, unlike a stop by the
  // handler.
  if (finished || !element) return true;
  if (!element->isLeaf()) {
    // Recursion goes as deep as the structure tree, so the stack is checked at each inner element.
    CheckStackBudget();
    const auto& children = element->children();
    for (size_t k = 0; k < children.size(); ++k) {
      const StructureElement* child = children[Reverse ? children.size() - 1 - k : k];
      if (!WalkLeaves<Reverse>(node, handler, range, child, ordered, started, finished)) return false;
      if (finished) break;
    }
    return true;
  }
  const TextBlock* block = element->block();
  if (!block) return true;
  ContentRange leaf = block->range;
  if (range) {
    if (ordered) {
      // The end met first in walking order opens the walk; the other closes it.
      const ContentPoint& first = Reverse ? range->end : range->start;
      const ContentPoint& last = Reverse ? range->start : range->end;
      ContentPoint& leafFirst = Reverse ? leaf.end : leaf.start;
      ContentPoint& leafLast = Reverse ? leaf.start : leaf.end;
      if (!started) {
        // Leaves ahead of the opening one are skipped before the closing end is tested, so the
        // walk cannot finish before it has started. One leaf may hold both ends and is then cut on
        // both sides.
        if (!Holds(leaf.start, leaf.end, first)) return true;
        started = true;
        leafFirst = first;
      }
      if (Holds(leaf.start, leaf.end, last)) {
        leafLast = last;
        finished = true;
      }
    } else {
      if (leaf.start < range->start) leaf.start = range->start;
      if (range->end < leaf.end) leaf.end = range->end;
      // A leaf outside the range ends up with its ends inverted here. It must be dropped, because
      // the node's walk would swap the ends and visit entries outside the range.
      if (leaf.end < leaf.start) return true;
    }
  }
  return Reverse ? node.VisitRangeReverse(handler, leaf) : node.VisitRange(handler, leaf);
}

}  // namespace

// The flags belong to the caller and keep their values between calls; a call made with finished
// already set visits nothing.
bool TextInfoTree::VisitRange(const TextInfoNode& node, TextInfoHandler& handler, const ContentRange* range,
                              const StructureElement* element, bool ordered, bool& started, bool& finished) {
  return WalkLeaves<false>(node, handler, range, element, ordered, started, finished);
}

bool TextInfoTree::VisitRangeReverse(const TextInfoNode& node, TextInfoHandler& handler, const ContentRange* range,
                                     const StructureElement* element, bool ordered, bool& started, bool& finished) {
  return WalkLeaves<true>(node, handler, range, element, ordered, started, finished);
}

}  // namespace velloria::pdf::textextract
