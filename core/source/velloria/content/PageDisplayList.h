// The compact, replayable form of one content stream: one-byte opcodes with operands in separate
// stacks, and pointers to entry objects for what does not fit. The builder fills it on demand as
// players reach its end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "velloria/content/ContentRecord.h"
#include "velloria/content/DLTypes.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::store {
class ObjectResolver;
}

namespace velloria::pdf::content {
class DLConsumer;
class DLEntry;
class DLPopulator;
class SetFromExtGStateDLEntry;
}  // namespace velloria::pdf::content

namespace velloria::pdf::document {

// Opcodes of the list format.
enum DLOpcode : uint8_t {
  kOpEntry = 0, kOpSave = 1, kOpRestore = 2, kOpEndMarked = 3, kOpConcat = 4, kOpLineWidth = 5, kOpLineCap = 6,
  kOpLineJoin = 7, kOpMiterLimit = 8, kOpDash = 9, kOpFlatness = 10, kOpExtGState = 11, kOpPath = 12,
  kOpNothing = 13, kOpForm = 14, kOpImage = 15, kOpShading = 16, kOpIntent = 17, kOpColorSpace = 18,
  kOpGray = 19, kOpRGB = 20, kOpCMYK = 21, kOpColor = 22, kOpBeginText = 23, kOpBeginTextTransparent = 24,
  kOpEndText = 25, kOpCharSpacing = 26, kOpWordSpacing = 27, kOpScaling = 28, kOpLeading = 29, kOpFont = 30,
  kOpRenderMode = 31, kOpRise = 32, kOpMoveText = 33, kOpMoveTextLeading = 34, kOpTextMatrix = 35,
  kOpNextLine = 36, kOpCacheReuse = 37,
};

// Path header bits.
enum : uint32_t {
  kPathCountMask = 0x00FFFFFF,
  kPathClipShift = 24,
  kPathFillShift = 26,
  kPathStroke = 1u << 28,
  kPathLarge = 1u << 29,
  kPathOffsetWords = 1u << 30,
  kPathBox = 1u << 31,
};

class PageDisplayList : public std::enable_shared_from_this<PageDisplayList> {
 public:
  // Takes the content record over. `document` is the store colour spaces and fonts are resolved
  // in. `sizeLimit` bounds the list's memory (0: the tracked heap's ceiling).
  PageDisplayList(std::unique_ptr<content::ContentRecord> record, store::ObjectResolver* document,
                  uint64_t sizeLimit = 0);
  ~PageDisplayList();
  PageDisplayList(const PageDisplayList&) = delete;
  PageDisplayList& operator=(const PageDisplayList&) = delete;

  // True when an entry starts at opcode position `op`; at the end of what is built it first
  // resumes the builder (with the consumer's large-path store).
  bool HasEntryAt(size_t op, content::LargePathStore* store);
  // Builds the rest of the list.
  void BuildAll();
  bool complete() const { return builder_ == nullptr; }

  // Large paths (those past the first kLargePathThreshold points of the list) are not held in
  // the list: each player re-reads them from the content. Players that play one list side by side
  // (the bands of a page) would each re-read the whole content, one at a time under the engine
  // lock; for them the builder can keep the points of large paths aside, by content offset, up
  // to kKeptLargePathBytes. Asked before the paths are built; what was built before is re-read.
  static constexpr size_t kKeptLargePathBytes = size_t{64} << 20;
  void KeepLargePaths() { keepLargePaths_.store(true); }
  bool keepingLargePaths() const { return keepLargePaths_.load(); }
  void StopKeepingLargePaths() { keepLargePaths_.store(false); }
  // The kept points of the large path read from content offset `offset`: false when that path
  // was not kept, or while the list is still being built.
  bool KeptLargePath(int64_t offset, std::span<const content::PathPoint>& points) const;

  // The error population ended with, if any.
  const std::optional<error>& recordedError() const { return error_; }
  void RecordError(const error& e) { error_ = e; }

  content::Range& wholeRange() { return whole_; }
  TransientHeap& heap() { return heap_; }
  content::ContentRecord& record() { return *record_; }
  store::ObjectResolver* document() const { return document_; }
  uint64_t sizeLimit() const { return sizeLimit_; }
  // Bytes held by the stacks and the entry heap (what the list's size limit bounds).
  uint64_t MemoryBytes() const;
  // Bytes held by the kept large paths (bounded by kKeptLargePathBytes, not by the size limit).
  uint64_t KeptBytes() const {
    return keptPoints.capacity() * sizeof(content::PathPoint) + keptPaths.capacity() * sizeof(KeptPath);
  }

  // The five stacks.
  std::vector<uint8_t> opcodes;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> words;
  std::vector<content::DLEntry*> pointers;
  std::vector<content::PathPoint> points;

  uint32_t pathCount = 0;
  size_t lastBoxWord = SIZE_MAX;  // word position of the last path box written
  // ExtGState entries by resource name.
  std::map<std::string, content::SetFromExtGStateDLEntry*, std::less<>> extGStates;
  // Large paths kept aside (see KeepLargePaths), in content order.
  struct KeptPath {
    int64_t offset;
    size_t start;
    size_t count;
  };
  std::vector<content::PathPoint> keptPoints;
  std::vector<KeptPath> keptPaths;
  // The end of the last kept path's points: those past it belong to a path not finished yet.
  size_t keptEnd() const { return keptPaths.empty() ? 0 : keptPaths.back().start + keptPaths.back().count; }
  // Operators dropped because they stood where they cannot (a Q without q, q or Q in a text
  // object), counted so tools can show them.
  uint32_t misplacedOperators = 0;
  // The rule of a W or W* that no painting operator followed before the content ended (2: none).
  // Players carry it on to the next path painted after the list, as the content goes on there.
  int32_t trailingClipRule = 2;

 private:
  std::unique_ptr<content::ContentRecord> record_;
  store::ObjectResolver* document_;
  uint64_t sizeLimit_;
  TransientHeap heap_;
  content::Range whole_;
  std::unique_ptr<content::DLPopulator> builder_;
  std::optional<error> error_;
  // Set while a thread runs the builder: a population step may hand the engine turn to another
  // thread, which then waits here instead of entering the builder too.
  std::atomic<bool> building_{false};
  std::atomic<bool> keepLargePaths_{false};
  // Set once the builder is done: the kept paths no longer change.
  std::atomic<bool> keptReady_{false};
  // The thread running the builder (none while idle): read by the threads waiting for it.
  std::atomic<std::thread::id> builderThread_{};
  WaitCondition buildDone_;
};

using PageDisplayListRef = std::shared_ptr<PageDisplayList>;

}  // namespace velloria::pdf::document

namespace velloria::pdf::content {

// Plays `range` of a list whose entries exist (a text object after its look-ahead).
void PlayDisplayListRange(Range& range, DLConsumer& consumer, DLReader& reader);
// Plays `range`, growing the list as it goes; when the list is exhausted every open range ends.
void PlayDisplayList(Range& range, DLConsumer& consumer, DLReader& reader);
// Plays a whole list from its first entry with a fresh reader, then throws the error population
// ended with, if any.
void ConsumeContent(document::PageDisplayList& list, DLConsumer& consumer);

}  // namespace velloria::pdf::content
