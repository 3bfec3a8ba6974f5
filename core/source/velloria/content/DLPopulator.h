// The display-list builder: a ContentParserClient that checks operator order, writes each operator
// as an opcode with its operands, keeps path points (or, past a limit, where the path starts in the
// content), makes entry objects, and records after every entry a checkpoint from which population
// resumes or rolls back. It stops its parser at natural boundaries so that players can start
// before the whole content is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "velloria/content/ContentParser.h"
#include "velloria/content/DLTypes.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::document {
class PageDisplayList;
}

namespace velloria::pdf::content {

class DLEntry;

class DLPopulator final : public ContentParserClient {
 public:
  // Paths whose start finds this many points in the list keep only their header.
  static constexpr size_t kLargePathThreshold = 40000;

  explicit DLPopulator(document::PageDisplayList& list);
  ~DLPopulator();

  // One population step: parses up to the next operation that stops the parser or to the end of
  // the content. Missing data (domain velloria_internal_dataio, code 0) propagates and the next
  // step resumes at the last checkpoint; any other error is recorded in the list and ends it.
  void Run(LargePathStore* store);
  bool finished() const { return finished_; }

  int32_t SaveGState() override;
  int32_t RestoreGState() override;
  int32_t ConcatMatrix(const float m[6]) override;
  int32_t SetLineWidth(float width) override;
  int32_t SetLineCap(int32_t cap) override;
  int32_t SetLineJoin(int32_t join) override;
  int32_t SetMiterLimit(float limit) override;
  int32_t SetDash(const Object& array, float phase) override;
  int32_t SetRenderingIntent(const Object& name) override;
  int32_t SetFlatness(float flatness) override;
  int32_t SetExtGState(const Object& name) override;
  int32_t MoveTo(float x, float y) override;
  int32_t LineTo(float x, float y) override;
  int32_t CurveTo(float x1, float y1, float x2, float y2, float x3, float y3) override;
  int32_t CurveToV(float x2, float y2, float x3, float y3) override;
  int32_t CurveToY(float x1, float y1, float x3, float y3) override;
  int32_t ClosePath() override;
  int32_t Rectangle(float x, float y, float w, float h) override;
  int32_t DoXObject(const Object& name) override;
  int32_t InlineImage(const Object& dictionary, store::ParserInput& reader) override;
  int32_t PaintShading(const Object& name) override;
  int32_t Clip(int32_t evenOdd) override;
  int32_t PaintPath(int32_t stroke, int32_t fillRule) override;
  int32_t SetColorSpace(int32_t stroke, const Object& name) override;
  int32_t SetDeviceColor(ValueVector& stack, int32_t family, int32_t stroke) override;
  int32_t SetColor(ValueVector& stack, int32_t stroke, int32_t pattern) override;
  int32_t BeginText() override;
  int32_t EndText() override;
  int32_t SetCharSpacing(float spacing) override;
  int32_t SetWordSpacing(float spacing) override;
  int32_t SetHorizontalScaling(float fraction) override;
  int32_t SetLeading(float leading) override;
  int32_t SetFont(float size, const Object& name) override;
  int32_t SetTextRenderMode(int32_t mode) override;
  int32_t SetTextRise(float rise) override;
  int32_t MoveTextPosition(float tx, float ty) override;
  int32_t MoveTextPositionSetLeading(float tx, float ty) override;
  int32_t SetTextMatrix(const float m[6]) override;
  int32_t NextLine() override;
  int32_t ShowText(const Object& string) override;
  int32_t ShowTextArray(const Object& array) override;
  int32_t NextLineShowText(const Object& string) override;
  int32_t SetSpacingNextLineShowText(const Object& string, float wordSpacing, float charSpacing) override;
  int32_t BeginMarkedContent(const Object& tag, const Object& properties) override;
  int32_t EndMarkedContent() override;

 private:
  enum : int32_t { kPage = 1, kPath = 2, kClipPending = 4, kText = 8 };
  struct CheckpointData {
    ListPosition at;
    int64_t offset = 0;
    int32_t state = kPage;
    int32_t clipRule = 2;
    int32_t qDepth = 0;
    size_t consumedPoints = 0;
    size_t keptPoints = 0;
    size_t keptPaths = 0;
  };

  void Require(int32_t allowed) const;
  void Checkpoint();
  void CutToCheckpoint();
  void RecordOffset();
  void Op(uint8_t opcode);
  void Byte(uint8_t b);
  void Word(float f);
  void WordBits(uint32_t w);
  void Pointer(DLEntry* e);
  void NameBytes(std::string_view name);
  // The cache step of a cacheable entry written since the checkpoint.
  void Cacheable();
  // A hash of the entry written since the checkpoint: its opcode, sizes and data.
  uint32_t EntryHash(size_t nb, size_t nw, size_t np) const;
  int32_t OneWord(uint8_t opcode, float value);
  int32_t EntryWritten(DLEntry* e, int32_t result);
  void StartPath();
  void AddPoint(float x, float y, int32_t kind);
  void StartKeptPath();
  void KeepPoint(float x, float y, int32_t kind);
  int32_t TextShow(const Object& string, bool nextLine);

  document::PageDisplayList& list_;
  std::unique_ptr<ContentParser> parser_;
  // Operand storage of one step, released to a mark after each: a heap of its own per step would
  // allocate and clear a chunk for every few operators.
  TransientHeap scratch_{4096, 2048};
  int32_t state_ = kPage;
  int32_t clipRule_ = 2;
  int64_t lastOffset_ = 0;
  int32_t qDepth_ = 0;       // open q blocks at page level
  int32_t textQDepth_ = 0;   // q operators dropped inside the open text object
  size_t btOpcode_ = SIZE_MAX;
  // Current path.
  bool pathStarted_ = false;
  size_t pathPoint_ = 0;
  int64_t pathOffset_ = 0;
  bool pathLarge_ = false;
  bool boxEmpty_ = true;
  float box_[4] = {0, 0, 0, 0};
  bool hasCurrentPoint_ = false;
  float currentPoint_[2] = {0, 0};
  size_t consumedPoints_ = 0;
  // The current large path's points go to the list's kept points too (see KeepLargePaths).
  bool keepPath_ = false;
  // The store of the player whose step this is: a large path built in the step is handed to it,
  // so that the player does not read it again from the content. The points are gathered from the
  // path's start when a step with a store began it.
  LargePathStore* handoff_ = nullptr;
  bool handoffPath_ = false;
  std::vector<PathPoint> handoffPoints_;
  CheckpointData checkpoint_;
  EntryCache cache_;
  // The cache's slots by entry hash, chained per bucket, so that finding an equal entry probes one
  // bucket rather than comparing every slot (content often sets the same state, a Td or a colour,
  // thousands of times). An entry's data says how long it is, so two slots never hold equal
  // entries and the one found is the one a walk of the whole cache would find.
  struct CacheIndex {
    static constexpr int kBuckets = 256;
    uint8_t heads[kBuckets];
    uint8_t next[EntryCache::kSlots];
    uint32_t hashes[EntryCache::kSlots];
    CacheIndex();
    static int Bucket(uint32_t hash) { return static_cast<int>(hash & (kBuckets - 1)); }
    void Add(int slot, uint32_t hash);
    void Remove(int slot);
  } index_;
  bool finished_ = false;
  bool restartNeeded_ = false;
};

// Re-reads one large path from the content into a consumer's large-path store.
class PathPopulator final : public ContentParserClient {
 public:
  explicit PathPopulator(ContentRecord& record);
  // Parses from `offset` to the path's painting operator. Nothing is parsed when the reader is
  // already past `offset` (the reader only moves forward).
  void ReadPath(int64_t offset, LargePathStore& store);

  int32_t SaveGState() override { return 1; }
  int32_t RestoreGState() override { return 1; }
  int32_t ConcatMatrix(const float*) override { return 1; }
  int32_t SetLineWidth(float) override { return 1; }
  int32_t SetLineCap(int32_t) override { return 1; }
  int32_t SetLineJoin(int32_t) override { return 1; }
  int32_t SetMiterLimit(float) override { return 1; }
  int32_t SetDash(const Object&, float) override { return 1; }
  int32_t SetRenderingIntent(const Object&) override { return 1; }
  int32_t SetFlatness(float) override { return 1; }
  int32_t SetExtGState(const Object&) override { return 1; }
  int32_t MoveTo(float x, float y) override;
  int32_t LineTo(float x, float y) override;
  int32_t CurveTo(float x1, float y1, float x2, float y2, float x3, float y3) override;
  int32_t CurveToV(float x2, float y2, float x3, float y3) override;
  int32_t CurveToY(float x1, float y1, float x3, float y3) override;
  int32_t ClosePath() override;
  int32_t Rectangle(float x, float y, float w, float h) override;
  int32_t DoXObject(const Object&) override { return 1; }
  int32_t InlineImage(const Object&, store::ParserInput&) override;
  int32_t PaintShading(const Object&) override { return 1; }
  int32_t Clip(int32_t) override { return 1; }
  int32_t PaintPath(int32_t, int32_t) override { return 0; }
  int32_t SetColorSpace(int32_t, const Object&) override { return 1; }
  int32_t SetDeviceColor(ValueVector&, int32_t, int32_t) override { return 1; }
  int32_t SetColor(ValueVector&, int32_t, int32_t) override { return 1; }
  int32_t BeginText() override { return 1; }
  int32_t EndText() override { return 1; }
  int32_t SetCharSpacing(float) override { return 1; }
  int32_t SetWordSpacing(float) override { return 1; }
  int32_t SetHorizontalScaling(float) override { return 1; }
  int32_t SetLeading(float) override { return 1; }
  int32_t SetFont(float, const Object&) override { return 1; }
  int32_t SetTextRenderMode(int32_t) override { return 1; }
  int32_t SetTextRise(float) override { return 1; }
  int32_t MoveTextPosition(float, float) override { return 1; }
  int32_t MoveTextPositionSetLeading(float, float) override { return 1; }
  int32_t SetTextMatrix(const float*) override { return 1; }
  int32_t NextLine() override { return 1; }
  int32_t ShowText(const Object&) override { return 1; }
  int32_t ShowTextArray(const Object&) override { return 1; }
  int32_t NextLineShowText(const Object&) override { return 1; }
  int32_t SetSpacingNextLineShowText(const Object&, float, float) override { return 1; }
  int32_t BeginMarkedContent(const Object&, const Object&) override { return 1; }
  int32_t EndMarkedContent() override { return 1; }

 private:
  void Add(float x, float y, int32_t kind) { store_->points.push_back({x, y, kind}); }

  ContentRecord& record_;
  std::unique_ptr<ContentParser> parser_;
  TransientHeap scratch_{4096, 2048};  // operands of one ReadPath, released after it
  LargePathStore* store_ = nullptr;
};

}  // namespace velloria::pdf::content
