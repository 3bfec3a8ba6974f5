#include "velloria/pdf/textextract/ParagraphCollector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velloria::pdf::textextract {

namespace {

const uint32_t kBullets[] = {0x002A, 0x2020, 0x2021, 0x2022, 0x2023, 0x2024, 0x2025, 0x2026};
const uint32_t kSentenceEnds[] = {0x0021, 0x002E, 0x003F, 0x2014, 0x2026, 0x3002, 0xFE52,
                                  0xFE56, 0xFE57, 0xFF01, 0xFF0E, 0xFF1F, 0xFF61};
const uint32_t kClauseMarks[] = {0x002C, 0x003B, 0x3001, 0xFE50, 0xFE51, 0xFE54, 0xFF0C, 0xFF1B, 0xFF64};
const uint32_t kOpeners[] = {0x00A1, 0x00BF, 0x2020, 0x2021, 0x2022, 0x2023, 0x2024, 0x2025, 0x2026};
const uint32_t kDigitStarts[] = {0x0030, 0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6,
                                 0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20,
                                 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946, 0x19D0, 0x1B50, 0x1BB0,
                                 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xAA50, 0xFF10};
const uint32_t kQuotePairs[][2] = {{0x00AB, 0x00BB}, {0x2018, 0x2019}, {0x201C, 0x201D}, {0x2039, 0x203A},
                                   {0x2E02, 0x2E03}, {0x2E04, 0x2E05}, {0x2E09, 0x2E0A}, {0x2E0C, 0x2E0D},
                                   {0x2E1C, 0x2E1D}, {0x2E20, 0x2E21}, {0x300C, 0x300D}};

template <size_t N>
bool In(const uint32_t (&t)[N], uint32_t cp) {
  return std::binary_search(t, t + N, cp);
}

bool OverlapAlong(const OrientedBox& a, const OrientedBox& b) {
  return std::max(a.along[0], b.along[0]) < std::min(a.along[1], b.along[1]);
}

}  // namespace

bool IsDecimalDigit(uint32_t cp) {
  const uint32_t* it = std::upper_bound(std::begin(kDigitStarts), std::end(kDigitStarts), cp);
  return it != std::begin(kDigitStarts) && cp < *(it - 1) + 10;
}

float PunctuationScore(uint32_t a, uint32_t b) {
  if (In(kBullets, b)) return 1.0f;
  if (In(kSentenceEnds, a)) return 0.75f;
  if (In(kClauseMarks, a)) return In(kOpeners, b) ? -0.3f : -0.8f;
  return In(kOpeners, b) ? 0.5f : 0.0f;
}

bool IsQuotedSentenceLine(const LineBuilder& line) {
  if (!line.startsWithQuote || !In(kSentenceEnds, line.secondLastChar)) return false;
  for (const auto& q : kQuotePairs) {
    if (q[0] == line.firstChar && q[1] == line.lastChar) return true;
  }
  return false;
}

InferredParagraph::InferredParagraph(PageStructure& structure, const LineBuilder& line)
    : structure_(structure), group_(structure.NewElement(ElementAttributes{})) {
  AppendLine(line, line.baseBox, 0, 1);
  if (IsQuotedSentenceLine(line)) closed_ = true;
}

InferredParagraph::InferredParagraph(PageStructure& structure, const SectionBreakRect& rule)
    : structure_(structure), group_(nullptr), hasText_(true), closed_(true), digitLines_(false), sectionBreak_(true) {
  box_ = OrientedBox::FromRect(rule.x0, rule.y, rule.x1, rule.y);
}

float InferredParagraph::LengthZ(float x) const {
  const RunningStats& s = lineCount_ < 2 ? lineLength_ : lineLengthLater_;
  if (s.count == 0) return 0;
  const float sigma = s.Tolerance(0.1f, 1.0f);
  const float d = x - s.mean;
  if (!(sigma > 0) || std::fabs(d) > 20 * sigma) return d == 0 ? 0.0f : (d > 0 ? 20.0f : -20.0f);
  return d / sigma;
}

bool InferredParagraph::IsParagraphBreak(const LineBuilder& line) const {
  const float score = std::max(0.0f, -lengthScore_ / 6) + std::max(0.0f, LengthZ(line.baseBox.alongLength()) / 6) +
                      PunctuationScore(lastChar_, line.firstChar);
  return score > 1;
}

bool InferredParagraph::SpacingFits(float s, float r) const {
  if (spacing_.count == 0) return false;
  if (s != spacing_.mean) {
    const float t = spacing_.Tolerance(0.675f, 0.25f);
    if (!(std::fabs(s - spacing_.mean) < t)) return false;
  }
  if (relativeGap_.count == 0) return false;
  if (r == relativeGap_.mean) return true;
  return std::fabs(r - relativeGap_.mean) < relativeGap_.Tolerance(2.625f, 0.25f);
}

int32_t InferredParagraph::TryAddLine(const LineBuilder& line, bool final) {
  if (closed_) return kCannotJoin;
  if (line.nonSpaceCount == 0 ? hasText_ : !hasText_) return kCannotJoin;
  if (IsQuotedSentenceLine(line)) return kCannotJoin;
  const OrientedBox l = OrientedBox::ToFrame(line.baseBox, box_, true);
  const bool alongOverlap = !l.empty() && OverlapAlong(l, box_);
  if (line.firstIsMarker || line.firstNoUnicode || line.whitespaceOnly || !alongOverlap)
    return alongOverlap ? kNewParagraph : kDoesNotFit;
  if (firstHasMatrix_ && line.hasMatrix) {
    for (int k = 0; k < 4; ++k) {
      if (std::fabs(line.linear[k] - firstLinear_[k]) > 1e-4f * (std::fabs(firstLinear_[k]) + 1)) return kDoesNotFit;
    }
  }
  if (!OrientedBox::SameFrame(box_, line.baseBox, false)) return kDoesNotFit;
  if (line.dropCap) return kNewParagraph;
  if (line.startsWithQuote && !firstIsMarker_ && l.along[0] > box_.along[0] &&
      lastLineBox_.along[0] < l.along[0] - box_.alongLength() / 100)
    return kNewParagraph;
  // The union; the line must lie below the paragraph (reaching down to the union's bottom).
  OrientedBox u = OrientedBox::Union(box_, line.baseBox);
  if (!u.empty()) {
    const OrientedBox lu = OrientedBox::ToFrame(line.baseBox, u, true);
    if (lu.empty() || lu.across[0] - u.across[0] > 0.1f * box_.acrossLength()) u = OrientedBox{};
  }
  if (u.empty()) return l.along[1] <= box_.along[0] || l.along[0] >= box_.along[1] ? kDoesNotFit : kNewParagraph;
  const float width = box_.alongLength();
  bool centred = false;
  if (l.alongLength() > width + width / 5) {
    const float lc = (l.along[0] + l.along[1]) / 2, pc = (lastLineBox_.along[0] + lastLineBox_.along[1]) / 2;
    if (std::fabs(lc - pc) > width / 9) return kNewParagraph;
    centred = true;
  }
  const float s = box_.across[0] - u.across[0];
  float r = 1;
  if (line.glyphSize.count > 0 && line.glyphSize.max > 0) {
    r = (s - line.glyphSize.max) / line.glyphSize.max;
    if (r < 0) return kNewParagraph;
  }
  if (lineCount_ == 1) {
    if (r > 0.76f) return kNewParagraph;
    if (firstNoUnicode_ && firstHeight_ > 0) {
      const float q = l.acrossLength() / firstHeight_;
      if (q > 2 || q < 0.5f) return kNewParagraph;
    }
  } else if (!SpacingFits(s, r)) {
    return kNewParagraph;
  }
  if (glyphSize_.count > 0 && line.glyphSize.count > 0 && glyphSize_.mean != line.glyphSize.mean) {
    const float tp = glyphSize_.Tolerance(1, 0.875f), tl = line.glyphSize.Tolerance(1, 0.875f);
    if (glyphSize_.mean + tp < line.glyphSize.mean - tl || line.glyphSize.mean + tl < glyphSize_.mean - tp)
      return kNewParagraph;
  }
  if (fontKey_ && line.fontKey && fontKey_ != line.fontKey) return kNewParagraph;
  if (!centred && IsParagraphBreak(line)) return kNewParagraph;
  AppendLine(line, u, s, r);
  if (final) CloseBlock();
  return kJoined;
}

void InferredParagraph::AppendLine(const LineBuilder& line, const OrientedBox& u, float s, float r) {
  maxAscent_ = std::max(maxAscent_, line.ascentLength);
  maxDescent_ = std::max(maxDescent_, line.descentLength);
  const float length = line.baseBox.alongLength();
  if (lineCount_ == 0) {
    firstIsMarker_ = line.firstIsMarker;
    firstNoUnicode_ = line.firstNoUnicode;
    firstHasMatrix_ = line.hasMatrix;
    std::copy(line.linear, line.linear + 4, firstLinear_);
    firstHeight_ = line.baseBox.acrossLength();
    fontKey_ = line.fontKey;
    glyphSize_ = line.glyphSize;
    if (!line.lineBox.empty()) direction_[0] = line.lineBox.dir[0], direction_[1] = line.lineBox.dir[1];
  } else {
    if (fontKey_ != line.fontKey) fontKey_ = nullptr;
    glyphSize_.Merge(line.glyphSize);
    lengthScore_ = LengthZ(length);
    spacing_.Add(s);
    relativeGap_.Add(r);
    lineLengthLater_.Add(length);
  }
  lineLength_.Add(length);
  hasText_ = hasText_ || line.nonSpaceCount > 0;
  box_ = u;
  lastChar_ = line.lastChar;
  lastLineBox_ = OrientedBox::ToFrame(line.baseBox, u, true);
  ++lineCount_;
  for (const auto& hit : line.linkHits) {
    if (linkHitsSeen_.insert(uint64_t{hit.first} << 32 | hit.second).second) blockSource_.linkHits.push_back(hit);
  }
  for (size_t i = 0; i < line.runList.size(); ++i) {
    const LineRunEntry& e = line.runList[i];
    if (atStart_ || blockClosed_) {
      blockSource_.range.start = e.start;
      blockSource_.continuesLine = i > 0 && !e.isRegion;
      blockClosed_ = false;
    }
    atStart_ = false;
    blockSource_.range.end = e.end;
    for (const auto& p : line.lineStarts) {
      if (!(p < e.start) && !(e.end < p)) blockSource_.lineStarts.push_back(p);
    }
    for (const auto& p : line.wordStarts) {
      if (!(p < e.start) && !(e.end < p)) blockSource_.wordStarts.push_back(p);
    }
    if (i + 1 < line.runList.size() || line.newEntry) CloseBlock();
  }
  if (!IsDecimalDigit(line.firstChar) || !IsDecimalDigit(line.lastChar)) digitLines_ = false;
}

ElementAttributes InferredParagraph::MakeAttributes(bool block) const {
  ElementAttributes a;
  a.flag = hasText_ ? 1 : 0;
  a.direction[0] = direction_[0], a.direction[1] = direction_[1];
  if (block) {
    a.kind = 2, a.role = 3, a.blockFlag = 1;
    a.lineMetrics = LineMetrics{maxAscent_, maxDescent_, maxAscent_ + maxDescent_, 2};
  } else {
    a.kind = 1, a.role = 2, a.blockFlag = 0;
    a.textBox = std::array<float, 4>{0, 0, 0, 0};
  }
  return a;
}

void InferredParagraph::CloseBlock() {
  if (blockClosed_ || atStart_) return;
  StructureElement* leaf = structure_.NewElement(MakeAttributes(true), &blockSource_);
  group_->AddChild(leaf);
  blockSource_.range.start = blockSource_.range.end;
  blockClosed_ = true;
}

void InferredParagraph::Emit() {
  if (emitted) return;
  emitted = true;
  if (sectionBreak_) return;
  group_->attributes() = MakeAttributes(false);
  structure_.root()->AddChild(group_);
}

InferredParagraph* ParagraphCollector::NewParagraph(const LineBuilder& line, bool closeBlock) {
  paragraphs_.push_back(std::make_unique<InferredParagraph>(structure_, line));
  InferredParagraph* p = paragraphs_.back().get();
  // A paragraph starts with or without text for good: lines of spaces join only paragraphs
  // without text.
  if (!p->hasText()) ++textless_;
  if (closeBlock) p->CloseBlock();
  Index(p);
  return p;
}

namespace {

std::unique_ptr<ColumnNode> NewColumnNode(InferredParagraph* p) {
  auto node = std::make_unique<ColumnNode>();
  node->paragraphs.push_back(p);
  node->box = p->box();
  node->along[0] = p->box().along[0], node->along[1] = p->box().along[1];
  return node;
}

// Inserts a paragraph below `node`; false when its box does not turn into the node's frame.
bool InsertIntoColumns(ColumnNode* node, InferredParagraph* p) {
  for (ColumnNode* n = node;;) {
    if (n->box.uncertain() && !p->box().uncertain()) {
      // The node takes the frame of a paragraph whose direction is known.
      n->box = p->box();
      n->along[0] = FLT_MAX, n->along[1] = -FLT_MAX;
      for (InferredParagraph* q : n->paragraphs) {
        const OrientedBox t = OrientedBox::ToFrame(q->box(), n->box);
        if (t.empty()) continue;
        n->along[0] = std::min(n->along[0], t.along[0]), n->along[1] = std::max(n->along[1], t.along[1]);
      }
    }
    const OrientedBox t = OrientedBox::ToFrame(p->box(), n->box);
    if (t.empty()) return false;
    if (t.along[1] <= n->along[0] || t.along[0] >= n->along[1]) {
      std::unique_ptr<ColumnNode>& side = t.along[1] <= n->along[0] ? n->left : n->right;
      if (!side) {
        side = NewColumnNode(p);
        return true;
      }
      n = side.get();
      continue;
    }
    auto at = std::find_if(n->paragraphs.begin(), n->paragraphs.end(), [&](InferredParagraph* q) {
      const OrientedBox u = OrientedBox::ToFrame(q->box(), n->box);
      return !u.empty() && u.across[1] < t.across[1];
    });
    n->paragraphs.insert(at, p);
    n->along[0] = std::min(n->along[0], t.along[0]), n->along[1] = std::max(n->along[1], t.along[1]);
    return true;
  }
}

}  // namespace

void ParagraphCollector::Index(InferredParagraph* p) {
  if (!p->hasText() || p->box().empty()) return;
  for (ColumnIndex& index : columnIndexes_) {
    if (!OrientedBox::SameFrame(index.frame, p->box(), false)) continue;
    if (!index.root) {
      index.root = NewColumnNode(p);
    } else if (!InsertIntoColumns(index.root.get(), p)) {
      continue;
    }
    if (index.frame.empty() || index.frame.uncertain()) index.frame = p->box();
    ++index.count;
    return;
  }
  ColumnIndex index;
  index.root = NewColumnNode(p);
  index.frame = p->box();
  index.count = 1;
  columnIndexes_.push_back(std::move(index));
}

InferredParagraph* ParagraphCollector::FindAbove(const LineBuilder& line) const {
  for (const ColumnIndex& index : columnIndexes_) {
    if (!OrientedBox::SameFrame(index.frame, line.baseBox, false)) continue;
    for (const ColumnNode* n = index.root.get(); n;) {
      const OrientedBox l = OrientedBox::ToFrame(line.baseBox, n->box, true);
      if (l.empty()) break;
      if (l.along[1] <= n->along[0]) {
        n = n->left.get();
        continue;
      }
      if (n->along[1] <= l.along[0]) {
        n = n->right.get();
        continue;
      }
      // The lowest paragraph of the node whose top is not below the line's top.
      InferredParagraph* above = nullptr;
      for (InferredParagraph* q : n->paragraphs) {
        const OrientedBox u = OrientedBox::ToFrame(q->box(), n->box, true);
        if (u.empty() || u.across[1] < l.across[1]) break;
        above = q;
      }
      if (above) return above;
      break;
    }
  }
  return nullptr;
}

void ParagraphCollector::AddSectionBreak(const SectionBreakRect& rule) {
  paragraphs_.push_back(std::make_unique<InferredParagraph>(structure_, rule));
}

void ParagraphCollector::AddLine(const LineBuilder& line, bool final) {
  totalChars += line.charCount;
  totalNonSpace += line.nonSpaceCount;
  totalFullStops += line.fullStops;
  // Spaces split off the line: paragraphs without text, read after the rest.
  for (const auto& sub : line.subLines) NewParagraph(*sub, true);
  if (current_ && current_->TryAddLine(line, final) == InferredParagraph::kJoined) return;
  if (current_) {
    current_->CloseBlock();
    // The paragraph just above the line in its column.
    InferredParagraph* above = FindAbove(line);
    if (above && above != current_ && above->TryAddLine(line, final) == InferredParagraph::kJoined) {
      current_ = above;
      return;
    }
  }
  current_ = NewParagraph(line, final);
}

namespace {

using Para = InferredParagraph;

// Reading-tree insertion: before or after N by position, left to right and top to bottom.
void TreeInsert(Para* root, Para* p, float t) {
  const OrientedBox& pb = p->orderBox;
  for (Para* n = root;;) {
    const OrientedBox& nb = n->orderBox;
    bool before;
    if (pb.across[0] > nb.across[1] - t) {
      before = true;
    } else if (pb.across[1] - t < nb.across[0]) {
      before = false;
    } else if (pb.along[1] - t < nb.along[0]) {
      before = true;
    } else if (pb.along[0] > nb.along[1] - t) {
      before = false;
    } else {
      const float m = std::max({pb.alongLength(), pb.acrossLength(), nb.alongLength(), nb.acrossLength(), 1e-6f});
      const float areaP = (pb.alongLength() / m) * (pb.acrossLength() / m);
      const float areaN = (nb.alongLength() / m) * (nb.acrossLength() / m);
      const bool bigIsP = areaP > areaN;
      const OrientedBox& B = bigIsP ? pb : nb;
      const OrientedBox& S = bigIsP ? nb : pb;
      const float cx = (S.along[0] + S.along[1]) / 2, cy = (S.across[0] + S.across[1]) / 2;
      const float c = B.alongLength() / m * (cy - B.across[0]) - B.acrossLength() / m * (cx - B.along[0]);
      before = bigIsP ? !(c > 0) : c > 0;
    }
    Para*& link = before ? n->treeBefore : n->treeAfter;
    if (!link) {
      link = p;
      return;
    }
    n = link;
  }
}

// The last paragraph of the column that goes down from `s`; null past a column of more than a
// few paragraphs (a grid cell holds a few).
const Para* ColumnEnd(const Para* s) {
  for (int32_t i = 0; i < 16; ++i, s = s->continuation) {
    if (!s->continuation) return s;
  }
  return nullptr;
}

// Whether the columns down from `s` and from its next column end level with each other, top and
// bottom within `t`, above `p`, and `p` is far below (more than `gap`) or starts a row itself. A
// row of short cells that start level but run to different depths (a label beside a value of
// several lines) ends too where `p` starts a row (a paragraph beside `p` starts level with it)
// clearly below the column it would continue and not above the end of the column beside.
bool EndsRowAbove(const Para* s, const Para* p, float t, float gap) {
  const Para* e = ColumnEnd(s);
  const Para* f = ColumnEnd(s->nextColumn);
  if (!e || !f) return false;
  const OrientedBox &eb = e->orderBox, &fb = f->orderBox, &pb = p->orderBox;
  if (std::fabs(eb.across[0] - fb.across[0]) > t || std::fabs(eb.across[1] - fb.across[1]) > t) {
    const bool startLevel = std::fabs(s->orderBox.across[1] - s->nextColumn->orderBox.across[1]) <= t;
    // The cells of a row are short: they reach no further below their tops than twice `gap`.
    const float top = std::max(s->orderBox.across[1], s->nextColumn->orderBox.across[1]);
    const float bottom = std::min(eb.across[0], fb.across[0]);
    // `p` is clearly below the end of the column it would continue; the column beside ends above it.
    return startLevel && p->startsRow && top - bottom <= 2 * gap && eb.across[0] - pb.across[1] > t &&
           fb.across[0] >= pb.across[1];
  }
  return eb.across[0] - pb.across[1] > gap || (p->inRow && eb.across[0] - pb.across[1] > t);
}

// Marks the paragraphs that stand level with another one beside them (the cells of a table row),
// and those that start level with another one beside them.
void MarkRows(std::vector<Para*> body, float t) {
  std::erase_if(body, [](const Para* p) { return p->positionClass != 1 || p->isSectionBreak(); });
  std::sort(body.begin(), body.end(),
            [](const Para* a, const Para* b) { return a->orderBox.across[1] > b->orderBox.across[1]; });
  for (size_t i = 0; i < body.size(); ++i) {
    const OrientedBox& a = body[i]->orderBox;
    for (size_t j = i + 1; j < body.size() && a.across[1] - body[j]->orderBox.across[1] <= t; ++j) {
      const OrientedBox& b = body[j]->orderBox;
      if (OverlapAlong(a, b)) continue;
      body[i]->startsRow = body[j]->startsRow = true;
      if (std::fabs(a.across[0] - b.across[0]) > t) continue;
      body[i]->inRow = body[j]->inRow = true;
    }
  }
}

// Appends `p` to the chain headed by `s`: to the right of a paragraph it starts the next column,
// below it it continues the column. Two short columns side by side that end level with each
// other (captions under a grid of figures, panels of a grid) form a row: text far below the row
// is read after the row's last column, not down its first. `t` is the position tolerance, `gap`
// the distance that sets text far apart.
void ChainAppend(Para* s, Para* p, float t, float gap) {
  for (;;) {
    if (s->chainClosed) {
      if (!s->nextColumn) {
        s->nextColumn = p;
        return;
      }
      s = s->nextColumn;
      continue;
    }
    const OrientedBox& sb = s->orderBox;
    const OrientedBox& pb = p->orderBox;
    if (s->rightEdges.count == 0) s->rightEdges.Add(sb.along[1]);
    if (pb.along[0] > sb.along[1] && (!s->continuation || pb.along[0] > s->continuation->orderBox.along[1]) &&
        pb.along[0] > s->rightEdges.mean) {
      if (!s->nextColumn) {
        s->nextColumn = p;
        return;
      }
      s = s->nextColumn;
      continue;
    }
    if (s->nextColumn && (s->nextColumn->orderBox.along[0] < pb.along[1] || EndsRowAbove(s, p, t, gap))) {
      s->chainClosed = true;
      s = s->nextColumn;
      continue;
    }
    s->rightEdges.Add(pb.along[1]);
    if (!s->continuation) {
      s->continuation = p;
      return;
    }
    s = s->continuation;
  }
}

// Whether every other paragraph lies above `p` or is itself a single line in the bottom band
// (below `band`): a line alone in its column that closes the page.
bool LowestOfTheBody(const Para* p, const std::vector<Para*>& body, float band) {
  for (const Para* o : body) {
    if (o == p || o->isSectionBreak()) continue;
    if (o->orderBox.across[0] >= p->orderBox.across[1]) continue;
    if (o->isSingleLine() && o->orderBox.across[0] <= band) continue;
    return false;
  }
  return true;
}

// Keeps at most one header (the highest) and one footer (the lowest) per horizontal position.
void InsertByPosition(Para* p, std::vector<Para*>& list, bool header) {
  const OrientedBox& pb = p->orderBox;
  size_t i = 0;
  while (i < list.size() && list[i]->orderBox.along[1] < pb.along[0]) ++i;
  const size_t at = i;
  for (size_t j = i; j < list.size() && list[j]->orderBox.along[0] < pb.along[1];) {
    const OrientedBox& e = list[j]->orderBox;
    const bool worse = header ? e.across[1] < pb.across[1] : e.across[0] > pb.across[0];
    if (!worse) return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), p);
}

}  // namespace

void ParagraphCollector::OrderParagraphs(const float (&cropBox)[4]) {
  if (current_) current_->CloseBlock();
  // The dominant direction: the quarter turn most text paragraphs are written in.
  int32_t votes[4] = {0, 0, 0, 0};
  for (const auto& p : paragraphs_) {
    if (!p->hasText() || p->isSectionBreak() || p->box().empty()) continue;
    const float c = p->box().dir[0], s = p->box().dir[1];
    ++votes[std::fabs(c) >= std::fabs(s) ? (c > 0 ? 0 : 2) : (s > 0 ? 1 : 3)];
  }
  const int32_t q = static_cast<int32_t>(std::max_element(votes, votes + 4) - votes);
  OrientedBox frame;
  frame.flags = 0;
  const float dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  frame.dir[0] = dirs[q][0], frame.dir[1] = dirs[q][1];
  for (const auto& p : paragraphs_) {
    p->orderBox = OrientedBox::ToFrame(p->box(), frame, true);
    if (!p->orderBox.empty()) p->orderBox.flags = OrientedBox::kUncertain;
  }
  const OrientedBox crop = OrientedBox::ToFrame(
      OrientedBox::FromRect(cropBox[0], cropBox[1], cropBox[2], cropBox[3]), frame, true);
  const float y0 = crop.across[0], y1 = crop.across[1];
  std::vector<Para*> body;
  for (const auto& p : paragraphs_) {
    if (p->hasText() && !p->orderBox.empty()) body.push_back(p.get());
  }
  float lowest = y1;
  for (Para* p : body) {
    if (!p->isSingleLine() && !p->isSectionBreak()) lowest = std::min(lowest, p->orderBox.across[0]);
  }
  // Headers and footers: single lines in the top or bottom tenth with nothing above (below) them.
  const float h = (y1 - y0) / 10;
  std::vector<Para*> headers, footers;
  for (Para* p : body) {
    if (!p->isSingleLine()) continue;
    const OrientedBox& b = p->orderBox;
    bool anyAbove = false, anyBelow = false, anyBeside = false;
    for (Para* o : body) {
      if (o == p || o->isSectionBreak() || !OverlapAlong(o->orderBox, b)) continue;
      anyBeside = true;
      if (o->orderBox.across[1] > b.across[1]) anyAbove = true;
      if (o->orderBox.across[0] < b.across[0]) anyBelow = true;
    }
    if (!anyAbove && b.across[1] >= y1 - h) {
      InsertByPosition(p, headers, true);
    } else if (!anyBelow && b.across[1] < lowest && b.across[0] <= y0 + h &&
               (anyBeside || LowestOfTheBody(p, body, y0 + h))) {
      InsertByPosition(p, footers, false);
    }
  }
  for (Para* p : headers) p->positionClass = 0;
  for (Para* p : footers) p->positionClass = 2;
  for (Para* p : headers) p->Emit();
  Para* root = nullptr;
  const float t = (y1 - y0) / 200;
  MarkRows(body, t);
  for (Para* p : body) {
    if (p->positionClass != 1) continue;
    if (!root) {
      root = p;
    } else {
      TreeInsert(root, p, t);
    }
  }
  if (root) {
    // In order: before subtree, node, after subtree; the first node heads the chain.
    std::vector<Para*> stack;
    Para* head = nullptr;
    for (Para* n = root; n || !stack.empty();) {
      while (n) {
        stack.push_back(n);
        n = n->treeBefore;
      }
      n = stack.back();
      stack.pop_back();
      if (!head) {
        head = n;
      } else {
        ChainAppend(head, n, t, (y1 - y0) / 20);
      }
      n = n->treeAfter;
    }
    std::vector<Para*> work{head};
    while (!work.empty()) {
      Para* s = work.back();
      work.pop_back();
      while (s && !s->emitted) {
        s->Emit();
        if (s->continuation) {
          if (s->nextColumn) work.push_back(s->nextColumn);
          s = s->continuation;
        } else {
          s = s->nextColumn;
        }
      }
    }
  }
  for (Para* p : body) {
    if (p->positionClass == 1) p->Emit();  // anything the chain missed keeps its text
  }
  for (Para* p : footers) p->Emit();
  for (const auto& p : paragraphs_) p->Emit();  // paragraphs without text (or without a box) last
}

}  // namespace velloria::pdf::textextract
