/*
 * Records a page's content operators in a PageDisplayList as the ContentParser calls one handler
 * for each operator. An operation is spread over parallel arrays of opcodes, bytes, words,
 * pointers and points, and ends with Checkpoint, which marks it complete. Operands must be written
 * first, then Cacheable may replace a repeated operation with a short reuse opcode, and Checkpoint
 * comes last. When a handler throws, Run cuts the arrays back to the last checkpoint and then
 * either finishes the list or prepares to resume there. PathPopulator later re-reads single large
 * paths, of which the list may hold only the content offset.
 */
#include "velloria/content/DLPopulator.h"

#include <bit>
#include <cstring>

#include "velloria/content/DLEntry.h"
#include "velloria/content/ExtGState.h"
#include "velloria/content/InlineImage.h"
#include "velloria/content/MarkedContent.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/Container.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::content {

using document::PageDisplayList;
namespace op = document;

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

bool IsNumber(const store::Value& v) { return v.tag == store::kIntegerTag || v.tag == store::kRealTag; }

// The caller must have checked the tag with IsNumber: anything that is not an integer is read as a
// real.
float NumberOf(const store::Value& v) {
  return v.tag == store::kIntegerTag ? static_cast<float>(v.payload.integer) : v.payload.real;
}

// Operand-stack numbers include 64-bit integers.
bool IsStackNumber(const store::Value& v) { return IsNumber(v) || v.tag == store::kInt64Tag; }
float StackNumber(const store::Value& v) {
  return v.tag == store::kInt64Tag ? static_cast<float>(*v.payload.int64) : NumberOf(v);
}

constexpr float kBoxEpsilon = 1.0f / 8388608.0f;  // 2^-23

}  // namespace

DLPopulator::DLPopulator(PageDisplayList& list) : list_(list) {}

DLPopulator::~DLPopulator() = default;

// May be called repeatedly until finished_ is set; further calls then do nothing. The store, if
// given, can receive the points of a large path painted during this call.
void DLPopulator::Run(LargePathStore* store) {
  if (finished_) return;
  TransientHeapMark mark(scratch_);
  handoff_ = store;
  // The destructor clears handoff_ on every way out, exceptions included, so no pointer to the
  // caller's store outlives the call.
  struct EndStep {
    LargePathStore*& handoff;
    ~EndStep() { handoff = nullptr; }
  } endStep{handoff_};
  try {
    if (!parser_) {
      parser_ = std::make_unique<ContentParser>(list_.record().OpenContentStream(), *this);
    } else if (restartNeeded_) {
      // The parser starts again at the checkpoint's offset, so the state has to be what it was
      // there. Operators after that point will be seen a second time, which is why their output is
      // cut away as well.
      state_ = checkpoint_.state;
      clipRule_ = checkpoint_.clipRule;
      qDepth_ = checkpoint_.qDepth;
      consumedPoints_ = checkpoint_.consumedPoints;
      // The points gathered for an interrupted path may be incomplete, so it is neither kept nor
      // handed over; the next StartKeptPath decides afresh.
      keepPath_ = false;
      handoffPath_ = false;
      parser_->OpenAt(list_.record().OpenContentStream(), checkpoint_.offset);
      CutToCheckpoint();
    }
    restartNeeded_ = false;
    ValueVector operands(scratch_, 10);
    parser_->Parse(operands);
    if (parser_->AtEnd()) {
      // A clip operator with no painting operator after it never reaches a path header, so its
      // rule is left on the list itself.
      if (state_ == kClipPending) list_.trailingClipRule = clipRule_;
      finished_ = true;
    }
  } catch (const error& e) {
    // Done for every error before they are told apart: a half-written operation would shift all
    // operands that follow it in the arrays.
    CutToCheckpoint();
    if (e.Is(kVellorInternalDataIODomain, 0)) {
      // Not loaded yet: the next step reopens the content at the checkpoint (or opens it anew).
      restartNeeded_ = parser_ != nullptr;
      throw;
    }
    // Other errors end the list at the last complete operation, and what was recorded before it
    // remains playable.
    list_.RecordError(e);
    finished_ = true;
  }
}

// The states are bits, so one call can admit several; the test passes when the current state is
// among them.
void DLPopulator::Require(int32_t allowed) const {
  if ((state_ & allowed) == 0) Corrupt();
}

// The sizes saved here are both the end of the finished operation and the start of the next.
// Cacheable and EntryHash find the current operation through them, so an operation without a
// checkpoint would be merged with its successor.
void DLPopulator::Checkpoint() {
  // The list's memory is bounded; past the bound the list ends at the previous entry.
  if (list_.MemoryBytes() > list_.sizeLimit()) ThrowRuntimeError(kVellorRuntimeLimitErr);
  checkpoint_.at = {list_.opcodes.size(), list_.bytes.size(), list_.words.size(), list_.pointers.size(),
                    list_.points.size()};
  // The position lies just after what has been consumed, so a restart continues with the next
  // operator and does not repeat this one.
  checkpoint_.offset = static_cast<int64_t>(parser_->input().position);
  checkpoint_.state = state_;
  checkpoint_.clipRule = clipRule_;
  checkpoint_.qDepth = qDepth_;
  checkpoint_.consumedPoints = consumedPoints_;
  checkpoint_.keptPoints = list_.keptPoints.size();
  checkpoint_.keptPaths = list_.keptPaths.size();
}

// Only ever shrinks the arrays, so calling it twice, or with nothing written since the checkpoint,
// has no effect.
void DLPopulator::CutToCheckpoint() {
  const ListPosition& at = checkpoint_.at;
  if (list_.opcodes.size() > at.op) list_.opcodes.resize(at.op);
  if (list_.bytes.size() > at.byte) list_.bytes.resize(at.byte);
  if (list_.words.size() > at.word) list_.words.resize(at.word);
  if (list_.pointers.size() > at.pointer) list_.pointers.resize(at.pointer);
  if (list_.points.size() > at.point) list_.points.resize(at.point);
  if (list_.keptPoints.size() > checkpoint_.keptPoints) list_.keptPoints.resize(checkpoint_.keptPoints);
  if (list_.keptPaths.size() > checkpoint_.keptPaths) list_.keptPaths.resize(checkpoint_.keptPaths);
  // A box takes four words. If the cut removes even one of them, the index is forgotten so that no
  // later path merges into it: a box at word 10 with a cut at 13 is dropped, with a cut at 14 it
  // stays.
  if (list_.lastBoxWord != SIZE_MAX && list_.lastBoxWord + 4 > at.word) list_.lastBoxWord = SIZE_MAX;
  if (btOpcode_ != SIZE_MAX && btOpcode_ >= at.op) btOpcode_ = SIZE_MAX;
}

void DLPopulator::RecordOffset() { lastOffset_ = static_cast<int64_t>(parser_->input().position); }
void DLPopulator::Op(uint8_t opcode) { list_.opcodes.push_back(opcode); }
void DLPopulator::Byte(uint8_t b) { list_.bytes.push_back(b); }
// The float's bit pattern is stored unchanged, so 0.0 and -0.0 count as different words when
// operations are compared.
void DLPopulator::Word(float f) { list_.words.push_back(std::bit_cast<uint32_t>(f)); }
void DLPopulator::WordBits(uint32_t w) { list_.words.push_back(w); }
void DLPopulator::Pointer(DLEntry* e) { list_.pointers.push_back(e); }

// Writes one length byte and then the characters. A longer name is cut to fit that byte: 300
// characters become the length 255 and the first 255.
void DLPopulator::NameBytes(std::string_view name) {
  const size_t n = name.size() < 255 ? name.size() : 255;
  Byte(static_cast<uint8_t>(n));
  list_.bytes.insert(list_.bytes.end(), name.begin(), name.begin() + static_cast<ptrdiff_t>(n));
}

// memset fills bytes, which works because a head is a single byte; each bucket then begins as an
// empty chain.
DLPopulator::CacheIndex::CacheIndex() { std::memset(heads, EntryCache::kNone, sizeof heads); }

// The slot goes to the front of its bucket's chain. Its full hash is kept because Remove needs it
// to find the bucket again.
void DLPopulator::CacheIndex::Add(int slot, uint32_t hash) {
  uint8_t& head = heads[Bucket(hash)];
  hashes[slot] = hash;
  next[slot] = head;
  head = static_cast<uint8_t>(slot);
}

// The slot must be in the index: the walk has no test for the end of the chain. It also relies on
// the hash saved by Add, so it has to run before that is overwritten.
void DLPopulator::CacheIndex::Remove(int slot) {
  uint8_t* link = &heads[Bucket(hashes[slot])];
  while (*link != slot) link = &next[*link];
  *link = next[slot];
}

uint32_t DLPopulator::EntryHash(size_t nb, size_t nw, size_t np) const {
  const ListPosition& at = checkpoint_.at;
  uint32_t h = 0x811C9DC5u;
  auto mix = [&h](uint32_t v) { h = (h ^ v) * 0x01000193u; };
  mix(list_.opcodes[at.op]);
  // The three counts are mixed in ahead of the contents, so the same values divided differently
  // between bytes, words and pointers do not hash as one sequence.
  mix(static_cast<uint32_t>(nb));
  mix(static_cast<uint32_t>(nw));
  mix(static_cast<uint32_t>(np));
  for (size_t i = 0; i < nb; ++i) mix(list_.bytes[at.byte + i]);
  for (size_t i = 0; i < nw; ++i) mix(list_.words[at.word + i]);
  for (size_t i = 0; i < np; ++i) {
    const auto p = reinterpret_cast<uintptr_t>(list_.pointers[at.pointer + i]);
    mix(static_cast<uint32_t>(p));
    // Both halves of a pointer are mixed; widening to 64 bits first keeps the shift valid where
    // pointers have 32 bits.
    mix(static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32));
  }
  // The multiply carries a word's low bits up but not its high bits down: fold them into the bucket.
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  return h;
}

// Looks for an earlier operation with the same opcode and operands among those in the cache.
// Everything written since the last checkpoint is taken as the current operation, so call it
// before Checkpoint; operands written after it are not part of the match. Setting line width 2
// twice stores the opcode and one word the first time, and only a reuse opcode the second, if the
// slot is still there.
void DLPopulator::Cacheable() {
  const ListPosition& at = checkpoint_.at;
  const uint8_t opcode = list_.opcodes[at.op];
  const size_t nb = list_.bytes.size() - at.byte;
  const size_t nw = list_.words.size() - at.word;
  const size_t np = list_.pointers.size() - at.pointer;
  const uint32_t hash = EntryHash(nb, nw, np);
  int match = -1;
  for (uint8_t i = index_.heads[CacheIndex::Bucket(hash)]; i != EntryCache::kNone; i = index_.next[i]) {
    const EntryCache::Slot& s = cache_.slot(i);
    // The cheap tests come first, but an equal hash proves nothing, so the operands themselves are
    // compared below.
    if (index_.hashes[i] != hash || s.opcode != opcode) continue;
    // A slot is given only the start of its operands, so the lengths come from the new operation.
    // The old range must end before the new one begins. Operations of varying length write a
    // length or count among their operands, so a shorter one cannot pass for a longer one.
    if (s.byte + nb > at.byte || s.word + nw > at.word || s.pointer + np > at.pointer) continue;
    if (nb && std::memcmp(&list_.bytes[s.byte], &list_.bytes[at.byte], nb) != 0) continue;
    if (nw && std::memcmp(&list_.words[s.word], &list_.words[at.word], nw * sizeof(uint32_t)) != 0) continue;
    if (np && std::memcmp(&list_.pointers[s.pointer], &list_.pointers[at.pointer], np * sizeof(DLEntry*)) != 0) continue;
    match = i;
    break;
  }
  if (match >= 0) {
    // A hit makes the slot recent again, which affects the slot a later insertion replaces.
    cache_.Touch(match);
    // The slot number is folded into the opcode, so the operands are no longer needed and are cut
    // off; the opcode itself stays.
    list_.opcodes[at.op] = static_cast<uint8_t>(op::kOpCacheReuse + match);
    list_.bytes.resize(at.byte);
    list_.words.resize(at.word);
    list_.pointers.resize(at.pointer);
  } else {
    // A full cache hands out its least recently used slot: its old entry leaves the index.
    const bool evicts = cache_.used() == EntryCache::kSlots;
    const int slot = cache_.Insert(opcode, at.byte, at.word, at.pointer);
    // Remove must precede Add, since Add overwrites the hash and link the old entry is found by.
    // The fullness test is made before Insert for a similar reason: Insert can change the count.
    if (evicts) index_.Remove(slot);
    index_.Add(slot, hash);
  }
}

int32_t DLPopulator::OneWord(uint8_t opcode, float value) {
  RecordOffset();
  Op(opcode);
  Word(value);
  Cacheable();
  Checkpoint();
  return 1;
}

// These operations skip the cache; the payload lives behind the pointer, and the list receives
// just an opcode and that pointer.
int32_t DLPopulator::EntryWritten(DLEntry* e, int32_t result) {
  Op(op::kOpEntry);
  Pointer(e);
  Checkpoint();
  return result;
}

// --- graphics state ---

int32_t DLPopulator::SaveGState() {
  if (state_ == kText) {
    // q inside a text object cannot be honoured: drop it (and its Q) and keep the content.
    ++textQDepth_;
    ++list_.misplacedOperators;
    return 1;
  }
  Require(kPage | kPath | kClipPending);
  RecordOffset();
  Op(op::kOpSave);
  ++qDepth_;
  Checkpoint();
  return 0;
}

int32_t DLPopulator::RestoreGState() {
  if (state_ == kText) {
    // The count never falls below zero, so a surplus Q inside the text object is dropped without
    // touching qDepth_.
    if (textQDepth_ > 0) --textQDepth_;
    ++list_.misplacedOperators;
    return 1;
  }
  Require(kPage | kPath | kClipPending);
  // qDepth_ counts recorded saves only, so a recorded restore always has a recorded save to match.
  if (qDepth_ == 0) {
    // A Q without its q restores nothing; ending the page there would lose the rest.
    ++list_.misplacedOperators;
    return 1;
  }
  RecordOffset();
  Op(op::kOpRestore);
  --qDepth_;
  Checkpoint();
  return 0;
}

// Only the first four numbers take part in the cache; the translation follows the opcode in either
// case. With 1 0 0 1 10 20 and then 1 0 0 1 30 40, the second becomes a reuse opcode plus the
// words 30 and 40.
int32_t DLPopulator::ConcatMatrix(const float m[6]) {
  RecordOffset();
  Op(op::kOpConcat);
  for (int i = 0; i < 4; ++i) Word(m[i]);
  Cacheable();
  Word(m[4]);
  Word(m[5]);
  Checkpoint();
  return 1;
}

int32_t DLPopulator::SetLineWidth(float width) {
  Require(kPage | kPath | kText);
  return OneWord(op::kOpLineWidth, width);
}

int32_t DLPopulator::SetLineCap(int32_t cap) {
  Require(kPage | kPath | kText);
  RecordOffset();
  Op(op::kOpLineCap);
  Byte(static_cast<uint8_t>(cap & 0xFF));
  Cacheable();
  Checkpoint();
  return 1;
}

int32_t DLPopulator::SetLineJoin(int32_t join) {
  Require(kPage | kPath | kText);
  RecordOffset();
  Op(op::kOpLineJoin);
  Byte(static_cast<uint8_t>(join & 0xFF));
  Cacheable();
  Checkpoint();
  return 1;
}

int32_t DLPopulator::SetMiterLimit(float limit) {
  Require(kPage | kPath | kText);
  return OneWord(op::kOpMiterLimit, limit);
}

// The words are phase, count and elements. They are written while the elements are still being
// checked, because a throw makes Run cut the partial operation away.
int32_t DLPopulator::SetDash(const Object& array, float phase) {
  store::Array a = array.AsArray();
  const size_t n = a.Count();
  float sum = 0;
  RecordOffset();
  Op(op::kOpDash);
  Word(phase);
  WordBits(static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    // Elements are taken without following references, so an indirect number fails the test below.
    const store::Value& v = *a.GetDirect(i).value();
    if (!IsNumber(v)) Corrupt();
    const float f = NumberOf(v);
    if (f < 0) Corrupt();
    sum += f;
    Word(f);
  }
  if (n > 0 && sum == 0) Corrupt();
  Cacheable();
  Checkpoint();
  return 1;
}

int32_t DLPopulator::SetRenderingIntent(const Object& name) {
  RecordOffset();
  Op(op::kOpIntent);
  Byte(RenderingIntentCode(name.NameValue()));
  Cacheable();
  Checkpoint();
  return 1;
}

int32_t DLPopulator::SetFlatness(float flatness) { return OneWord(op::kOpFlatness, flatness); }

// The entry is built on the first use of a name and shared afterwards, so repeated uses store the
// same pointer and Cacheable can match them. A missing resource, category or name records nothing.
int32_t DLPopulator::SetExtGState(const Object& name) {
  const std::string_view key = name.NameValue();
  SetFromExtGStateDLEntry* entry = nullptr;
  if (auto it = list_.extGStates.find(key); it != list_.extGStates.end()) {
    entry = it->second;
  } else {
    Optional<Dictionary> resources = list_.record().Resources();
    if (!resources) return 1;
    store::Object category = resources->Get("ExtGState");
    if (category.IsNull()) return 1;
    if (!category.IsDictionary()) Corrupt();
    store::Object gs;
    try {
      gs = category.AsDictionary().Get(key);
    } catch (const velloria::error& e) {
      // A parameter dictionary that cannot be read (in an object stream of an unknown filter, say)
      // changes nothing; the rest of the content still draws.
      if (e.code != kVellorRuntimeCorruptDataErr && e.code != kVellorRuntimeUnsupportedErr) throw;
      return 1;
    }
    if (gs.IsNull()) return 1;
    if (!gs.IsDictionary()) Corrupt();
    entry = BuildExtGStateEntry(list_, gs.AsDictionary(), key);
    list_.extGStates.emplace(std::string(key), entry);
  }
  // The text object's begin opcode was written before this setting was known, so it is changed in
  // place. BeginText does not put its operation in the cache, so no cached copy depends on the old
  // opcode.
  if (state_ == kText && btOpcode_ != SIZE_MAX && entry->ChangesTransparency())
    list_.opcodes[btOpcode_] = op::kOpBeginTextTransparent;
  RecordOffset();
  Op(op::kOpExtGState);
  Pointer(entry);
  Cacheable();
  Checkpoint();
  return 1;
}

// --- paths ---

void DLPopulator::StartPath() {
  // Points beyond consumedPoints_ belong to a path that was never painted; dropping them makes the
  // new path start where the last painted one ended.
  if (list_.points.size() > consumedPoints_) list_.points.resize(consumedPoints_);
  pathStarted_ = true;
  pathPoint_ = list_.points.size();
  // Whether a path is large depends on how many points the list already holds, not on its own
  // length. Once the threshold is reached, a following path of even one line is recorded by
  // offset.
  pathLarge_ = pathPoint_ >= kLargePathThreshold;
  // The last recorded operator's end is a place from which a re-read meets this path's first
  // operator.
  pathOffset_ = lastOffset_;
  boxEmpty_ = true;
  StartKeptPath();
}

// Points the previous path left past its kept ones are dropped, as the list's own are.
void DLPopulator::StartKeptPath() {
  if (list_.keptPoints.size() > list_.keptEnd()) list_.keptPoints.resize(list_.keptEnd());
  // A large path has three possible fates: its points are kept in the list, collected for the
  // caller's store, or only its offset is recorded. Keeping takes precedence over handing over.
  keepPath_ = pathLarge_ && list_.keepingLargePaths();
  handoffPoints_.clear();
  handoffPath_ = pathLarge_ && handoff_ && !keepPath_;
}

void DLPopulator::KeepPoint(float x, float y, int32_t kind) {
  if (list_.keptPoints.size() < document::PageDisplayList::kKeptLargePathBytes / sizeof(PathPoint)) {
    list_.keptPoints.push_back({x, y, kind});
    return;
  }
  // Past the budget: this path and the ones after it are re-read by each player.
  keepPath_ = false;
  list_.StopKeepingLargePaths();
}

// Updates the box and current point for every path, even when the point itself is not stored,
// because PaintPath needs the box and CurveToV the point. A close carries placeholder zeros and
// must not affect either.
void DLPopulator::AddPoint(float x, float y, int32_t kind) {
  if (kind != kPathClose) {
    if (boxEmpty_) {
      box_[0] = x;
      box_[1] = y;
      box_[2] = x + x * kBoxEpsilon;
      box_[3] = y + y * kBoxEpsilon;
      boxEmpty_ = false;
    } else {
      box_[0] = x < box_[0] ? x : box_[0];
      box_[1] = y < box_[1] ? y : box_[1];
      box_[2] = x > box_[2] ? x : box_[2];
      box_[3] = y > box_[3] ? y : box_[3];
    }
    hasCurrentPoint_ = true;
    currentPoint_[0] = x;
    currentPoint_[1] = y;
  }
  if (!pathLarge_) {
    list_.points.push_back({x, y, kind});
  } else if (keepPath_) {
    KeepPoint(x, y, kind);
  } else if (handoffPath_) {
    handoffPoints_.push_back({x, y, kind});
  }
}

int32_t DLPopulator::MoveTo(float x, float y) {
  // A further move while a path is open begins another subpath. From any other state it begins a
  // new path and discards unpainted points.
  if (state_ != kPath) StartPath();
  AddPoint(x, y, kPathMove);
  state_ = kPath;
  return 1;
}

int32_t DLPopulator::LineTo(float x, float y) {
  Require(kPage | kPath);
  AddPoint(x, y, kPathLine);
  return 1;
}

int32_t DLPopulator::CurveTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  Require(kPath | kClipPending);
  AddPoint(x1, y1, kPathCurve);
  AddPoint(x2, y2, kPathCurve);
  AddPoint(x3, y3, kPathCurve);
  return 1;
}

int32_t DLPopulator::CurveToV(float x2, float y2, float x3, float y3) {
  Require(kPath | kClipPending);
  // The first control point is the current point, so there must be one. At (0,0), the operands 1 2
  // 3 4 give the curve points (0,0), (1,2), (3,4).
  if (!hasCurrentPoint_) Corrupt();
  const float x1 = currentPoint_[0], y1 = currentPoint_[1];
  AddPoint(x1, y1, kPathCurve);
  AddPoint(x2, y2, kPathCurve);
  AddPoint(x3, y3, kPathCurve);
  return 1;
}

int32_t DLPopulator::CurveToY(float x1, float y1, float x3, float y3) {
  Require(kPath | kClipPending);
  AddPoint(x1, y1, kPathCurve);
  // The end point serves as the second control point too, so it is added twice to keep three
  // points to a curve.
  AddPoint(x3, y3, kPathCurve);
  AddPoint(x3, y3, kPathCurve);
  return 1;
}

int32_t DLPopulator::ClosePath() {
  Require(kPage | kPath | kClipPending);
  AddPoint(0, 0, kPathClose);
  return 1;
}

int32_t DLPopulator::Rectangle(float x, float y, float w, float h) {
  Require(kPage | kPath | kClipPending);
  // Consecutive rectangles collect in one path. Width or height may be negative: 10 10 5 -4 visits
  // (10,10), (15,10), (15,6), (10,6), and the box still sorts itself out because each corner
  // passes through AddPoint.
  if (state_ != kPath) StartPath();
  AddPoint(x, y, kPathMove);
  AddPoint(x + w, y, kPathLine);
  AddPoint(x + w, y + h, kPathLine);
  AddPoint(x, y + h, kPathLine);
  AddPoint(0, 0, kPathClose);
  state_ = kPath;
  return 1;
}

// Nothing is written yet: the rule waits in clipRule_ until the next painting operator puts it in
// its header.
int32_t DLPopulator::Clip(int32_t evenOdd) {
  Require(kPage | kPath);
  state_ = kClipPending;
  clipRule_ = evenOdd;
  return 1;
}

// Ends the path by writing one header word with the clip rule, fill rule and stroke flag, followed
// by whatever the path's size class needs. Afterwards the fields are set up for the next path,
// which starts where this one ended.
int32_t DLPopulator::PaintPath(int32_t stroke, int32_t fillRule) {
  Require(kPage | kPath | kClipPending);
  if (!pathStarted_) StartPath();
  RecordOffset();
  Op(op::kOpPath);
  uint32_t header = (static_cast<uint32_t>(clipRule_) << op::kPathClipShift) |
                    (static_cast<uint32_t>(fillRule) << op::kPathFillShift) | (stroke ? op::kPathStroke : 0u);
  // With no points the box still holds an earlier path's values, so it is zeroed before use.
  if (boxEmpty_) box_[0] = box_[1] = box_[2] = box_[3] = 0;
  if (!pathLarge_) {
    const size_t count = list_.points.size() - pathPoint_;
    // The count shares the header word with the flags, so one that exceeds its mask would spill
    // into them.
    if (count > op::kPathCountMask) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
    WordBits(header | op::kPathBox | static_cast<uint32_t>(count));
    list_.lastBoxWord = list_.words.size();
    for (float f : box_) Word(f);
  } else {
    header |= op::kPathLarge;
    // Every tenth path by count gets its own box, and so does one with no valid earlier box to
    // merge into; the rest save four words by enlarging the last box.
    const bool withBox = list_.pathCount % 10 == 0 || list_.lastBoxWord == SIZE_MAX;
    const bool offsetWords = pathOffset_ >= static_cast<int64_t>(op::kPathCountMask);
    // An offset that does not fit the header's low bits follows as two words, high half first:
    // 0x100000002 is written as 1 and 2. They come after the box, so a reader must take the box
    // first.
    if (offsetWords) {
      header |= op::kPathOffsetWords;
    } else {
      header |= static_cast<uint32_t>(pathOffset_);
    }
    if (withBox) header |= op::kPathBox;
    WordBits(header);
    if (withBox) {
      list_.lastBoxWord = list_.words.size();
      for (float f : box_) Word(f);
    } else {
      // The box is merged into the last one written.
      float* last = reinterpret_cast<float*>(&list_.words[list_.lastBoxWord]);
      float merged[4];
      std::memcpy(merged, last, sizeof merged);
      merged[0] = box_[0] < merged[0] ? box_[0] : merged[0];
      merged[1] = box_[1] < merged[1] ? box_[1] : merged[1];
      merged[2] = box_[2] > merged[2] ? box_[2] : merged[2];
      merged[3] = box_[3] > merged[3] ? box_[3] : merged[3];
      std::memcpy(last, merged, sizeof merged);
    }
    if (offsetWords) {
      WordBits(static_cast<uint32_t>(static_cast<uint64_t>(pathOffset_) >> 32));
      WordBits(static_cast<uint32_t>(pathOffset_ & 0xFFFFFFFF));
    }
    if (keepPath_) {
      // Points past keptEnd are those of the current path, as StartKeptPath removed any leftovers.
      const size_t start = list_.keptEnd();
      // Offsets grow along the content; one out of order (not expected) is simply not kept.
      if (list_.keptPaths.empty() || list_.keptPaths.back().offset < pathOffset_)
        list_.keptPaths.push_back({pathOffset_, start, list_.keptPoints.size() - start});
    } else if (handoffPath_ && handoff_) {
      // Swapping avoids a copy. The store's old points land in handoffPoints_ and are cleared by
      // StartKeptPath below.
      handoff_->points.swap(handoffPoints_);
      handoff_->offset = pathOffset_;
    }
  }
  ++list_.pathCount;
  // Marks the points as painted, so the next StartPath cannot drop them.
  consumedPoints_ = list_.points.size();
  state_ = kPage;
  clipRule_ = 2;
  hasCurrentPoint_ = false;
  pathStarted_ = true;
  pathPoint_ = consumedPoints_;
  pathLarge_ = pathPoint_ >= kLargePathThreshold;
  // The next path can begin with an operator that does not call StartPath, such as a line, so its
  // start is set here already.
  pathOffset_ = static_cast<int64_t>(parser_->input().position);
  boxEmpty_ = true;
  StartKeptPath();
  // Must come after the resets: a restart from this checkpoint should find the state between two
  // paths.
  Checkpoint();
  return 0;
}

// --- XObjects, images, shadings ---

int32_t DLPopulator::DoXObject(const Object& name) {
  Require(kPage | kPath);
  const std::string_view key = name.NameValue();
  Optional<Dictionary> resources = list_.record().Resources();
  store::Object x;
  try {
    store::Object category = resources ? resources->Get("XObject") : store::Object();
    x = category.IsDictionary() ? category.AsDictionary().Get(key) : store::Object();
  } catch (const velloria::error& e) {
    // An XObject that cannot be read (damaged, or in an object stream of an unknown filter) is
    // left to the drawing, which reports it and leaves it out; the rest of the content still draws.
    if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
    RecordOffset();
    Op(op::kOpImage);
    // An image is recorded by name alone; nothing about it is decoded while the list is filled.
    NameBytes(key);
    Cacheable();
    Checkpoint();
    return 0;
  }
  // A name the XObject dictionary does not hold draws nothing, and neither does an entry that is
  // no dictionary or names no kind; the rest of the content still draws.
  if (!x.IsDictionary()) return 1;
  Dictionary xd = x.AsDictionary();
  store::Object subtypeName = xd.Get("Subtype");
  if (!subtypeName.IsName()) return 1;
  const std::string_view subtype = subtypeName.NameValue();
  RecordOffset();
  if (subtype == "Image") {
    Op(op::kOpImage);
    NameBytes(key);
    Cacheable();
    Checkpoint();
    return 0;
  }
  if (subtype != "Form") return 1;
  // A form without a Matrix gets the identity, while a Matrix that is present must have at least
  // six numbers; further elements are ignored.
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  store::Object m = xd.Get("Matrix");
  if (!m.IsNull()) {
    if (!m.IsArray()) Corrupt();
    store::Array a = m.AsArray();
    if (a.Count() < 6) Corrupt();
    for (size_t i = 0; i < 6; ++i) {
      const store::Value& v = *a.Get(i).value();
      if (!IsNumber(v)) Corrupt();
      matrix[i] = NumberOf(v);
    }
  }
  store::Array bbox = xd.GetRequiredArray("BBox");
  if (bbox.Count() < 4) Corrupt();
  float box[4];
  for (size_t i = 0; i < 4; ++i) {
    const store::Value& v = *bbox.Get(i).value();
    if (!IsNumber(v)) Corrupt();
    box[i] = NumberOf(v);
  }
  // Everything has been validated by now, so the operation is written in one go: the name bytes,
  // six matrix words and four box words. It does not go through the cache.
  Op(op::kOpForm);
  NameBytes(key);
  for (float f : matrix) Word(f);
  for (float f : box) Word(f);
  Checkpoint();
  return 0;
}

int32_t DLPopulator::InlineImage(const Object& dictionary, store::ParserInput& reader) {
  RecordOffset();
  DLEntry* entry = BuildInlineImageEntry(list_, dictionary, reader);
  // The checkpoint is taken although nothing was written, so that a restart begins after the image
  // data and does not read it again.
  if (entry == nullptr) {
    // The image could not be read: its data has been passed over up to EI.
    Checkpoint();
    return 0;
  }
  return EntryWritten(entry, 0);
}

int32_t DLPopulator::PaintShading(const Object& name) {
  RecordOffset();
  Op(op::kOpShading);
  NameBytes(name.NameValue());
  Cacheable();
  Checkpoint();
  return 0;
}

// --- colour ---

int32_t DLPopulator::SetColorSpace(int32_t stroke, const Object& name) {
  Require(kPage | kPath | kText);
  RecordOffset();
  Op(op::kOpColorSpace);
  Byte(static_cast<uint8_t>(stroke));
  NameBytes(name.NameValue());
  Cacheable();
  Checkpoint();
  return 1;
}

// The family must be 0, 1 or 2, standing for one, three or four components. The topmost operands
// are used and extra ones beneath are ignored: with 9 0.1 0.2 0.3 on the stack, family 1 takes the
// last three.
int32_t DLPopulator::SetDeviceColor(ValueVector& stack, int32_t family, int32_t stroke) {
  static constexpr size_t kCounts[3] = {1, 3, 4};
  const size_t n = kCounts[family];
  if (stack.count() < n) Corrupt();
  float components[4];
  for (size_t i = 0; i < n; ++i) {
    const store::Value& v = *stack.At(stack.count() - n + i);
    if (!IsStackNumber(v)) Corrupt();
    components[i] = StackNumber(v);
  }
  RecordOffset();
  // Relies on the three device colour opcodes being consecutive, in the order of kCounts.
  Op(static_cast<uint8_t>(op::kOpGray + family));
  Byte(static_cast<uint8_t>(stroke));
  for (size_t i = 0; i < n; ++i) Word(components[i]);
  Cacheable();
  Checkpoint();
  return 1;
}

int32_t DLPopulator::SetColor(ValueVector& stack, int32_t stroke, int32_t pattern) {
  if (pattern && stack.empty()) Corrupt();
  RecordOffset();
  Op(op::kOpColor);
  size_t top = stack.count();
  // The first byte tells a reader whether a name follows: 0 or 1 for plain components, 2 or 3 with
  // a pattern name, the stroke flag being added in both cases.
  if (pattern && stack.Last()->tag == store::kNameTag) {
    Byte(static_cast<uint8_t>(2 + stroke));
    NameBytes(stack.Last()->payload.name->view());
    --top;
  } else {
    Byte(static_cast<uint8_t>(stroke));
  }
  // Counts the run of numbers directly below the top, stopping at the first other operand. For 0.2
  // 0.4 /P1 with stroke 1 the result is byte 3, the name, count 2 and two words.
  size_t first = top;
  while (first > 0 && IsStackNumber(*stack.At(first - 1))) --first;
  const size_t count = top - first;
  // The count is stored in a single byte, so more than 255 components cannot be represented.
  if (count > 255) ThrowRuntimeError(kVellorRuntimeLimitErr);
  Byte(static_cast<uint8_t>(count));
  for (size_t i = first; i < top; ++i) Word(StackNumber(*stack.At(i)));
  Cacheable();
  Checkpoint();
  return 1;
}

// --- text ---

int32_t DLPopulator::BeginText() {
  Require(kPage | kPath);
  RecordOffset();
  state_ = kText;
  textQDepth_ = 0;
  // Taken before Op, so it is the index of the begin opcode itself, which SetExtGState may change
  // later.
  btOpcode_ = list_.opcodes.size();
  Op(op::kOpBeginText);
  Checkpoint();
  return 0;
}

int32_t DLPopulator::EndText() {
  Require(kPage | kPath | kText);
  RecordOffset();
  state_ = kPage;
  textQDepth_ = 0;
  // Once the text object is closed, its begin opcode must no longer be changed.
  btOpcode_ = SIZE_MAX;
  Op(op::kOpEndText);
  Checkpoint();
  return 0;
}

int32_t DLPopulator::SetCharSpacing(float spacing) { return OneWord(op::kOpCharSpacing, spacing); }
int32_t DLPopulator::SetWordSpacing(float spacing) { return OneWord(op::kOpWordSpacing, spacing); }
int32_t DLPopulator::SetHorizontalScaling(float fraction) { return OneWord(op::kOpScaling, fraction); }
int32_t DLPopulator::SetLeading(float leading) { return OneWord(op::kOpLeading, leading); }
int32_t DLPopulator::SetTextRise(float rise) { return OneWord(op::kOpRise, rise); }

int32_t DLPopulator::SetFont(float size, const Object& name) {
  RecordOffset();
  Op(op::kOpFont);
  NameBytes(name.NameValue());
  Word(size);
  Cacheable();
  Checkpoint();
  return 1;
}

int32_t DLPopulator::SetTextRenderMode(int32_t mode) {
  // The test comes before anything is written, so the narrowing to a byte below cannot alter the
  // mode.
  if (mode < 0 || mode > 7) Corrupt();
  RecordOffset();
  Op(op::kOpRenderMode);
  Byte(static_cast<uint8_t>(mode));
  Cacheable();
  Checkpoint();
  return 1;
}

// Both numbers are part of the cached operation, unlike a matrix's translation: a page that steps
// down by 0 -12 line after line can reuse one entry.
int32_t DLPopulator::MoveTextPosition(float tx, float ty) {
  Require(kText);
  RecordOffset();
  Op(op::kOpMoveText);
  Word(tx);
  Word(ty);
  Cacheable();
  Checkpoint();
  return 1;
}

int32_t DLPopulator::MoveTextPositionSetLeading(float tx, float ty) {
  Require(kText);
  RecordOffset();
  Op(op::kOpMoveTextLeading);
  Word(tx);
  Word(ty);
  Cacheable();
  Checkpoint();
  return 1;
}

// Split like ConcatMatrix: the four scale and rotation numbers are cached, the position is always
// written out.
int32_t DLPopulator::SetTextMatrix(const float m[6]) {
  Require(kText);
  RecordOffset();
  Op(op::kOpTextMatrix);
  for (int i = 0; i < 4; ++i) Word(m[i]);
  Cacheable();
  Word(m[4]);
  Word(m[5]);
  Checkpoint();
  return 1;
}

int32_t DLPopulator::NextLine() {
  Require(kText);
  RecordOffset();
  // There are no operands to save, so the cache would gain nothing and would spend a slot.
  Op(op::kOpNextLine);
  Checkpoint();
  return 1;
}

int32_t DLPopulator::TextShow(const Object& string, bool nextLine) {
  Require(kText);
  RecordOffset();
  const std::string_view s = string.StringValue();
  // The entry points at its own copy in the list's heap, so it does not depend on the operand's
  // storage. The extra byte keeps an empty string's allocation above zero; the length is what
  // tells readers where to stop.
  auto* copy = static_cast<uint8_t*>(list_.heap().Allocate(s.size() + 1, 1));
  std::memcpy(copy, s.data(), s.size());
  auto* e = list_.heap().New<TextShowDLEntry>(copy, static_cast<uint32_t>(s.size()), nextLine);
  return EntryWritten(e, 1);
}

int32_t DLPopulator::ShowText(const Object& string) { return TextShow(string, false); }
int32_t DLPopulator::NextLineShowText(const Object& string) { return TextShow(string, true); }

// The two spacings travel inside the entry instead of as separate operations, and its Play applies
// them before the line move.
int32_t DLPopulator::SetSpacingNextLineShowText(const Object& string, float wordSpacing, float charSpacing) {
  Require(kText);
  RecordOffset();
  const std::string_view s = string.StringValue();
  auto* copy = static_cast<uint8_t*>(list_.heap().Allocate(s.size() + 1, 1));
  std::memcpy(copy, s.data(), s.size());
  auto* e = list_.heap().New<TextNextLineAndShowWithSpacingDLEntry>(copy, static_cast<uint32_t>(s.size()),
                                                                      wordSpacing, charSpacing);
  return EntryWritten(e, 1);
}

// Builds an array of pointers to separately allocated items, in order. If an element is neither a
// number nor a string the operation is abandoned; items already made stay in the heap, but no list
// entry refers to them.
int32_t DLPopulator::ShowTextArray(const Object& array) {
  Require(kText);
  RecordOffset();
  store::Array a = array.AsArray();
  const size_t n = a.Count();
  TransientHeap& heap = list_.heap();
  auto** items = static_cast<TextArrayItem**>(heap.Allocate(sizeof(TextArrayItem*) * (n ? n : 1), alignof(void*)));
  for (size_t i = 0; i < n; ++i) {
    const store::Value& v = *a.GetDirect(i).value();
    auto* item = static_cast<TextArrayItem*>(heap.Allocate(sizeof(TextArrayItem), alignof(TextArrayItem)));
    *item = TextArrayItem{};
    if (IsNumber(v)) {
      // Integers are converted here, so a number item has the real tag whatever its source, and
      // players need to handle just one numeric form.
      item->tag = store::kRealTag;
      item->number = NumberOf(v);
    } else if (v.tag == store::kStringTag) {
      const std::string_view s = v.payload.string->view();
      auto* copy = static_cast<uint8_t*>(heap.Allocate(s.size() + 1, 1));
      std::memcpy(copy, s.data(), s.size());
      item->tag = store::kStringTag;
      item->length = static_cast<uint32_t>(s.size());
      item->hexForm = v.payload.string->hexForm;
      item->bytes = copy;
    } else {
      Corrupt();
    }
    items[i] = item;
  }
  auto* e = heap.New<TextArrayShowDLEntry>(items, static_cast<uint32_t>(n));
  return EntryWritten(e, 1);
}

// --- marked content ---

int32_t DLPopulator::BeginMarkedContent(const Object& tag, const Object& properties) {
  RecordOffset();
  DLEntry* e = BuildMarkedContentEntry(list_, tag, properties);
  return EntryWritten(e, 0);
}

int32_t DLPopulator::EndMarkedContent() {
  RecordOffset();
  Op(op::kOpEndMarked);
  Checkpoint();
  return 0;
}

// --- PathPopulator ---

PathPopulator::PathPopulator(ContentRecord& record) : record_(record) {}

// Reads the path that begins at the given content offset into the store. The parser and its stream
// are kept between calls and only move forward, so offsets have to be requested in rising order.
void PathPopulator::ReadPath(int64_t offset, LargePathStore& store) {
  store.Clear();
  store_ = &store;
  if (!parser_) parser_ = std::make_unique<ContentParser>(record_.OpenContentStream(), *this);
  data_io::BufferedStream& in = parser_->input();
  // The stream is already past the offset; the store is left cleared, and its offset is not set to
  // the requested one, so the caller can see that nothing was read.
  if (static_cast<int64_t>(in.position) > offset) return;
  while (static_cast<int64_t>(in.position) < offset && in.FillBuffer(false)) {
    // Never consumes beyond the target. From position 100 to offset 250 with 64 bytes in each
    // buffer, the steps are 64, 64 and 22. If the data ends early, the loop stops as well.
    const uint64_t want = static_cast<uint64_t>(offset) - in.position;
    in.Consume(in.Available() < want ? in.Available() : static_cast<size_t>(want));
  }
  TransientHeapMark mark(scratch_);
  ValueVector operands(scratch_, 10);
  parser_->Parse(operands);
  // Set only after the parse has returned, so an exception cannot leave the store labelled as
  // holding this path.
  store.offset = offset;
}

int32_t PathPopulator::MoveTo(float x, float y) {
  Add(x, y, kPathMove);
  return 1;
}
int32_t PathPopulator::LineTo(float x, float y) {
  Add(x, y, kPathLine);
  return 1;
}
int32_t PathPopulator::CurveTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  Add(x1, y1, kPathCurve);
  Add(x2, y2, kPathCurve);
  Add(x3, y3, kPathCurve);
  return 1;
}
// No current point is tracked here, so it is found by walking back past closes, whose coordinates
// are placeholders. After a move to (1,1), a line to (5,5) and a close it is (5,5), the same
// answer DLPopulator gets from currentPoint_.
int32_t PathPopulator::CurveToV(float x2, float y2, float x3, float y3) {
  const PathPoint* last = nullptr;
  for (auto it = store_->points.rbegin(); it != store_->points.rend(); ++it)
    if (it->kind != kPathClose) {
      last = &*it;
      break;
    }
  if (!last) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // Copied by value because adding to the points can move them and leave the pointer dangling.
  const PathPoint p = *last;
  Add(p.x, p.y, kPathCurve);
  Add(x2, y2, kPathCurve);
  Add(x3, y3, kPathCurve);
  return 1;
}
int32_t PathPopulator::CurveToY(float x1, float y1, float x3, float y3) {
  Add(x1, y1, kPathCurve);
  Add(x3, y3, kPathCurve);
  Add(x3, y3, kPathCurve);
  return 1;
}
int32_t PathPopulator::ClosePath() {
  Add(0, 0, kPathClose);
  return 1;
}
// Must yield the same five points in the same order as DLPopulator's version, since the recorded
// box was computed from those.
int32_t PathPopulator::Rectangle(float x, float y, float w, float h) {
  Add(x, y, kPathMove);
  Add(x + w, y, kPathLine);
  Add(x + w, y + h, kPathLine);
  Add(x, y + h, kPathLine);
  Add(0, 0, kPathClose);
  return 1;
}
// An inline image has no place in a path being re-read, so meeting one ends the read with an
// error.
int32_t PathPopulator::InlineImage(const Object&, store::ParserInput&) {
  ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
}

}  // namespace velloria::pdf::content
