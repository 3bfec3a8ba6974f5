/*
 * Plays a page's display list, resuming its builder whenever playback reaches the end of what
 * exists. ConsumeContent makes a DLReader, which holds the read positions, the entry cache and the
 * current range, and PlayRange steps through the opcodes while a Player decodes operands and calls
 * the consumer. Save blocks and text objects recurse through the consumer into PlayRange with
 * nested ranges, and the Q or ET entry closes those ranges from inside. Each operand stack is read
 * strictly in order, so an opcode must consume exactly what was written for it or everything after
 * it is misread.
 */
#include "velloria/content/PageDisplayList.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "velloria/content/DLConsumer.h"
#include "velloria/content/DLEntry.h"
#include "velloria/content/DLPopulator.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::document {

namespace {

// A list never grows past this, whatever the tracked heap allows.
constexpr uint64_t kDefaultListCeiling = uint64_t{1} << 30;

// An explicit request is taken as it stands, even above the default. For 0 the smaller of the
// tracked ceiling and 1 GiB applies: a 256 MiB ceiling gives 256 MiB, a 4 GiB one gives 1 GiB, and
// a ceiling of 0 counts as none.
uint64_t ListCeiling(uint64_t requested) {
  if (requested != 0) return requested;
  const uint64_t ceiling = kz4::memory_detail::memory_ceiling();
  return ceiling != 0 && ceiling < kDefaultListCeiling ? ceiling : kDefaultListCeiling;
}

}  // namespace

PageDisplayList::PageDisplayList(std::unique_ptr<content::ContentRecord> record, store::ObjectResolver* document,
                                 uint64_t sizeLimit)
    : record_(std::move(record)), document_(document), sizeLimit_(ListCeiling(sizeLimit)), heap_(16384, 4096) {
  whole_.list = this;
  // Made last because the populator is handed the list itself. A non-null builder_ also means the
  // list is not complete yet.
  builder_ = std::make_unique<content::DLPopulator>(*this);
}

// Defined here because the header only forward-declares DLPopulator, and the unique_ptr needs the
// full type to delete it.
PageDisplayList::~PageDisplayList() = default;

// Counts capacities rather than sizes, since a vector's spare room is memory already taken.
uint64_t PageDisplayList::MemoryBytes() const {
  return opcodes.capacity() + bytes.capacity() + words.capacity() * sizeof(uint32_t) +
         pointers.capacity() * sizeof(void*) + points.capacity() * sizeof(content::PathPoint) +
         static_cast<uint64_t>(heap_.chunk_count()) * heap_.chunk_size();
}

// Loops because one builder step may add too few entries, or none. Each pass either waits for the
// thread that has the builder or claims it and runs one step, then tests the position again.
bool PageDisplayList::HasEntryAt(size_t op, content::LargePathStore* store) {
  while (op >= opcodes.size()) {
    // One thread at a time takes the builder: the claim and the test are one step, so that no
    // thread finishes or drops the builder while another runs it.
    bool idle = false;
    // A failed exchange means a population step is under way. If this same thread started it,
    // waiting would never end, so that case throws instead.
    if (!building_.compare_exchange_strong(idle, true)) {
      // Another thread's population step gave up its turn; wait until that step ends.
      if (builderThread_.load() == std::this_thread::get_id()) ThrowRuntimeError(kVellorRuntimeOperationErr);
      // A thread holding the engine lock has to wait through YieldingWait, as the building thread
      // may need the engine turn to finish its step. Other threads can block on the condition
      // directly.
      if (HoldsEngineLock()) {
        YieldingWait(buildDone_);
      } else {
        std::unique_lock<std::mutex> lock(buildDone_.mutex);
        buildDone_.cv.wait(lock, [this] { return !building_.load(); });
      }
      continue;
    }
    builderThread_.store(std::this_thread::get_id());
    // Releases the claim on every way out of the pass: next iteration, break, return or exception.
    // The thread id is cleared before the flag, since a new claimant could otherwise have its own
    // id overwritten, and waiters are woken last so that they find the flag down.
    struct Done {
      PageDisplayList& list;
      ~Done() {
        list.builderThread_.store(std::thread::id());
        list.building_.store(false);
        list.buildDone_.NotifyAll();
      }
    } done{*this};
    // Another thread may have added the entry between the loop test and the claim.
    if (op < opcodes.size()) break;
    if (!builder_) return false;
    // A step that reaches the end of the content is noticed only here, on a later request past the
    // last entry. Until then complete() stays false, although all entries exist.
    if (builder_->finished()) {
      builder_.reset();
      // Set only after the builder is gone: from here on the kept vectors stay put, so spans into
      // them remain valid.
      keptReady_.store(true);
      whole_.end = opcodes.size();
      whole_.endOpen = false;
      return op < opcodes.size();
    }
    builder_->Run(store);
  }
  return true;
}

bool PageDisplayList::KeptLargePath(int64_t offset, std::span<const content::PathPoint>& points) const {
  // While the builder runs, keptPoints may still grow and move, so nothing is handed out before
  // keptReady_ is set.
  if (!keptReady_.load() || keptPaths.empty()) return false;
  // The binary search relies on keptPaths being in ascending offset order. It finds the first
  // offset not below the one asked for, so equality is still tested: with 100 and 900 kept, asking
  // for 500 lands on 900 and fails.
  auto it = std::lower_bound(keptPaths.begin(), keptPaths.end(), offset,
                             [](const KeptPath& k, int64_t o) { return k.offset < o; });
  if (it == keptPaths.end() || it->offset != offset) return false;
  points = std::span<const content::PathPoint>(keptPoints.data() + it->start, it->count);
  return true;
}

// Asks for the position just past the current end, which moves with each step. HasEntryAt answers
// false only once the builder has been dropped, so the list is complete on return.
void PageDisplayList::BuildAll() {
  while (HasEntryAt(opcodes.size(), nullptr)) {
  }
}

}  // namespace velloria::pdf::document

namespace velloria::pdf::content {

using document::PageDisplayList;
namespace op = document;

// --- entry cache ---

void EntryCache::Unlink(uint8_t i) {
  // The slots form a doubly linked list by index, from head_ (least recently used) to tail_ (most
  // recent), with kNone as the end mark. A missing neighbour means that head_ or tail_ itself must
  // move.
  Slot& s = slots_[i];
  if (s.previous != kNone) slots_[s.previous].next = s.next; else head_ = s.next;
  if (s.next != kNone) slots_[s.next].previous = s.previous; else tail_ = s.previous;
  s.previous = s.next = kNone;
}

void EntryCache::Append(uint8_t i) {
  Slot& s = slots_[i];
  s.previous = tail_;
  s.next = kNone;
  if (tail_ != kNone) slots_[tail_].next = i; else head_ = i;
  tail_ = i;
}

// Fills unused slots first, then takes over the least recently used one. Replay opcodes name slots
// by number, so a change to the eviction order would make existing numbers point at other
// operands.
int EntryCache::Insert(uint8_t opcode, size_t byte, size_t word, size_t pointer) {
  uint8_t i;
  if (used_ == kSlots) {
    i = head_;
    Unlink(i);
  } else {
    i = static_cast<uint8_t>(used_++);
  }
  Append(i);
  Slot& s = slots_[i];
  s.opcode = opcode;
  s.byte = byte;
  s.word = word;
  s.pointer = pointer;
  return i;
}

// Changes only the order of use. The slot keeps its number and its stored positions.
void EntryCache::Touch(int slot) {
  const auto i = static_cast<uint8_t>(slot);
  if (tail_ == i) return;
  Unlink(i);
  Append(i);
}

DLReader::DLReader(PageDisplayList& l) : list(&l) {}

// The reader owns the populator that Player::Path creates on first need. Without a re-read the
// pointer is null and the delete does nothing.
DLReader::~DLReader() { delete pathPopulator; }

// --- players ---

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// Each insertion can shift which slot is evicted next, so this set decides what later slot numbers
// mean. Paths cannot join it as things stand, because a slot records byte, word and pointer
// positions but no point position.
bool IsCacheable(uint8_t opcode) {
  switch (opcode) {
    case op::kOpConcat: case op::kOpLineWidth: case op::kOpLineCap: case op::kOpLineJoin: case op::kOpMiterLimit:
    case op::kOpDash: case op::kOpFlatness: case op::kOpExtGState: case op::kOpImage: case op::kOpShading:
    case op::kOpIntent: case op::kOpColorSpace: case op::kOpGray: case op::kOpRGB: case op::kOpCMYK:
    case op::kOpColor: case op::kOpCharSpacing: case op::kOpWordSpacing: case op::kOpScaling:
    case op::kOpLeading: case op::kOpFont: case op::kOpRenderMode: case op::kOpRise: case op::kOpMoveText:
    case op::kOpMoveTextLeading: case op::kOpTextMatrix:
      return true;
    default:
      return false;
  }
}

class Player {
 public:
  Player(DLConsumer& consumer, DLReader& reader) : c_(consumer), r_(reader), l_(*reader.list) {}

  void Entry(uint8_t opcode, Range& range) {
    // Opcodes from kOpCacheReuse (37) up carry a slot number: 40 replays slot 3. A replay
    // refreshes its slot but never inserts a new one.
    if (opcode >= op::kOpCacheReuse) {
      Replay(opcode - op::kOpCacheReuse, range);
      return;
    }
    // Taken before the operands are read, so the slot remembers where they start.
    const ListPosition before = r_.at;
    Handle(opcode, range, nullptr);
    if (IsCacheable(opcode)) r_.cache.Insert(opcode, before.byte, before.word, before.pointer);
  }

 private:
  uint8_t Byte() {
    if (r_.at.byte >= l_.bytes.size()) Corrupt();
    return l_.bytes[r_.at.byte++];
  }
  uint32_t Bits() {
    if (r_.at.word >= l_.words.size()) Corrupt();
    return l_.words[r_.at.word++];
  }
  float Word() { return std::bit_cast<float>(Bits()); }
  DLEntry* Ptr() {
    if (r_.at.pointer >= l_.pointers.size()) Corrupt();
    return l_.pointers[r_.at.pointer++];
  }
  // A length byte followed by that many characters. The view points into the byte stack and holds
  // only until the list grows; CName makes a copy for calls that may outlast that.
  std::string_view Name() {
    const size_t n = Byte();
    if (r_.at.byte + n > l_.bytes.size()) Corrupt();
    std::string_view s(reinterpret_cast<const char*>(&l_.bytes[r_.at.byte]), n);
    r_.at.byte += n;
    return s;
  }
  // A NUL-terminated copy in the thread's transient heap (released after the entry).
  const char* CName() {
    const std::string_view s = Name();
    auto* copy = static_cast<char*>(CurrentTransientHeap().Allocate(s.size() + 1, 1));
    std::memcpy(copy, s.data(), s.size());
    copy[s.size()] = '\0';
    return copy;
  }

  // Runs an earlier opcode again on its old operands by pointing the three operand positions at
  // the slot. The opcode position is left alone, so playback goes on after the replay entry.
  void Replay(int slot, Range& range) {
    if (slot >= r_.cache.used()) Corrupt();
    const EntryCache::Slot& s = r_.cache.slot(slot);
    r_.cache.Touch(slot);
    const ListPosition saved = r_.at;
    r_.at.byte = s.byte;
    r_.at.word = s.word;
    r_.at.pointer = s.pointer;
    // Set by Matrix once it has gone back to the live position and read e and f there. Restoring a
    // second time would leave those two words to be read again as the next entry's operands.
    bool restored = false;
    try {
      Handle(s.opcode, range, &saved, &restored);
    } catch (...) {
      if (!restored) r_.at = saved;
      throw;
    }
    if (!restored) {
      r_.at.byte = saved.byte;
      r_.at.word = saved.word;
      r_.at.pointer = saved.pointer;
    }
  }

  // Reads a matrix whose first four words may be cached: in replay the live position is restored
  // before e and f are read.
  void Matrix(float (&m)[6], const ListPosition* saved, bool* restored) {
    for (int i = 0; i < 4; ++i) m[i] = Word();
    // With the slot at word 10 and the live position at 50, a to d come from words 10 to 13, e and
    // f from 50 and 51, and the next entry starts at 52.
    if (saved) {
      r_.at.byte = saved->byte;
      r_.at.word = saved->word;
      r_.at.pointer = saved->pointer;
      *restored = true;
    }
    m[4] = Word();
    m[5] = Word();
  }

  void Path() {
    CheckStackBudget();
    const uint32_t header = Bits();
    // The box stays in the reader, so a path without this bit uses the last box read.
    if (header & op::kPathBox) {
      for (float& f : r_.box) f = Word();
    }
    // A header of 0x12000004 means stroke 1, fill 0, clip 2 (no clip rule) and four points.
    const int32_t stroke = (header & op::kPathStroke) ? 1 : 0;
    const int32_t fill = static_cast<int32_t>((header >> op::kPathFillShift) & 3);
    const int32_t clip = static_cast<int32_t>((header >> op::kPathClipShift) & 3);
    int64_t offset = header & op::kPathCountMask;
    // For a large path the low 24 bits hold a content offset instead of a count. An offset that
    // does not fit there follows in two words, high half first: 1 and 5 give 4294967301.
    if (header & op::kPathOffsetWords) {
      const uint64_t high = Bits();
      const uint64_t low = Bits();
      offset = static_cast<int64_t>((high << 32) | low);
    }
    // Asked before any points are fetched, because a 0 here together with no clip rule spares a
    // large path its re-read.
    const int32_t begin = c_.BeginPath(r_.box, stroke);
    std::span<const PathPoint> points;
    if (!(header & op::kPathLarge)) {
      const size_t count = header & op::kPathCountMask;
      if (r_.at.point + count > l_.points.size()) Corrupt();
      points = std::span<const PathPoint>(l_.points.data() + r_.at.point, count);
      r_.at.point += count;
    } else if (LargePathStore* store = c_.GetLargePathStore(); store && (begin != 0 || clip != 2)) {
      // A path kept aside while the list was built is not re-read.
      if (!l_.KeptLargePath(offset, points)) {
        // The store still holds the path it read last, so playing the same offset again needs no
        // new parse.
        if (store->offset != offset) {
          if (!r_.pathPopulator) r_.pathPopulator = new PathPopulator(l_.record());
          r_.pathPopulator->ReadPath(offset, *store);
        }
        points = store->points;
      }
    }
    // Also reached with an empty span, when a large path was skipped or the consumer has no store.
    c_.PaintPath(r_, begin, points, stroke, fill, clip);
  }

  void Handle(uint8_t opcode, Range& range, const ListPosition* saved, bool* restored = nullptr) {
    switch (opcode) {
      case op::kOpEntry:
        Ptr()->Play(c_, r_);
        break;
      case op::kOpSave: {
        // The end is left open because the matching Q may not be built yet; kOpRestore fills it
        // in.
        Range block{&l_, r_.at.op, 0, false, &range, true};
        c_.PlayGStateBlock(block, r_);
        break;
      }
      case op::kOpRestore: {
        // Ends the innermost q block (and the text objects inside it). A Q outside every block
        // restores nothing and is passed over, so the rest of the list still plays.
        Range* target = &range;
        while (target && target->endsWithParent) target = target->parent;
        if (!target) Corrupt();
        if (!target->parent) break;
        // Closes every range from the current one out to the block, so each nested PlayRange stops
        // at its next check. For q, BT, Q at positions 0 to 2, both ranges get end 3 and the outer
        // range resumes there.
        for (Range* r = &range;; r = r->parent) {
          r->end = r_.at.op;
          r->endOpen = false;
          if (r == target) break;
        }
        break;
      }
      case op::kOpEndMarked:
        c_.EndMarkedContent();
        break;
      case op::kOpConcat: {
        float m[6];
        Matrix(m, saved, restored);
        c_.ConcatMatrix(m);
        break;
      }
      case op::kOpLineWidth: c_.SetLineWidth(Word()); break;
      case op::kOpLineCap: c_.SetLineCap(Byte()); break;
      case op::kOpLineJoin: c_.SetLineJoin(Byte()); break;
      case op::kOpMiterLimit: c_.SetMiterLimit(Word()); break;
      case op::kOpDash: {
        const float phase = Word();
        const uint32_t n = Bits();
        // Checked before allocating, so a damaged count cannot ask for a huge buffer.
        if (r_.at.word + n > l_.words.size()) Corrupt();
        auto* elements = static_cast<float*>(CurrentTransientHeap().Allocate(sizeof(float) * (n ? n : 1), alignof(float)));
        for (uint32_t i = 0; i < n; ++i) elements[i] = Word();
        c_.SetDash(std::span<const float>(elements, n), phase);
        break;
      }
      case op::kOpFlatness: c_.SetFlatness(Word()); break;
      case op::kOpExtGState: Ptr()->Play(c_, r_); break;
      case op::kOpPath: Path(); break;
      case op::kOpNothing: break;
      case op::kOpForm: {
        const char* name = CName();
        float m[6], box[4];
        for (float& f : m) f = Word();
        for (float& f : box) f = Word();
        c_.DoFormXObject(name, m, box, r_);
        break;
      }
      case op::kOpImage: c_.DoImageXObject(CName()); break;
      case op::kOpShading: c_.DoShading(CName()); break;
      case op::kOpIntent: c_.SetRenderingIntent(Byte()); break;
      case op::kOpColorSpace: {
        // Read into a local first: both operands come from the byte stack, and C++ does not fix
        // the order in which arguments are evaluated.
        const uint8_t stroke = Byte();
        c_.SetColorSpace(3, stroke, Name());
        break;
      }
      case op::kOpGray: case op::kOpRGB: case op::kOpCMYK: {
        // Relies on the opcodes being consecutive: kOpCMYK - kOpGray is 2, which selects four
        // components. Family 3 is left for named spaces.
        const int32_t family = opcode - op::kOpGray;
        static constexpr int kCounts[3] = {1, 3, 4};
        const uint8_t stroke = Byte();
        float comps[4];
        for (int i = 0; i < kCounts[family]; ++i) comps[i] = Word();
        c_.SetColorSpace(family, stroke, std::nullopt);
        c_.SetColor(stroke, std::span<const float>(comps, static_cast<size_t>(kCounts[family])), std::nullopt);
        break;
      }
      case op::kOpColor: {
        // Bit 0 selects stroking and bit 1 says a pattern name comes before the count. The count
        // is one byte, so 255 floats always suffice.
        const uint8_t flags = Byte();
        std::optional<std::string_view> pattern;
        if (flags & 2) pattern = Name();
        const uint8_t n = Byte();
        float comps[255];
        for (uint8_t i = 0; i < n; ++i) comps[i] = Word();
        c_.SetColor(flags & 1, std::span<const float>(comps, n), pattern);
        break;
      }
      case op::kOpBeginText: case op::kOpBeginTextTransparent: {
        // The text object runs to the next ET (or Q); without one the enclosing range plays on.
        size_t p = r_.at.op;
        bool found = false;
        // Text objects are played without growing the list, so this scan must build them first.
        // Comparing raw opcodes is enough, since neither Q nor ET is cacheable and so neither can
        // hide behind a replay opcode.
        while (l_.HasEntryAt(p, c_.GetLargePathStore())) {
          const uint8_t o = l_.opcodes[p];
          if (o == op::kOpRestore || o == op::kOpEndText) {
            found = true;
            break;
          }
          ++p;
        }
        // With BT at 4 and ET at 9 the range starts at 5, open, and the ET handler later sets its
        // end to 10. With no end found it is closed at 5, so it plays nothing.
        Range text{&l_, r_.at.op, found ? 0 : r_.at.op, true, &range, found};
        // The scan populated the text object: its BT now says whether a state inside it is transparent.
        const uint8_t begin = r_.at.op > 0 ? l_.opcodes[r_.at.op - 1] : opcode;
        c_.PlayTextObject(text, r_, begin == op::kOpBeginTextTransparent || opcode == op::kOpBeginTextTransparent);
        break;
      }
      case op::kOpEndText:
        // Ends the text object; an ET outside one is passed over.
        if (range.endsWithParent) {
          range.end = r_.at.op;
          range.endOpen = false;
        }
        break;
      case op::kOpCharSpacing: c_.SetCharSpacing(Word()); break;
      case op::kOpWordSpacing: c_.SetWordSpacing(Word()); break;
      case op::kOpScaling: c_.SetHorizontalScaling(Word()); break;
      case op::kOpLeading: c_.SetLeading(Word()); break;
      case op::kOpFont: {
        const char* name = CName();
        c_.SetFont(Word(), name);
        break;
      }
      case op::kOpRenderMode: c_.SetTextRenderMode(Byte()); break;
      case op::kOpRise: c_.SetTextRise(Word()); break;
      case op::kOpMoveText: case op::kOpMoveTextLeading: {
        const float tx = Word();
        const float ty = Word();
        c_.MoveTextLine(tx, ty, opcode == op::kOpMoveTextLeading ? 1 : 0);
        break;
      }
      case op::kOpTextMatrix: {
        float m[6];
        Matrix(m, saved, restored);
        c_.SetTextMatrix(m);
        break;
      }
      case op::kOpNextLine: c_.NextLine(); break;
      default:
        Corrupt();
    }
  }

  DLConsumer& c_;
  DLReader& r_;
  PageDisplayList& l_;
};

// The end test comes first in each round because the entry just played may have closed this range
// or an outer one.
void PlayRange(Range& range, DLConsumer& consumer, DLReader& reader, bool growing) {
  PageDisplayList& list = *reader.list;
  Range* outer = reader.current;
  // The guard below puts the outer range back even when a consumer throws.
  reader.current = &range;
  struct Restore {
    DLReader& r;
    Range* outer;
    ~Restore() { r.current = outer; }
  } restore{reader, outer};
  Player player(consumer, reader);
  TransientHeap& scratch = CurrentTransientHeap();
  for (;;) {
    if (!range.endOpen && reader.at.op >= range.end) break;
    if (growing) {
      if (!list.HasEntryAt(reader.at.op, consumer.GetLargePathStore())) {
        for (Range* r = &range; r; r = r->parent) {
          r->end = list.opcodes.size();
          r->endOpen = false;
        }
        break;
      }
    } else if (reader.at.op >= list.opcodes.size()) {
      break;
    }
    // Copied and stepped over before handling: the handlers take at.op as the position after the
    // opcode, and growth during the entry may move the vector.
    const uint8_t opcode = list.opcodes[reader.at.op++];
    {
      // Frees the entry's transient copies, such as names and dash arrays, so a long list does not
      // pile them up.
      TransientHeapMark mark(scratch);
      consumer.OnEntry();
      player.Entry(opcode, range);
    }
    ConsumeTimeSlice(growing ? 500 : 100);
  }
}

}  // namespace

void PlayDisplayListRange(Range& range, DLConsumer& consumer, DLReader& reader) {
  PlayRange(range, consumer, reader, false);
}

void PlayDisplayList(Range& range, DLConsumer& consumer, DLReader& reader) {
  PlayRange(range, consumer, reader, true);
}

void ConsumeContent(PageDisplayList& list, DLConsumer& consumer) {
  // An engine entry: the thread gets its store (and transient heap) unless it has one.
  ThreadLocalStoreScope threadStore;
  DLReader reader(list);
  Range whole{&list, 0, 0, false, nullptr, true};
  PlayDisplayList(whole, consumer, reader);
  // Thrown only after everything built before the error has reached the consumer. The list keeps
  // the error, so each playback to the end throws it again.
  if (list.recordedError()) throw *list.recordedError();
}

// --- consumer defaults ---

int32_t DLConsumer::PlayGStateBlock(Range& range, DLReader& reader) {
  // Each nested q adds another round of recursion, so the depth is bounded here.
  CheckStackBudget();
  PlayDisplayList(range, *this, reader);
  return 0;
}

int32_t DLConsumer::PlayTextObject(Range& range, DLReader& reader, bool) {
  BeginTextObject();
  PlayDisplayListRange(range, *this, reader);
  EndTextObject(range, reader);
  return 0;
}

int32_t DLConsumer::PlayNestedDisplayList(PageDisplayList& list) {
  ConsumeContent(list, *this);
  return 0;
}

}  // namespace velloria::pdf::content
