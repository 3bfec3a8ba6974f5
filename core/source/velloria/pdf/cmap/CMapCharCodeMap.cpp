/*
 * Turns CMap programs or packed data into a lookup structure from character codes to values, and
 * back again. Building goes through the Add methods, which stamp each mapping with a growing
 * sequence number; Finish must follow, because it builds the hash index that Lookup needs for
 * single codes. Lookup compares the newest matching range with the single mapping by sequence
 * number, so the later definition wins. Maps with indexed blocks ask those first and load each on
 * demand under a once flag. NextCode splits text into codes on top of Lookup, while FindCode and
 * FillCodeMap work on the fully loaded map.
 */
#include "velloria/pdf/cmap/CMapCharCodeMap.h"

#include <algorithm>

#include "velloria/pdf/cmap/CMapParser.h"
#include "velloria/pdf/cmap/PackedCMapDecoder.h"
#include "velloria/pdf/cmap/PackedCMapLoader.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::cmap {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// The result has 32 bits, so only the last four bytes would survive a longer input; callers keep n
// at 4 or less.
uint32_t BigEndian(const uint8_t* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Compares byte by byte, not as numbers: with <8140>..<9FFC>, the code <82FD> is outside, because
// FD exceeds FC, although it lies between the two as an integer. Only the length of `lo` is
// checked, so `hi` must have the same one.
bool InRange(const CMapCharCodeMap::Code& c, const CMapCharCodeMap::Code& lo, const CMapCharCodeMap::Code& hi) {
  if (c.n != lo.n) return false;
  for (int i = 0; i < c.n; ++i)
    if (c.bytes[i] < lo.bytes[i] || c.bytes[i] > hi.bytes[i]) return false;
  return true;
}

// Position of `c` in the visiting order of the rectangular range lo..hi (last byte fastest).
uint64_t IndexInRange(const CMapCharCodeMap::Code& c, const CMapCharCodeMap::Code& lo,
                      const CMapCharCodeMap::Code& hi) {
  // Mixed-radix number with one digit per byte. For <8241> in <8140>..<82FC> the last byte has 189
  // values, so k = 1 * 189 + 1 = 190. The code must already be in range, or the subtractions go
  // wrong.
  uint64_t k = 0;
  for (int i = 0; i < c.n; ++i) k = k * (uint64_t{hi.bytes[i]} - lo.bytes[i] + 1) + (c.bytes[i] - lo.bytes[i]);
  return k;
}

// Lexicographic order, not Key order: <82> is greater than <8140>, while Key would put the longer
// code higher.
bool ByteGreater(const CMapCharCodeMap::Code& a, const CMapCharCodeMap::Code& b) {
  return std::lexicographical_compare(b.bytes.begin(), b.bytes.begin() + b.n, a.bytes.begin(),
                                      a.bytes.begin() + a.n);
}

}  // namespace

CMapCharCodeMap::CMapCharCodeMap(std::span<const uint8_t> program, int32_t unitWidth, CMapLoader loader)
    : unitWidth_(unitWidth), loader_(std::move(loader)) {
  // Destination units are read into 32-bit values, so a width above 4 could not be held. The check
  // comes before parsing, since MakeBfValue divides destinations by this width.
  if (unitWidth < 0 || unitWidth > 4) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  CMapParser parser(*this, program);
  parser.Run();
  Finish();
}

CMapCharCodeMap::CMapCharCodeMap(data_io::DataBlockStreamRef program, int32_t unitWidth, CMapLoader loader)
    : unitWidth_(unitWidth), loader_(std::move(loader)) {
  if (unitWidth < 0 || unitWidth > 4) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  CMapParser parser(*this, std::move(program));
  parser.Run();
  Finish();
}

// Leaves the map empty and without an index: the caller fills it and then calls Finish before the
// first lookup.
CMapCharCodeMap::CMapCharCodeMap(int32_t unitWidth) : unitWidth_(unitWidth) {
  if (unitWidth < 0 || unitWidth > 4) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
}

// The indexed blocks of a map loaded block by block. The map's own mappings are those given before
// its first indexed block (`usecmap`, notdef blocks), so every indexed block is later than all of
// them and later than the blocks before it in the index.
struct CMapCharCodeMap::Blocks {
  // `map` is null until the call_once on `once` has succeeded; after that it is only read, so
  // threads share it without a further lock.
  struct Slot {
    std::once_flag once;
    std::unique_ptr<CMapCharCodeMap> map;
  };
  // The data and the index are borrowed, not copied. Both must outlive the map, since blocks are
  // unpacked from them at any later lookup.
  const uint8_t* data;
  size_t length;
  std::span<const PackedCMapBlock> index;
  std::unique_ptr<Slot[]> slots;
  // Per code length and first byte ((n - 1) * 256 + byte), the blocks whose span meets it, in
  // index order: bucket k is bucketed[start[k] .. start[k + 1]).
  std::vector<uint32_t> start;
  std::vector<uint32_t> bucketed;
  std::once_flag wholeOnce;
  std::unique_ptr<CMapCharCodeMap> whole;

  Blocks(const uint8_t* d, size_t n, std::span<const PackedCMapBlock> blocks)
      : data(d), length(n), index(blocks), slots(new Slot[blocks.size()]) {
    // The buckets a block's span meets: from its low key's first byte to its high key's, through
    // every first byte of the code lengths in between.
    auto forEachBucket = [](const PackedCMapBlock& b, auto&& f) {
      // Keys carry the code length above bit 32. A span <80>..<8FFF> meets one-byte codes 80..FF
      // and two-byte codes whose first byte is 00..8F.
      const auto lowLength = static_cast<unsigned>(b.lowKey >> 32);
      const auto highLength = static_cast<unsigned>(b.highKey >> 32);
      if (lowLength < 1 || highLength > 4 || lowLength > highLength || b.lowKey > b.highKey) Corrupt();
      for (unsigned n = lowLength; n <= highLength; ++n) {
        const unsigned shift = 8 * (n - 1);
        const unsigned first = n == lowLength ? static_cast<unsigned>((b.lowKey & 0xFFFFFFFFu) >> shift) : 0;
        const unsigned last = n == highLength ? static_cast<unsigned>((b.highKey & 0xFFFFFFFFu) >> shift) : 255;
        // A first byte above 255 means the key holds more bits than its length allows; it would
        // spill into the buckets of the next length.
        if (first > 255 || last > 255) Corrupt();
        for (unsigned byte = first; byte <= last; ++byte) f((n - 1) * 256 + byte);
      }
    };
    // Counting sort in two passes: counts go one place to the right, so that after the prefix sum
    // start[k] is where bucket k begins and the final element is the total. Both passes must visit
    // the same buckets, or the fill would overrun a bucket.
    start.assign(4 * 256 + 1, 0);
    for (const PackedCMapBlock& b : index) forEachBucket(b, [&](unsigned k) { ++start[k + 1]; });
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    bucketed.resize(start.back());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    // Going through the blocks in index order leaves each bucket ascending, which Lookup relies on
    // to find the latest block first.
    for (uint32_t i = 0; i < index.size(); ++i) forEachBucket(index[i], [&](unsigned k) { bucketed[fill[k]++] = i; });
  }

  // The mapping of `code` in the latest indexed block that maps it; false when none does.
  bool Lookup(const Code& code, uint64_t key, int32_t unitWidth, CodeResult& result) {
    const unsigned k = (code.n - 1) * 256u + code.bytes[0];
    // Walks the bucket from its end, newest block first. The test compares before the decrement,
    // so an empty bucket or one starting at 0 ends the loop correctly despite the unsigned index.
    for (uint32_t j = start[k + 1]; j-- > start[k];) {
      const uint32_t i = bucketed[j];
      // The bucket matches only on length and first byte, so the full key is still compared before
      // a block is unpacked.
      if (key < index[i].lowKey || key > index[i].highKey) continue;
      Slot& slot = slots[i];
      // The first thread to get here unpacks the block while others wait. If loading throws, the
      // flag stays unset and a later lookup tries again. The map is published only after Finish.
      std::call_once(slot.once, [&] {
        std::unique_ptr<CMapCharCodeMap> m(new CMapCharCodeMap(unitWidth));
        LoadPackedCMapBlock(*m, data, length, index[i]);
        m->Finish();
        slot.map = std::move(m);
      });
      // A span may contain codes its block does not map, so a miss goes on to the older blocks.
      if (slot.map->Lookup(code, result)) return true;
    }
    return false;
  }
};

std::unique_ptr<CMapCharCodeMap> CMapCharCodeMap::FromPacked(const uint8_t* data, size_t length,
                                                             int32_t unitWidth,
                                                             std::span<const PackedCMapBlock> blocks) {
  std::unique_ptr<CMapCharCodeMap> map(new CMapCharCodeMap(unitWidth));
  LoadPackedCMap(*map, data, length, blocks);
  map->Finish();
  // Attached after Finish. Without blocks the pointer stays null, which is what marks a map as
  // complete in itself.
  if (!blocks.empty()) map->blocks_ = std::make_unique<Blocks>(data, length, blocks);
  return map;
}

const CMapCharCodeMap& CMapCharCodeMap::Whole() const {
  if (!blocks_) return *this;
  // FromPacked is called without an index here, so the result has no blocks of its own and calling
  // Whole on it returns that same map, not another load.
  std::call_once(blocks_->wholeOnce,
                 [this] { blocks_->whole = FromPacked(blocks_->data, blocks_->length, unitWidth_); });
  return *blocks_->whole;
}

size_t CMapCharCodeMap::MemorySize() const {
  // A map loaded block by block counts its index; the blocks it loads later are not counted.
  const size_t blocks = blocks_ ? blocks_->index.size() * sizeof(Blocks::Slot) +
                                      (blocks_->start.size() + blocks_->bucketed.size()) * sizeof(uint32_t)
                                : 0;
  return sizeof(*this) + blocks + codespace_.size() * sizeof(codespace_[0]) +
         singles_.size() * (sizeof(Single) + sizeof(uint64_t)) + hashIndex_.size() * sizeof(uint32_t) +
         ranges_.size() * (sizeof(Range) + sizeof(uint32_t)) + lists_.size() * sizeof(uint32_t) +
         arrays_.size() * sizeof(Value);
}

void CMapCharCodeMap::ForEachMappingSpan(const std::function<void(const Code&, const Code&)>& f) const {
  if (blocks_) return Whole().ForEachMappingSpan(f);
  for (uint64_t key : singleKeys_) {
    const Code c = CodeOfKey(key);
    f(c, c);
  }
  for (const Range& r : ranges_) f(r.low, r.high);
}

// Defined here, where Blocks is a complete type, as its unique_ptr needs for deletion.
CMapCharCodeMap::~CMapCharCodeMap() = default;

// Puts the length above the 32 code bits, so that codes with equal numbers but different lengths
// stay distinct: <41> gives 0x100000041 and <0041> gives 0x200000041.
uint64_t CMapCharCodeMap::Key(const Code& c) { return (uint64_t{c.n} << 32) | BigEndian(c.bytes.data(), c.n); }

void CMapCharCodeMap::AddCodespaceRange(const Code& low, const Code& high) { codespace_.push_back({low, high}); }

CMapCharCodeMap::Code CMapCharCodeMap::CodeOfKey(uint64_t key) {
  Code c;
  c.n = static_cast<uint8_t>(key >> 32);
  for (int i = 0; i < c.n; ++i) c.bytes[i] = static_cast<uint8_t>(key >> (8 * (c.n - 1 - i)));
  return c;
}

// Only a repeat of the code just added is replaced on the spot; repeats further apart are stored
// twice until Finish removes the older one.
void CMapCharCodeMap::AddSingle(const Code& code, const Value& v) {
  const uint64_t key = Key(code);
  mapped_[code.n - 1].set(code.bytes[0]);
  if (!singleKeys_.empty() && key == singleKeys_.back()) {
    singles_.back() = Single{++seq_, v};  // a later definition replaces the earlier one
    return;
  }
  // Keeps each index below kNoSingle, which marks an empty hash slot.
  if (singleKeys_.size() >= kNoSingle - 1) ThrowRuntimeError(kVellorRuntimeLimitErr);
  singleKeys_.push_back(key);
  singles_.push_back(Single{++seq_, v});
}

namespace {

// Multiplicative hashing that keeps the top bits. `bits` must be at least 1, since a shift by 64
// is undefined; BuildIndex starts from 1.
uint32_t HashSlot(uint64_t key, int bits) {
  return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

}  // namespace

// The first index pass reports the hidden mappings. Removing them shifts the positions of the
// rest, so the index has to be built a second time; the common case without repeats stops after
// one pass.
void CMapCharCodeMap::Finish() {
  std::vector<uint32_t> replaced;
  BuildIndex(&replaced);
  if (replaced.empty()) return;
  // A code mapped again after other codes: only its latest mapping stays.
  std::vector<bool> gone(singleKeys_.size());
  for (uint32_t i : replaced) gone[i] = true;
  size_t kept = 0;
  // Compacts both vectors in step, keeping their definition order and the match between key and
  // value at the same position.
  for (size_t i = 0; i < singleKeys_.size(); ++i) {
    if (gone[i]) continue;
    singleKeys_[kept] = singleKeys_[i];
    singles_[kept] = singles_[i];
    ++kept;
  }
  singleKeys_.resize(kept);
  singles_.resize(kept);
  BuildIndex(nullptr);
}

void CMapCharCodeMap::BuildIndex(std::vector<uint32_t>* replaced) {
  // Open addressing, at most half full, so a lookup takes a probe or two.
  hashBits_ = 1;
  while ((size_t{1} << hashBits_) < singleKeys_.size() * 2) ++hashBits_;
  // Five keys need at least ten slots and get 16. The power of two lets the mask wrap the probe,
  // and the free half guarantees that probing meets an empty slot.
  hashIndex_.assign(size_t{1} << hashBits_, kNoSingle);
  const uint32_t mask = static_cast<uint32_t>(hashIndex_.size() - 1);
  for (uint32_t i = 0; i < singleKeys_.size(); ++i) {
    uint32_t slot = HashSlot(singleKeys_[i], hashBits_);
    for (; hashIndex_[slot] != kNoSingle; slot = (slot + 1) & mask) {
      // Mappings are added in definition order: a later index is a later definition.
      if (singleKeys_[hashIndex_[slot]] == singleKeys_[i]) {
        if (replaced) replaced->push_back(hashIndex_[slot]);
        // Leaves the probe on the slot of the equal key, which the store below then overwrites
        // with the newer index.
        break;
      }
    }
    hashIndex_[slot] = i;
  }
}

const CMapCharCodeMap::Single* CMapCharCodeMap::FindSingle(uint64_t key) const {
  if (singleKeys_.empty()) return nullptr;
  const uint32_t mask = static_cast<uint32_t>(hashIndex_.size() - 1);
  for (uint32_t slot = HashSlot(key, hashBits_);; slot = (slot + 1) & mask) {
    const uint32_t i = hashIndex_[slot];
    if (i == kNoSingle) return nullptr;
    if (singleKeys_[i] == key) return &singles_[i];
  }
}

void CMapCharCodeMap::AddCid(const Code& low, const Code& high, uint32_t cid, bool increment) {
  Value v;
  v.single = cid;
  // A one-code range becomes a single mapping, found by hash instead of by scanning ranges.
  if (Key(low) == Key(high)) return AddSingle(low, v);
  AddRange(Range{low, high, ++seq_, increment ? RangeKind::kIncrement : RangeKind::kFixed, v});
}

// With a unit width of 2, four bytes become a list of two units, while two or three bytes become
// one number. One byte is corrupt, being shorter than a unit. An empty string gives an empty list,
// which is not the same as the value 0.
CMapCharCodeMap::Value CMapCharCodeMap::MakeBfValue(std::string_view dest) {
  const auto* p = reinterpret_cast<const uint8_t*>(dest.data());
  const size_t len = dest.size();
  Value v;
  if (len == 0) {
    v.isList = true;
    return v;
  }
  const size_t w = unitWidth_ < 2 ? 1 : static_cast<size_t>(unitWidth_);
  const size_t units = len / w;
  if (units == 0) Corrupt();
  if (units == 1) {
    if (len > 4) Corrupt();  // a value of more than 32 bits
    v.single = BigEndian(p, len);
    return v;
  }
  if (units * w != len) Corrupt();
  if (lists_.size() + units > UINT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);
  v.isList = true;
  v.listStart = static_cast<uint32_t>(lists_.size());
  v.listCount = static_cast<uint32_t>(units);
  for (size_t i = 0; i < units; ++i) lists_.push_back(BigEndian(p + i * w, w));
  return v;
}

void CMapCharCodeMap::AddBfRange(const Code& low, const Code& high, std::string_view dest) {
  const Value v = MakeBfValue(dest);
  // Tested before the length limit: a single code takes its list straight from lists_, so the list
  // may be longer. Range codes after the first need a copy in the result's storage, hence the
  // limit.
  if (Key(low) == Key(high)) return AddSingle(low, v);
  if (v.isList && v.listCount > kMaxRangeUnits) Corrupt();
  AddRange(Range{low, high, ++seq_, RangeKind::kIncrement, v});
}

// The whole array takes one sequence number, so its strings rank together against other mappings.
void CMapCharCodeMap::AddBfArray(const Code& low, const Code& high, const std::vector<std::string_view>& dests) {
  Range r{low, high, ++seq_, RangeKind::kArray, Value{}};
  r.arrayStart = static_cast<uint32_t>(arrays_.size());
  for (std::string_view d : dests) arrays_.push_back(MakeBfValue(d));
  r.arrayCount = static_cast<uint32_t>(dests.size());
  AddRange(r);
}

void CMapCharCodeMap::AddRange(const Range& r) {
  if (ranges_.size() >= UINT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);
  const auto index = static_cast<uint32_t>(ranges_.size());
  ranges_.push_back(r);
  // An int counter lets the loop end when the high byte is 255. Indexes are appended in definition
  // order, so each bucket ascends by sequence number, as the backward scan in Lookup requires.
  for (int b = r.low.bytes[0]; b <= r.high.bytes[0]; ++b) {
    byFirstByte_[(r.low.n - 1) * 256u + b].push_back(index);
    mapped_[r.low.n - 1].set(b);
  }
}

// `first` is non-null for lists, even empty ones, and null for plain values; the reverse lookups
// tell them apart by this. The pointers lead into the map's lists or into the result's own
// storage, so they last only as long as those.
void CMapCharCodeMap::Fill(CodeResult& result, const Value& v, uint64_t counter) const {
  result.value = 0;
  result.first = result.last = nullptr;
  if (!v.isList) {
    result.value = static_cast<uint32_t>(v.single + counter);
    return;
  }
  if (v.listCount == 0) {
    result.first = result.last = result.storage.data();
    return;
  }
  const uint32_t* units = lists_.data() + v.listStart;
  if (counter == 0) {
    result.first = units;
    result.last = units + v.listCount;
    return;
  }
  // Range codes after the first: a copy whose last unit is advanced (counts were bounded on entry).
  std::copy(units, units + v.listCount, result.storage.begin());
  // Units 0066 0069 with counter 2 give 0066 006B; the stored list is untouched, as other codes
  // share it.
  result.storage[v.listCount - 1] += static_cast<uint32_t>(counter);
  result.first = result.storage.data();
  result.last = result.first + v.listCount;
}

// The code length must be 1 to 4, since it indexes mapped_. On false `result` is left as it was,
// so callers clear it beforehand if they need zeros.
bool CMapCharCodeMap::Lookup(const Code& code, CodeResult& result) const {
  if (blocks_ && blocks_->Lookup(code, Key(code), unitWidth_, result)) return true;
  if (!mapped_[code.n - 1].test(code.bytes[0])) return false;
  uint64_t bestSeq = 0;
  const Single* single = FindSingle(Key(code));
  if (single) bestSeq = single->seq;
  // Later entries win: scan ranges from the newest until they are older than the single mapping.
  static const std::vector<uint32_t> kNone;
  const auto found = byFirstByte_.find((code.n - 1) * 256u + code.bytes[0]);
  const std::vector<uint32_t>& bucket = found == byFirstByte_.end() ? kNone : found->second;
  // Sequence numbers start at 1, so without a single mapping bestSeq is 0 and the whole bucket is
  // open to the scan.
  for (auto i = bucket.rbegin(); i != bucket.rend() && ranges_[*i].seq > bestSeq; ++i) {
    const Range* r = &ranges_[*i];
    if (!InRange(code, r->low, r->high)) continue;
    switch (r->kind) {
      case RangeKind::kFixed: Fill(result, r->base, 0); return true;
      case RangeKind::kIncrement: Fill(result, r->base, IndexInRange(code, r->low, r->high)); return true;
      case RangeKind::kArray: {
        // Only the last byte selects the string: with low <10> and three strings, <12> takes the
        // third and <13> falls through to older mappings.
        const uint32_t i = code.bytes[code.n - 1] - r->low.bytes[code.n - 1];
        if (i >= r->arrayCount) continue;  // past the strings of the array: older entries stand
        Fill(result, arrays_[r->arrayStart + i], 0);
        return true;
      }
    }
  }
  if (!single) return false;
  Fill(result, single->value, 0);
  return true;
}

void CMapCharCodeMap::NextCode(CodeResult& result, const uint8_t*& cursor, const uint8_t* end,
                               bool* singleByteSpace) const {
  if (singleByteSpace) *singleByteSpace = false;
  result.value = 0;
  result.first = result.last = nullptr;
  if (cursor >= end) return;
  const size_t avail = static_cast<size_t>(end - cursor);
  size_t partial = 0;  // shortest codespace length whose first byte matches
  Code code;
  // Tries lengths from short to long and stops at the first that is mapped or in a codespace
  // range, so a shorter code wins over a longer one with the same start.
  for (uint8_t n = 1; n <= 4; ++n) {
    if (n > avail) break;
    code.n = n;
    code.bytes[n - 1] = cursor[n - 1];
    bool inSpace = false;
    for (const auto& [lo, hi] : codespace_) {
      if (InRange(code, lo, hi)) inSpace = true;
      if (partial == 0 && lo.n >= n && cursor[0] >= lo.bytes[0] && cursor[0] <= hi.bytes[0]) partial = lo.n;
    }
    // A code inside the codespace but without a mapping is consumed with the zero result set
    // above.
    if (Lookup(code, result) || inSpace) {
      cursor += n;
      if (singleByteSpace && n == 1 && code.bytes[0] == 0x20) *singleByteSpace = true;
      return;
    }
  }
  // Not a code: a valid prefix is consumed whole (up to the end), anything else one byte at a time.
  size_t skip = partial > 1 ? partial : 1;
  // Clipped to the bytes left, so the cursor stops at `end`; skipping at least one byte makes sure
  // that a caller's loop advances.
  cursor += skip < avail ? skip : avail;
}

void CMapCharCodeMap::BuildReverse() const {
  CodeResult r;
  for (size_t i = 0; i < singles_.size(); ++i) {
    const Single& single = singles_[i];
    const Code c = CodeOfKey(singleKeys_[i]);
    // Only codes whose current mapping is this single value (not overridden by a later range).
    if (!Lookup(c, r) || r.first || r.value != single.value.single || single.value.isList) continue;
    auto [it, inserted] = reverse_.try_emplace(r.value, c);
    // Several codes may share a value; the greatest in byte order is kept, as FindCode does for
    // ranges.
    if (!inserted && ByteGreater(c, it->second)) it->second = c;
  }
}

bool CMapCharCodeMap::FindCode(uint32_t value, Code& code) const {
  if (blocks_) return Whole().FindCode(value, code);
  std::call_once(reverseOnce_, [this] { BuildReverse(); });
  bool found = false;
  const auto it = reverse_.find(value);
  if (it != reverse_.end()) {
    code = it->second;
    found = true;
  }
  // Ranges: the greatest code of each range that gives the value and is not overridden.
  CodeResult r;
  for (const Range& range : ranges_) {
    if (range.base.isList || range.kind == RangeKind::kArray) continue;
    uint64_t count = 1;
    // Number of codes in the rectangle: <8140>..<82FC> has 2 * 189 = 378.
    for (int i = 0; i < range.low.n; ++i) count *= uint64_t{range.high.bytes[i]} - range.low.bytes[i] + 1;
    uint64_t k;
    if (range.kind == RangeKind::kFixed) {
      if (value != range.base.single) continue;
      k = count - 1;
    } else {
      // The first test keeps the unsigned subtraction from wrapping round.
      if (value < range.base.single || value - range.base.single >= count) continue;
      k = value - range.base.single;
    }
    Code c;
    c.n = range.low.n;
    // Undoes IndexInRange, last byte first: k = 190 in <8140>..<82FC> gives 40 + 190 % 189 = 41 in
    // hex, then k = 1 gives 82, so <8241>.
    for (int i = c.n - 1; i >= 0; --i) {
      const uint64_t span = uint64_t{range.high.bytes[i]} - range.low.bytes[i] + 1;
      c.bytes[i] = static_cast<uint8_t>(range.low.bytes[i] + k % span);
      k /= span;
    }
    // Looking the candidate up again drops it when a later mapping has overridden that code.
    if (!Lookup(c, r) || r.first || r.value != value) continue;
    if (!found || ByteGreater(c, code)) code = c;
    found = true;
  }
  return found;
}

void FillCodeMap(const CMapCharCodeMap& whole, std::map<uint64_t, CodeSpanMapping>& out) {
  const CMapCharCodeMap& map = whole.Whole();
  using V = CMapCharCodeMap::Value;
  auto first = [&map](const V& v) { return v.isList ? (v.listCount ? map.lists_[v.listStart] : 0) : v.single; };
  struct Item {
    uint64_t seq;
    uint64_t key;
    CodeSpanMapping m;
  };
  std::vector<Item> items;
  items.reserve(map.singles_.size() + map.ranges_.size());
  for (size_t i = 0; i < map.singles_.size(); ++i) {
    const uint64_t key = map.singleKeys_[i];
    const CMapCharCodeMap::Single& single = map.singles_[i];
    CodeSpanMapping m;
    m.low = m.high = CMapCharCodeMap::CodeOfKey(key);
    m.value = first(single.value);
    m.isList = single.value.isList;
    items.push_back({single.seq, key, m});
  }
  for (const auto& r : map.ranges_) {
    CodeSpanMapping m{r.low, r.high, 0, false, r.kind != CMapCharCodeMap::RangeKind::kFixed};
    if (r.kind == CMapCharCodeMap::RangeKind::kArray) {
      const V& v = r.arrayCount ? map.arrays_[r.arrayStart] : V{};
      m.value = first(v);
      m.isList = v.isList;
    } else {
      m.value = first(r.base);
      m.isList = r.base.isList;
    }
    items.push_back({r.seq, CMapCharCodeMap::Key(r.low), m});
  }
  // Singles and ranges were collected separately; sorting by sequence number restores definition
  // order, so the assignment below lets the later of two mappings with the same first code win.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.seq < b.seq; });
  for (const Item& it : items) out[it.key] = it.m;
}

}  // namespace velloria::pdf::cmap
