/*
 * Decodes the bit-packed hint data of a linearized file into HintTables and uses it to find page
 * objects without walking the page tree. HintTablesAvailable runs LoadHintTables and remembers the
 * outcome in hint_state_; LoadHintTables joins the hint streams' bytes and hands them to
 * DecodeHintTables, which reads them front to back through a BitReader. LinearizedPagesUsable
 * turns the per-page object counts into two lookup vectors, page to object and object to page,
 * which the GetLinearized getters consult under page_shortcut_mutex_. Data that breaks a bound
 * raises the corrupt-data error, which the two availability methods turn into false.
 */
#include "velloria/objectstore/HintTables.h"

#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/ScanReader.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StoreGlue.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <limits>

namespace velloria::pdf::store {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// Caps on what the tables may declare, whatever the file says.
constexpr int64_t kMaxPages = int64_t{1} << 20;
constexpr int64_t kMaxEntries = int64_t{1} << 22;
// Budget for the decoded hint streams together: read_stream passes on only what the earlier stream
// has left of it.
constexpr size_t kMaxHintBytes = size_t{16} << 20;

// Big-endian fields and bit-packed values, most significant bit first, over the hint data.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> data) : data_(data) {}

  // Reads the next n bits as an unsigned number. With the byte 0xB4 (10110100), Bits(3) gives 101
  // = 5 and then Bits(5) gives 10100 = 20. A width of 0 returns 0 and consumes nothing, which the
  // tables rely on when all items equal their base value.
  uint32_t Bits(int32_t n) {
    if (n < 0 || n > 32) Corrupt();
    if (static_cast<uint64_t>(n) > RemainingBits()) Corrupt();
    uint64_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t byte = data_[static_cast<size_t>(bit_ >> 3)];
      v = (v << 1) | ((byte >> (7 - (bit_ & 7))) & 1u);
      ++bit_;
    }
    return static_cast<uint32_t>(v);
  }
  // A signed big-endian field of `bytes` bytes at a byte boundary.
  int32_t Field(int bytes) {
    Align();
    const uint32_t v = Bits(8 * bytes);
    return static_cast<int32_t>(v);  // 4-byte fields are signed; 2-byte ones non-negative
  }
  // Rounds up to the next byte boundary: bit 13 becomes 16, and 16 stays 16.
  void Align() { bit_ = (bit_ + 7) & ~uint64_t{7}; }
  uint64_t RemainingBits() const { return uint64_t{data_.size()} * 8 - bit_; }
  int64_t BytePosition() const { return static_cast<int64_t>((bit_ + 7) >> 3); }
  // Moves forward to byte `offset`; moving back is corrupt data.
  void SeekForward(int64_t offset) {
    // A partly read byte counts as consumed, because BytePosition rounds up: at bit 13 the lowest
    // accepted offset is 2. An offset equal to the data size is accepted, and the next read of one
    // or more bits then fails.
    if (offset < BytePosition() || offset > static_cast<int64_t>(data_.size())) Corrupt();
    bit_ = static_cast<uint64_t>(offset) * 8;
  }

 private:
  std::span<const uint8_t> data_;
  uint64_t bit_ = 0;
};

// Adds a packed difference to the table's least value. The sum is made in 64 bits, so 2147483647 +
// 1 is rejected instead of wrapping.
int32_t AddChecked(int64_t base, uint32_t delta) {
  const int64_t v = base + static_cast<int64_t>(delta);
  if (v > std::numeric_limits<int32_t>::max()) Corrupt();
  return static_cast<int32_t>(v);
}

int32_t CheckedWidth(int32_t bits) {
  if (bits < 0 || bits > 32) Corrupt();
  return bits;
}

// A count declared by the file: non-negative, within `cap`, and when each item takes `bits` bits,
// within what the data still holds.
size_t CheckedCount(int64_t count, int64_t cap, int32_t bits, const BitReader& reader) {
  if (count < 0 || count > cap) Corrupt();
  // The product cannot overflow: the caps keep count to at most 4194304 and the width to at most
  // 32. With a width of 0 the data sets no bound, so the cap alone limits the allocation.
  if (bits > 0 && static_cast<uint64_t>(count) * static_cast<uint64_t>(bits) > reader.RemainingBits()) Corrupt();
  return static_cast<size_t>(count);
}

void ReadGeneric(BitReader& r, HintTables::Generic& g) {
  g.first_object = r.Field(4);
  g.location = r.Field(4);
  g.count = r.Field(4);
  g.length = r.Field(4);
  g.present = true;
}

// The process-wide condition that threads waiting for another thread's hint decoding sleep on.
WaitCondition& HintLoadingCondition() {
  // One condition serves all stores, so a thread can be woken by another store's load and has to
  // test its own store's flag again.
  static WaitCondition condition;
  return condition;
}

}  // namespace

HintTables DecodeHintTables(std::span<const uint8_t> data, int32_t pages, const HintTableOffsets& offsets, int64_t h0,
                            int64_t length, int64_t file_length) {
  HintTables t;
  BitReader r(data);
  // Byte widths of the 13 header fields, 36 bytes in all; the index in page_header follows the
  // order of the file.
  static constexpr int kPageWidths[13] = {4, 4, 2, 4, 2, 4, 2, 4, 2, 2, 2, 2, 2};
  for (int i = 0; i < 13; ++i) t.page_header[i] = r.Field(kPageWidths[i]);
  // A location at or past the hint stream is stored as if the stream were not there, so the
  // stream's length is added. With h0 = 500 and length = 200, a stored 600 becomes 800, while 400
  // stays as it is.
  if (h0 < 0 || h0 < t.page_header[1]) {
    const int64_t moved = int64_t{t.page_header[1]} + length;
    if (moved > std::numeric_limits<int32_t>::max() || moved < std::numeric_limits<int32_t>::min()) Corrupt();
    t.page_header[1] = static_cast<int32_t>(moved);
  }
  // Width 0 is passed here because this call only bounds the page count, also by the file length.
  // Each column below is checked again with its own width just before it is sized, against the
  // data left at that point.
  const size_t n = CheckedCount(pages, std::min(kMaxPages, std::max<int64_t>(file_length, 1)), 0, r);
  const int32_t object_bits = CheckedWidth(t.page_header[2]);
  const int32_t length_bits = CheckedWidth(t.page_header[4]);
  const int32_t refs_bits = CheckedWidth(t.page_header[9]);
  const int32_t id_bits = CheckedWidth(t.page_header[10]);
  CheckedCount(pages, kMaxPages, object_bits, r);

  t.objects_per_page.resize(n);
  // The table is stored by column: the object counts of all pages, then all lengths, and so on,
  // each column starting on a byte boundary. Three pages at 5 bits use 15 bits, and Align skips
  // the sixteenth.
  for (size_t i = 0; i < n; ++i) t.objects_per_page[i] = AddChecked(t.page_header[0], r.Bits(object_bits));
  r.Align();
  CheckedCount(pages, kMaxPages, length_bits, r);
  t.page_lengths.resize(n);
  for (size_t i = 0; i < n; ++i) t.page_lengths[i] = AddChecked(t.page_header[3], r.Bits(length_bits));
  r.Align();
  CheckedCount(pages, kMaxPages, refs_bits, r);
  t.shared_refs_per_page.resize(n);
  // The sum of the per-page counts is the length of the identifier list that follows. Counts of 2,
  // 0 and 3 give 5 identifiers, and those of the third page start at index 2.
  int64_t total_refs = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t refs = r.Bits(refs_bits);
    t.shared_refs_per_page[i] = AddChecked(0, refs);
    total_refs += refs;
    if (total_refs > std::numeric_limits<int32_t>::max()) Corrupt();
  }
  r.Align();
  const size_t ids = CheckedCount(total_refs, kMaxEntries, id_bits, r);
  t.shared_identifiers.resize(ids);
  for (size_t i = 0; i < ids; ++i) t.shared_identifiers[i] = AddChecked(0, r.Bits(id_bits));
  r.Align();

  // The other tables, in ascending order of their offsets.
  enum Kind { kShared, kOutline, kNamed, kInfo, kStructure };
  // The shared table is entered unconditionally, so an offset of 0 for it is not taken as absent:
  // it fails in SeekForward, since the page header has already been read.
  std::vector<std::pair<int64_t, Kind>> order = {{offsets.shared, kShared}};
  if (offsets.outline) order.push_back({offsets.outline, kOutline});
  if (offsets.named_destinations) order.push_back({offsets.named_destinations, kNamed});
  if (offsets.info) order.push_back({offsets.info, kInfo});
  if (offsets.structure) order.push_back({offsets.structure, kStructure});
  // The reader only moves forward, so the tables must be visited by rising offset. Two tables at
  // the same offset end as corrupt data, because the first one consumes bytes.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [offset, kind] : order) {
    // Skips whatever lies between the last position and this table, including page columns that
    // are not decoded above.
    r.SeekForward(offset);
    switch (kind) {
      case kShared: {
        static constexpr int kSharedWidths[7] = {4, 4, 4, 4, 2, 4, 2};
        for (int i = 0; i < 7; ++i) t.shared_header[i] = r.Field(kSharedWidths[i]);
        const int32_t group_bits = CheckedWidth(t.shared_header[6]);
        const size_t groups = CheckedCount(t.shared_header[3], std::min(kMaxEntries, std::max<int64_t>(file_length, 1)),
                                           group_bits, r);
        // The entries for the first page are part of the total, so they cannot exceed it.
        if (t.shared_header[2] < 0 || t.shared_header[2] > t.shared_header[3]) Corrupt();
        t.shared_group_lengths.resize(groups);
        for (size_t i = 0; i < groups; ++i) t.shared_group_lengths[i] = AddChecked(t.shared_header[5], r.Bits(group_bits));
        r.Align();
        break;
      }
      case kOutline: ReadGeneric(r, t.outline); break;
      case kNamed: ReadGeneric(r, t.named_destinations); break;
      case kInfo: ReadGeneric(r, t.info); break;
      case kStructure: {
        HintTables::Extended& s = t.structure;
        s.first_object = r.Field(4);
        s.location = r.Field(4);
        s.count = r.Field(4);
        s.length = r.Field(4);
        s.value_count = r.Field(4);
        s.bits = CheckedWidth(r.Field(2));
        const size_t values = CheckedCount(s.value_count, kMaxEntries, s.bits, r);
        t.structure_values.resize(values);
        for (size_t i = 0; i < values; ++i) t.structure_values[i] = AddChecked(0, r.Bits(s.bits));
        r.Align();
        s.present = true;
        break;
      }
    }
  }
  const int64_t shared_location = int64_t{t.shared_header[1]} + length;
  if (shared_location > std::numeric_limits<int32_t>::max()) Corrupt();
  t.shared_header[1] = static_cast<int32_t>(shared_location);
  return t;
}

// ---- The store's side ----------------------------------------------------------------------------

bool Store::HintTablesAvailable() {
  // hint_state_ is 0 while undecided, 1 once loaded and -1 when unusable; the last two are final
  // here.
  if (hint_state_ == 0) {
    if (!linearization_object_) {
      hint_state_ = -1;
    } else {
      try {
        LoadHintTables();
        hint_state_ = 1;
      } catch (const velloria::error& e) {
        // Only corrupt data marks the tables unusable. Another error passes to the caller and
        // leaves the state at 0, so a later call tries again.
        if (!e.Is(kVellorRuntimeDomain, kVellorRuntimeCorruptDataErr)) throw;
        hint_state_ = -1;
      }
    }
  }
  return hint_state_ > 0;
}

void Store::LoadHintTables() {
  // A request from inside this thread's own loading (data that leads back to the tables) cannot
  // wait for itself: the tables are then unusable.
  thread_local const Store* loading_here = nullptr;
  // This test has to precede the Done guard: a nested call that throws here must not clear the
  // flag held by the outer load.
  if (loading_here == this) Corrupt();
  while (hint_loading_) YieldingWait(HintLoadingCondition());
  hint_loading_ = true;
  loading_here = this;
  // Ends the load on every exit, exceptions included. The flag is cleared before the waiting
  // threads are notified, or they would find it still set and sleep again.
  struct Done {
    bool& flag;
    const Store*& here;
    ~Done() {
      here = nullptr;
      flag = false;
      HintLoadingCondition().NotifyAll();
    }
  } done{hint_loading_, loading_here};
  // A thread that waited finds the tables made by the other one. If that load failed, the pointer
  // is still null and this thread tries for itself.
  if (hint_tables_) return;

  const Object lin = GetLinearizationDictionary();
  if (!lin.IsDictionary()) Corrupt();
  const Dictionary dict = lin.AsDictionary();
  const Object h = dict.Get("H");
  if (!h.IsArray()) Corrupt();
  const Array hints = h.AsArray();
  if (hints.Count() < 2 || !hints.Get(0).IsInteger() || !hints.Get(1).IsInteger()) Corrupt();
  const int64_t h0 = hints.Get(0).IntegerValue();
  const int64_t h1 = hints.Get(1).IntegerValue();

  // The hint streams' decoded data, the overflow stream's after the primary's.
  auto read_stream = [this](int64_t at, std::vector<uint8_t>& out) {
    // Offsets in /H count from the file header, hence header_offset_ is added for the bounds test
    // and the parse.
    if (at < 0 || at + header_offset_ >= length_) Corrupt();
    const Reference any{0, 0};
    ParsedObject parsed = ParseObjectInFile(*this, at + header_offset_, &any, true, true, 0, false);
    const Value* root = RootOf(*parsed.object);
    if (!root || root->tag != kDictionaryTag) Corrupt();
    std::vector<uint8_t> bytes = DecodeStreamData(*this, parsed.object, *root, kMaxHintBytes - out.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return parsed.object;
  };
  std::vector<uint8_t> data;
  auto primary = read_stream(h0, data);
  const Dictionary primary_dict = Object::MakeFromIndirectObject(primary, this).AsDictionary();
  HintTableOffsets offsets;
  offsets.shared = primary_dict.GetRequiredInteger("S");
  offsets.outline = primary_dict.GetInteger("O", 0);
  offsets.named_destinations = primary_dict.GetInteger("E", 0);
  offsets.info = primary_dict.GetInteger("I", 0);
  offsets.structure = primary_dict.GetInteger("C", 0);
  // The table offsets index the joined data, so the overflow stream must be appended before
  // decoding. With 1000 primary bytes, offset 1200 is byte 200 of the overflow stream.
  if (hints.Count() == 4) {
    if (!hints.Get(2).IsInteger()) Corrupt();
    read_stream(hints.Get(2).IntegerValue(), data);
  }
  const int32_t pages = dict.GetRequiredInteger("N");
  auto tables = std::make_shared<HintTables>(DecodeHintTables(data, pages, offsets, h0, h1, length_));

  // Whether the main cross-reference section (the /Prev of the first-page section) is a stream.
  auto first = GetXRefSection(newest_section_offset_, false);
  const int64_t prev = first->GetPrevOffset();
  bool stream = false;
  if (prev > 0) {
    ScanReader reader = NewScanReader(prev);
    reader.SkipWhiteSpaceAndComments();
    const int c = reader.PeekByte();
    // A classic section starts with the keyword xref, a cross-reference stream with an object
    // number, so the first byte tells them apart. End of data (negative) counts as not a stream.
    stream = c >= 0 && c != 'x';
  }
  main_section_is_stream_ = stream;
  // Published last, after everything that can throw, so a failed load leaves no tables behind.
  hint_tables_ = std::move(tables);
}

bool Store::LinearizedPagesUsable() {
  // The mutex is not recursive and stays held through the whole computation, so nothing called
  // below may come back to these page methods on the same thread.
  std::lock_guard<std::mutex> lock(page_shortcut_mutex_);
  if (page_shortcut_state_ != 0) return page_shortcut_state_ > 0;
  // Set to unusable in advance: every early return or exception below leaves it so, and only the
  // full success at the end changes it to 1.
  page_shortcut_state_ = -1;
  if (!linearized_ || repair_ || !linearization_object_) return false;
  try {
    if (!HintTablesAvailable()) return false;
    const Dictionary dict = GetLinearizationDictionary().AsDictionary();
    const int32_t n = dict.GetRequiredInteger("N");
    const int32_t first = dict.GetInteger("P", 0);
    const int32_t first_object = dict.GetRequiredInteger("O");
    const auto& objects = hint_tables_->objects_per_page;
    if (n <= 0 || first < 0 || first >= n || objects.size() < static_cast<size_t>(n)) return false;
    const Dictionary catalog = GetTrailer().GetRequiredDictionary("Root");
    // The page tree must agree with /N, otherwise the computed numbers would describe a different
    // set of pages.
    if (catalog.GetRequiredDictionary("Pages").GetRequiredInteger("Count") != n) return false;
    // Pages other than the first are numbered from 1 in page order, each page object the first of
    // its page's objects; the first page's object is /O.
    std::vector<int32_t> pages(static_cast<size_t>(n));
    int64_t number = 1;
    // With n = 3, first = 0, first_object = 40 and object counts 9, 5, 4, the pages get objects
    // 40, 1 and 6. The first page's own count of 9 is not added, as its objects lie outside this
    // numbering.
    for (int32_t i = 0; i < n; ++i) {
      if (i == first) {
        pages[static_cast<size_t>(i)] = first_object;
        continue;
      }
      if (number > highest_object_number_) return false;
      pages[static_cast<size_t>(i)] = static_cast<int32_t>(number);
      number += objects[static_cast<size_t>(i)];
    }
    std::vector<std::pair<int32_t, int32_t>> numbers;
    numbers.reserve(pages.size());
    for (int32_t i = 0; i < n; ++i) {
      const int32_t object = pages[static_cast<size_t>(i)];
      if (object <= 0 || object > highest_object_number_) return false;
      numbers.push_back({object, i});
    }
    std::sort(numbers.begin(), numbers.end());
    // After sorting, equal object numbers are neighbours. A number shared by two pages would make
    // the lookup from object to page ambiguous, so the shortcut is refused.
    for (size_t i = 1; i < numbers.size(); ++i)
      if (numbers[i].first == numbers[i - 1].first) return false;
    linearized_pages_ = std::move(pages);
    linearized_numbers_ = std::move(numbers);
    page_shortcut_state_ = 1;
    return true;
  } catch (const velloria::error& e) {
    if (e.code != kVellorRuntimeCorruptDataErr) throw;
    return false;
  }
}

// Final for this store: LinearizedPagesUsable computes only from state 0. The vectors keep their
// content, so readers must test the state first.
void Store::DisableLinearizedPages() {
  std::lock_guard<std::mutex> lock(page_shortcut_mutex_);
  page_shortcut_state_ = -1;
}

int32_t Store::GetLinearizedPageCount() {
  if (!LinearizedPagesUsable()) return -1;
  std::lock_guard<std::mutex> lock(page_shortcut_mutex_);
  // The state is tested again because the lock was released after LinearizedPagesUsable, and
  // DisableLinearizedPages may have run in between.
  return page_shortcut_state_ > 0 ? static_cast<int32_t>(linearized_pages_.size()) : -1;
}

int32_t Store::GetLinearizedPageObject(int32_t index) {
  if (!LinearizedPagesUsable()) return -1;
  std::lock_guard<std::mutex> lock(page_shortcut_mutex_);
  // Returns -1 both for an index out of range and for an unusable shortcut, so callers cannot tell
  // the two apart from the result.
  if (page_shortcut_state_ <= 0 || index < 0 || static_cast<size_t>(index) >= linearized_pages_.size()) return -1;
  return linearized_pages_[static_cast<size_t>(index)];
}

int32_t Store::GetLinearizedPageIndex(int32_t number) {
  if (!LinearizedPagesUsable()) return -1;
  std::lock_guard<std::mutex> lock(page_shortcut_mutex_);
  if (page_shortcut_state_ <= 0) return -1;
  // Page indexes start at 0, so the pair (number, 0) sorts no later than any entry for that
  // number. With entries (1,1), (6,2), (40,0), looking up 6 gives 2, while 5 lands on the entry
  // for 6 and gives -1.
  auto it = std::lower_bound(linearized_numbers_.begin(), linearized_numbers_.end(), std::make_pair(number, 0));
  return it != linearized_numbers_.end() && it->first == number ? it->second : -1;
}

}  // namespace velloria::pdf::store
