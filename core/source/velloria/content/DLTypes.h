// Small records shared by the display list, its builder, its players and consumers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velloria::pdf::document {
class PageDisplayList;
}

namespace velloria::pdf::content {

class ContentRecord;
class PathPopulator;

// Path point kinds.
enum PathPointKind : int32_t { kPathMove = 0, kPathLine = 1, kPathCurve = 2, kPathClose = 3 };

struct PathPoint {
  float x;
  float y;
  int32_t kind;
};

// Points of one large path re-read from the content; `offset` is the content offset of the path it
// holds, -1 when empty.
struct LargePathStore {
  int64_t offset = -1;
  std::vector<PathPoint> points;
  void Clear() {
    offset = -1;
    points.clear();
  }
};

// A nested play scope over the opcodes [start, end).
struct Range {
  document::PageDisplayList* list = nullptr;
  size_t start = 0;
  size_t end = 0;
  bool endsWithParent = false;  // a text-object range: Q ends the enclosing block too
  Range* parent = nullptr;
  bool endOpen = true;  // the end is not known yet
};

// Positions in the five stacks of a display list.
struct ListPosition {
  size_t op = 0;
  size_t byte = 0;
  size_t word = 0;
  size_t pointer = 0;
  size_t point = 0;
};

// The recency-ordered cache of recently written state entries. Builder and players keep one each
// and evolve them alike, so a reuse opcode names the same slot on both sides.
class EntryCache {
 public:
  static constexpr int kSlots = 219;
  static constexpr uint8_t kNone = 255;
  // A slot is written whole when it is first taken (Insert) and read only once taken: the slots
  // of a new cache are left unset, so that making a reader costs nothing per slot.
  struct Slot {
    uint8_t opcode;
    size_t byte;
    size_t word;
    size_t pointer;
    uint8_t previous;
    uint8_t next;
  };

  // Records a new entry: the next free slot, or the least recently used one when all are in use.
  int Insert(uint8_t opcode, size_t byte, size_t word, size_t pointer);
  // Makes `slot` the most recently used.
  void Touch(int slot);
  const Slot& slot(int i) const { return slots_[i]; }
  int used() const { return used_; }

 private:
  void Unlink(uint8_t i);
  void Append(uint8_t i);

  Slot slots_[kSlots];
  uint8_t head_ = kNone;
  uint8_t tail_ = kNone;
  int used_ = 0;
};

// One playback's position in a list.
struct DLReader {
  explicit DLReader(document::PageDisplayList& l);
  ~DLReader();
  DLReader(const DLReader&) = delete;
  DLReader& operator=(const DLReader&) = delete;

  document::PageDisplayList* list;
  ListPosition at;
  // The last bounding box read for a path and its word position.
  float box[4] = {0, 0, 0, 0};
  Range* current = nullptr;
  EntryCache cache;
  PathPopulator* pathPopulator = nullptr;  // made on first use, destroyed with the reader
};

}  // namespace velloria::pdf::content
