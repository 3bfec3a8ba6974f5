// Finished lines grouped into paragraphs, and the paragraphs put into reading order. A paragraph
// writes its text into the page structure as one group element holding one or more blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "velloria/pdf/textextract/LineBuilder.h"
#include "velloria/pdf/textextract/OrientedBox.h"
#include "velloria/pdf/textextract/PageStructure.h"

namespace velloria::pdf::textextract {

bool IsDecimalDigit(uint32_t cp);
// How strongly the last character of a paragraph and the first of the next line suggest a break.
float PunctuationScore(uint32_t last, uint32_t first);
// A line that is one quoted sentence: opening quote, sentence end, closing quote.
bool IsQuotedSentenceLine(const LineBuilder& line);

class InferredParagraph {
 public:
  enum Answer : int32_t { kJoined = 1, kNewParagraph = 2, kCannotJoin = 3, kDoesNotFit = 4 };

  InferredParagraph(PageStructure& structure, const LineBuilder& line);
  // A section break: a rule of the first pass that takes part in reading order, takes no line and
  // writes nothing.
  InferredParagraph(PageStructure& structure, const SectionBreakRect& rule);

  int32_t TryAddLine(const LineBuilder& line, bool final);
  void CloseBlock();
  void Close() { closed_ = true; }
  void Emit();

  bool hasText() const { return hasText_; }
  bool isSingleLine() const { return lineCount_ == 1; }
  bool isDigitTable() const { return digitLines_ && lineCount_ > 1; }
  bool closed() const { return closed_; }
  bool isSectionBreak() const { return sectionBreak_; }
  const OrientedBox& box() const { return box_; }

  // Reading order.
  OrientedBox orderBox;  // the box in the page's dominant direction
  int32_t positionClass = 1;  // 0 header, 1 body, 2 footer
  InferredParagraph* treeBefore = nullptr;
  InferredParagraph* treeAfter = nullptr;
  InferredParagraph* nextColumn = nullptr;
  InferredParagraph* continuation = nullptr;
  RunningStats rightEdges;
  bool chainClosed = false;
  bool inRow = false;  // another paragraph stands beside it, top and bottom level with it
  bool startsRow = false;  // another paragraph beside it starts level with it
  bool emitted = false;

 private:
  void AppendLine(const LineBuilder& line, const OrientedBox& u, float s, float r);
  bool IsParagraphBreak(const LineBuilder& line) const;
  bool SpacingFits(float s, float r) const;
  float LengthZ(float x) const;
  ElementAttributes MakeAttributes(bool block) const;

  PageStructure& structure_;
  StructureElement* group_;
  OrientedBox box_, lastLineBox_;
  bool atStart_ = true, hasText_ = false, blockClosed_ = false, closed_ = false, digitLines_ = true;
  bool sectionBreak_ = false;
  uint32_t lineCount_ = 0;
  TextBlock blockSource_;
  std::unordered_set<uint64_t> linkHitsSeen_;  // the pairs in blockSource_.linkHits
  float maxAscent_ = 0, maxDescent_ = 0;
  RunningStats lineLength_, lineLengthLater_;
  bool firstIsMarker_ = false, firstNoUnicode_ = false, firstHasMatrix_ = false;
  float firstLinear_[4] = {1, 0, 0, 1};
  float firstHeight_ = 0;
  float direction_[2] = {1, 0};
  const void* fontKey_ = nullptr;
  RunningStats glyphSize_, spacing_, relativeGap_;
  float lengthScore_ = 0;
  uint32_t lastChar_ = 0;
};

// The column index: paragraphs of one text direction in a tree by their extent along the lines
// (left of a node, right of it, or overlapping it: then in the node's list, highest first), so
// that the paragraph above a line in its column is found without a look at every paragraph.
struct ColumnNode {
  std::vector<InferredParagraph*> paragraphs;  // highest first
  float along[2] = {0, 0};
  OrientedBox box;  // the node's frame
  std::unique_ptr<ColumnNode> left, right;
};

struct ColumnIndex {
  std::unique_ptr<ColumnNode> root;
  OrientedBox frame;
  size_t count = 0;
};

class ParagraphCollector {
 public:
  explicit ParagraphCollector(PageStructure& structure) : structure_(structure) {}

  void AddLine(const LineBuilder& line, bool final);
  void AddSectionBreak(const SectionBreakRect& rule);
  // Writes the paragraphs under the structure's root in reading order.
  void OrderParagraphs(const float (&cropBox)[4]);

  size_t paragraphCount() const { return paragraphs_.size(); }
  // Paragraphs with text, section breaks included: what the page limits count.
  size_t textParagraphCount() const { return paragraphs_.size() - textless_; }
  const std::vector<std::unique_ptr<InferredParagraph>>& paragraphs() const { return paragraphs_; }
  InferredParagraph* current() const { return current_; }
  uint64_t totalChars = 0, totalNonSpace = 0, totalFullStops = 0;

 private:
  InferredParagraph* NewParagraph(const LineBuilder& line, bool closeBlock);
  // Enters a paragraph with text into the column index of its direction.
  void Index(InferredParagraph* p);
  // The paragraph just above the line in its column, or null.
  InferredParagraph* FindAbove(const LineBuilder& line) const;

  std::vector<ColumnIndex> columnIndexes_;

  PageStructure& structure_;
  std::vector<std::unique_ptr<InferredParagraph>> paragraphs_;
  InferredParagraph* current_ = nullptr;
  size_t textless_ = 0;
};

}  // namespace velloria::pdf::textextract
