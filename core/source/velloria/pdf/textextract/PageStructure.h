// The structure of a page: which pieces of text belong together and in what order they are read.
// A tree of elements whose leaves hold blocks of content (a content range each); reading order
// compares positions through the leaves that hold them. The structure is always inferred from the
// page content; the record owns every element, attribute and block it holds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "velloria/content/ContentPoint.h"

namespace velloria::pdf::textextract {

using content::ContentPoint;
using content::ContentRange;

struct LineMetrics {
  float maxAscent = 0, maxDescent = 0, sum = 0;
  int32_t kind = 0;  // 2 text blocks, 1 repeated-run blocks
};

struct ElementAttributes {
  int32_t kind = 0;       // 0 page level, 1 group (its leaves become items), 2 leaf block
  int32_t role = 0;       // 0 root, 2 paragraph group, 3 text block, 7 region given by a rectangle
  int32_t flag = 0;       // the paragraph's text flag; 1 on roots
  int32_t blockFlag = 0;  // 1 on roots and blocks
  std::optional<LineMetrics> lineMetrics;
  std::optional<std::array<float, 4>> textBox;
  std::optional<std::array<float, 4>> region;
  std::optional<ContentPoint> source;  // repeated runs: the later drawing's position
  float direction[2] = {1, 0};         // cosine and sine of the text direction
};

struct TextBlock {
  std::vector<std::pair<uint32_t, uint32_t>> linkHits;  // (content entry, link annotation), no pair twice
  ContentRange range;
  std::vector<ContentPoint> lineStarts;
  // Where a string continues its line after a word gap without a space character: readers infer a
  // space before each of these positions. Both lists are sorted once the structure is finished.
  std::vector<ContentPoint> wordStarts;
  // The block starts inside a line, after an earlier block of its paragraph (the line was split at
  // a figure or at a text drawing left out as a repeat): its first string starts no line of its own.
  bool continuesLine = false;
};

class PageStructure;

class StructureElement {
 public:
  StructureElement* parent() const { return parent_; }
  const std::vector<StructureElement*>& children() const { return children_; }
  TextBlock* block() const { return block_; }
  ElementAttributes& attributes() { return *attributes_; }
  const ElementAttributes& attributes() const { return *attributes_; }
  int32_t ordinal() const { return ordinal_; }
  bool isLeaf() const { return children_.empty(); }

  // Appends `child` and makes this its parent.
  void AddChild(StructureElement* child);

 private:
  friend class PageStructure;
  StructureElement* parent_ = nullptr;
  std::vector<StructureElement*> children_;
  TextBlock* block_ = nullptr;
  ElementAttributes* attributes_ = nullptr;
  int32_t ordinal_ = 0;
};

// What a leaf visit calls: `VisitLeaf` for every leaf, depth first, children in order, until `stop`.
class StructureVisitor {
 public:
  virtual ~StructureVisitor() = default;
  virtual void VisitLeaf(StructureElement& leaf) = 0;
  bool stop = false;
  StructureElement* current = nullptr;  // the leaf being visited
};

class PageStructure {
 public:
  explicit PageStructure(int32_t pageIndex);
  PageStructure(const PageStructure&) = delete;
  PageStructure& operator=(const PageStructure&) = delete;

  int32_t pageIndex() const { return pageIndex_; }
  StructureElement* root() const { return root_; }
  StructureElement* fallbackRoot() const { return fallbackRoot_; }
  bool useFallback() const { return useFallback_; }
  // The tree every reader walks.
  StructureElement* activeRoot() const { return useFallback_ ? fallbackRoot_ : root_; }
  const std::vector<ContentRange>& items() const { return items_; }
  std::optional<int32_t> orientation() const { return orientation_; }

  // A new element owned by the structure, with its own attributes and, when given, a copy of `block`.
  StructureElement* NewElement(const ElementAttributes& attributes, const TextBlock* block = nullptr);
  // Makes the fallback tree (a region of the crop box holding `block`) the active one.
  void SetFallback(const TextBlock& block, const float (&cropBox)[4]);
  // Pre-order numbering of the active tree (root 0), the items of the leaves below groups and the
  // leaf index of FindLeaf. Called once the tree is complete.
  void Finish();
  // The page's text direction from the mean cosine and sine of its lines: 0, 90, 180 or 270.
  void SetOrientation(float meanCos, float meanSin);

  // The leaf of the active tree whose range holds `p` (the first in tree order when several do),
  // or null. Leaves are found by their ranges in content order, not by walking the tree.
  StructureElement* FindLeaf(const ContentPoint& p) const;
  // Reading order: through the leaves when both positions lie in different leaves, else content order.
  bool Precedes(const ContentPoint& a, const ContentPoint& b) const;
  bool Follows(const ContentPoint& a, const ContentPoint& b) const { return Precedes(b, a); }
  bool RangeContains(const ContentRange& range, const ContentPoint& p) const;

 private:
  struct LeafEntry {
    ContentRange range;
    StructureElement* leaf;
    size_t treeOrder;
  };

  int32_t pageIndex_;
  std::vector<std::unique_ptr<StructureElement>> elements_;
  std::vector<std::unique_ptr<ElementAttributes>> attributes_;
  std::vector<std::unique_ptr<TextBlock>> blocks_;
  std::vector<ContentRange> items_;
  StructureElement* root_ = nullptr;
  StructureElement* fallbackRoot_ = nullptr;
  std::optional<int32_t> orientation_;
  bool useFallback_ = false;
  std::vector<LeafEntry> leaves_;  // by range start
  std::vector<ContentPoint> maxEnd_;  // the largest end among leaves_[0..i]
};

// Visits the leaves below `element` depth first, children in order; returns at once when the
// visitor's stop flag is set.
void VisitStructureLeaves(StructureVisitor& visitor, StructureElement* element);

// The fallback structure: one block from the first content entry that produced content (0 when
// none did) to the end of the page. The line and word starts the inference found (in content order)
// go into the block, so that text read from it keeps its line breaks and word gaps.
void BuildFallbackStructure(PageStructure& structure, const float (&cropBox)[4], uint32_t firstContentEntry,
                            std::vector<ContentPoint> lineStarts = {}, std::vector<ContentPoint> wordStarts = {});

}  // namespace velloria::pdf::textextract
