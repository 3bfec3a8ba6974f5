#include "velloria/pdf/textextract/PageStructure.h"

#include <algorithm>
#include <cmath>

#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {

void StructureElement::AddChild(StructureElement* child) {
  child->parent_ = this;
  children_.push_back(child);
}

PageStructure::PageStructure(int32_t pageIndex) : pageIndex_(pageIndex) {
  // Room for a short page's elements (the root, a region, a paragraph and its lines) without
  // growing the lists one element at a time.
  elements_.reserve(8);
  attributes_.reserve(8);
  blocks_.reserve(4);
  ElementAttributes a;
  a.kind = 0, a.role = 0, a.flag = 1, a.blockFlag = 1;
  root_ = NewElement(a);
}

StructureElement* PageStructure::NewElement(const ElementAttributes& attributes, const TextBlock* block) {
  elements_.push_back(std::make_unique<StructureElement>());
  StructureElement* e = elements_.back().get();
  attributes_.push_back(std::make_unique<ElementAttributes>(attributes));
  e->attributes_ = attributes_.back().get();
  if (block) {
    blocks_.push_back(std::make_unique<TextBlock>(*block));
    e->block_ = blocks_.back().get();
  }
  return e;
}

void PageStructure::SetFallback(const TextBlock& block, const float (&cropBox)[4]) {
  ElementAttributes top;
  top.kind = 0, top.role = 0, top.flag = 1, top.blockFlag = 1;
  fallbackRoot_ = NewElement(top);
  ElementAttributes region;
  region.kind = 0, region.role = 7, region.flag = 1, region.blockFlag = 0;
  region.region = std::array<float, 4>{cropBox[0], cropBox[1], cropBox[2], cropBox[3]};
  fallbackRoot_->AddChild(NewElement(region, &block));
  useFallback_ = true;
}

void PageStructure::Finish() {
  items_.clear();
  leaves_.clear();
  maxEnd_.clear();
  StructureElement* top = activeRoot();
  if (!top) return;
  // Iterative pre-order walk: the tree's depth comes from inference, but a deep tree must not cost
  // the stack.
  int32_t next = 0;
  size_t leafOrder = 0;
  std::vector<std::pair<StructureElement*, bool>> stack{{top, false}};  // element, below a group
  while (!stack.empty()) {
    auto [e, belowGroup] = stack.back();
    stack.pop_back();
    e->ordinal_ = next++;
    if (e->isLeaf()) {
      if (e->block_) {
        // Readers look positions up in these lists by binary search.
        for (auto* list : {&e->block_->lineStarts, &e->block_->wordStarts}) {
          std::sort(list->begin(), list->end());
          list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        if (belowGroup) items_.push_back(e->block_->range);
        leaves_.push_back({e->block_->range, e, leafOrder++});
      }
      continue;
    }
    const bool group = belowGroup || e->attributes().kind == 1;
    for (size_t i = e->children_.size(); i-- > 0;) stack.push_back({e->children_[i], group});
  }
  if (useFallback_) items_.clear();  // a fallback structure lists no items
  std::stable_sort(leaves_.begin(), leaves_.end(),
                   [](const LeafEntry& a, const LeafEntry& b) { return a.range.start < b.range.start; });
  maxEnd_.reserve(leaves_.size());
  for (size_t i = 0; i < leaves_.size(); ++i) {
    const ContentPoint& end = leaves_[i].range.end;
    maxEnd_.push_back(i == 0 || maxEnd_[i - 1] < end ? end : maxEnd_[i - 1]);
  }
}

void PageStructure::SetOrientation(float meanCos, float meanSin) {
  if (std::fabs(meanCos) > std::fabs(meanSin)) {
    orientation_ = meanCos > 0 ? 0 : 180;
  } else {
    orientation_ = meanSin > 0 ? 90 : 270;
  }
}

StructureElement* PageStructure::FindLeaf(const ContentPoint& p) const {
  // Leaves whose start is not after p; of those, going back while some earlier leaf may still
  // reach p, the one that holds p and comes first in tree order.
  auto it = std::upper_bound(leaves_.begin(), leaves_.end(), p,
                             [](const ContentPoint& v, const LeafEntry& e) { return v < e.range.start; });
  const LeafEntry* best = nullptr;
  for (size_t i = static_cast<size_t>(it - leaves_.begin()); i-- > 0;) {
    if (maxEnd_[i] < p) break;  // no leaf at or before i reaches p
    const LeafEntry& e = leaves_[i];
    if (!(e.range.end < p) && (!best || e.treeOrder < best->treeOrder)) best = &e;
  }
  return best ? best->leaf : nullptr;
}

bool PageStructure::Precedes(const ContentPoint& a, const ContentPoint& b) const {
  const StructureElement* la = FindLeaf(a);
  const StructureElement* lb = FindLeaf(b);
  if (la && lb && la != lb) return la->ordinal() < lb->ordinal();
  return a < b;
}

bool PageStructure::RangeContains(const ContentRange& range, const ContentPoint& p) const {
  return !Precedes(p, range.start) && !Precedes(range.end, p);
}

void VisitStructureLeaves(StructureVisitor& visitor, StructureElement* element) {
  if (visitor.stop || !element) return;
  if (element->isLeaf()) {
    visitor.current = element;
    visitor.VisitLeaf(*element);
    visitor.current = nullptr;
    return;
  }
  CheckStackBudget();
  for (StructureElement* child : element->children()) {
    VisitStructureLeaves(visitor, child);
    if (visitor.stop) return;
  }
}

void BuildFallbackStructure(PageStructure& structure, const float (&cropBox)[4], uint32_t firstContentEntry,
                            std::vector<ContentPoint> lineStarts, std::vector<ContentPoint> wordStarts) {
  TextBlock block;
  block.lineStarts = std::move(lineStarts);
  block.wordStarts = std::move(wordStarts);
  block.range.start.page = structure.pageIndex();
  block.range.start.entryIndex = firstContentEntry;
  block.range.end.page = structure.pageIndex();
  block.range.end.entryIndex = UINT32_MAX;
  structure.SetFallback(block, cropBox);
  structure.Finish();
}

}  // namespace velloria::pdf::textextract
