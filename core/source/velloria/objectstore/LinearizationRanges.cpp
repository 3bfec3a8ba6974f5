/*
 * Works out which bytes of a linearized document to fetch before a given job, from the
 * linearization dictionary, the hint tables and the cross-reference data. Without a linearization
 * dictionary the answer is the whole file. Offsets read from that dictionary and from the hint
 * tables count from the document's header, so header_offset() is added with an overflow check, and
 * AddClipped then cuts the range to the file. GetPageRanges hands the first page to
 * GetFirstPageRanges and needs the store's hint tables for the others.
 */
#include "velloria/objectstore/LinearizationRanges.h"

#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/HintTables.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/XRefSection.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace velloria::pdf::store {

namespace {

using data_io::RangeSet;

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

constexpr int64_t kTableLine = 20;
// An entry of a classic cross-reference table takes 20 bytes, so a block of 128 entries is 2560
// bytes. Table data is requested in whole blocks.
constexpr int64_t kTableBlock = 128 * kTableLine;

int64_t AddChecked(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) ThrowRuntimeError(kVellorRuntimeLimitErr);
  return r;
}

// Adds [start, end) clipped to the file.
void AddClipped(RangeSet& set, int64_t start, int64_t end, int64_t length) {
  // Clamping both ends keeps the unsigned casts below from wrapping: in a file of 1000 bytes, [-5,
  // 1200) becomes [0, 1000).
  start = std::clamp<int64_t>(start, 0, length);
  end = std::clamp<int64_t>(end, 0, length);
  set.Add(static_cast<uint64_t>(start), static_cast<uint64_t>(end));
}

std::optional<Dictionary> Linearization(Store& store) {
  if (!store.linearized()) return std::nullopt;
  const Object lin = store.GetLinearizationDictionary();
  if (!lin.IsDictionary()) Corrupt();
  return lin.AsDictionary();
}

// An integer element of 32 or 64 bits; another type is corrupt data.
int64_t Int64At(const Array& array, size_t i) {
  const Object v = array.Get(i);
  if (!v.IsInteger() && !v.IsInt64()) Corrupt();
  return v.Int64Value();
}

// /H as {offset, length} pairs (1 or 2), or none when it is not an array of 2 or 4 elements.
std::optional<std::vector<std::pair<int64_t, int64_t>>> HintStreams(const Dictionary& lin) {
  const Object h = lin.Get("H");
  if (!h.IsArray()) return std::nullopt;
  const Array a = h.AsArray();
  if (a.Count() != 2 && a.Count() != 4) return std::nullopt;
  std::vector<std::pair<int64_t, int64_t>> out = {{Int64At(a, 0), Int64At(a, 1)}};
  if (a.Count() == 4) {
    // The second pair must be 32-bit integers, while the first pair may also hold 64-bit ones.
    if (!a.Get(2).IsInteger() || !a.Get(3).IsInteger()) Corrupt();
    out.push_back({a.Get(2).IntegerValue(), a.Get(3).IntegerValue()});
  }
  return out;
}

}  // namespace

RangeSet GetWholeFileRanges(Store& store) { return RangeSet(0, static_cast<uint64_t>(store.length())); }

RangeSet GetAuthenticationRanges(Store& store) {
  const auto lin = Linearization(store);
  if (!lin) return GetWholeFileRanges(store);
  const auto hints = HintStreams(*lin);
  if (!hints) return GetWholeFileRanges(store);
  RangeSet set;
  // Everything in front of the first hint stream, counted from byte 0 so that bytes before the
  // header are included.
  AddClipped(set, 0, AddChecked((*hints)[0].first, store.header_offset()), store.length());
  return set;
}

RangeSet GetHintRanges(Store& store) {
  const auto lin = Linearization(store);
  if (!lin) return GetWholeFileRanges(store);
  RangeSet set;
  const auto hints = HintStreams(*lin);
  if (!hints) return set;
  const int64_t length = store.length();
  for (const auto& [offset, size] : *hints) {
    const int64_t start = AddChecked(offset, store.header_offset());
    AddClipped(set, start, AddChecked(start, size), length);
  }
  const int64_t v = store.GetXRefSection(store.newest_section_offset(), store.repaired())->GetPrevOffset();
  if (v > 0) AddClipped(set, v, std::min(AddChecked(v, 2688), length), length);
  // The file's tail (all of a file shorter than 512 bytes).
  AddClipped(set, std::max<int64_t>(0, length - 512), length, length);
  return set;
}

RangeSet GetFirstPageRanges(Store& store) {
  const auto lin = Linearization(store);
  if (!lin) return GetWholeFileRanges(store);
  RangeSet set;
  const Object e = lin->Get("E");
  if (!e.IsInteger() && !e.IsInt64()) return set;
  const int64_t length = store.length();
  const int64_t end = AddChecked(e.Int64Value(), store.header_offset());
  std::optional<std::vector<std::pair<int64_t, int64_t>>> hints;
  try {
    hints = HintStreams(*lin);
  } catch (const velloria::error& err) {
    // A malformed /H is tolerated here, since it only serves to leave the hint stream out of the
    // range; `hints` stays empty and [0, end) is used. Other errors propagate.
    if (err.code != kVellorRuntimeCorruptDataErr) throw;
  }
  if (hints) {
    const int64_t h0 = AddChecked((*hints)[0].first, store.header_offset());
    const int64_t h_end = AddChecked(h0, (*hints)[0].second);
    // The hint stream is cut out only when it ends before the first page does. With no header
    // offset, /H [500 100] and /E 4000 give [0, 500) and [600, 4000).
    if (h_end < end) {
      AddClipped(set, 0, h0, length);
      AddClipped(set, h_end, end, length);
      return set;
    }
  }
  AddClipped(set, 0, end, length);
  return set;
}

RangeSet GetPageRanges(Store& store, int32_t page) {
  const auto lin = Linearization(store);
  if (!lin) return GetWholeFileRanges(store);
  const int32_t first = lin->GetInteger("P", 0);
  // Decided before the hint tables are looked at, so the first page can be fetched without them.
  if (page == first) return GetFirstPageRanges(store);
  if (!store.HintTablesAvailable()) return GetWholeFileRanges(store);
  const HintTables& t = *store.hint_tables();
  const int32_t n = lin->GetRequiredInteger("N");
  // In a linearized file the objects of the pages other than the first are numbered from 1, so the
  // location of object 1 is where the running sum of page lengths starts.
  const XRefEntry object1 = store.FindXRefEntry(1);
  if (object1.kind != XRefEntry::kInUse || object1.generation != 0) Corrupt();
  if (n <= 0 || page < 0 || page >= n || static_cast<size_t>(page) >= t.page_lengths.size()) Corrupt();
  const int64_t length = store.length();
  RangeSet set;

  // The page's objects: after those of every earlier page other than the first page.
  int64_t start = object1.location;
  int64_t first_number = 1;
  size_t first_ref = 0;
  for (int32_t i = 0; i < page; ++i) {
    // Shared references are counted for the first page too, because shared_identifiers runs over
    // the pages in order. Its length and objects are skipped, as they lie outside the run that
    // starts at object 1. With first page 0, page 2 and lengths {5000, 300, 200}, the page starts
    // 300 bytes after object 1.
    first_ref += static_cast<size_t>(t.shared_refs_per_page[static_cast<size_t>(i)]);
    if (i == first) continue;
    start = AddChecked(start, t.page_lengths[static_cast<size_t>(i)]);
    first_number = AddChecked(first_number, t.objects_per_page[static_cast<size_t>(i)]);
  }
  AddClipped(set, start, AddChecked(start, t.page_lengths[static_cast<size_t>(page)]), length);

  // Their cross-reference data.
  const bool table = !store.main_section_is_stream();
  // /T points at the white space before the table's first entry, so one byte more gives the entry
  // of object 0, from which the block offsets below are counted.
  const int64_t base = AddChecked(AddChecked(lin->GetInt64("T", 0), 1), store.header_offset());
  if (!table) {
    const int64_t prev = store.GetXRefSection(store.newest_section_offset(), store.repaired())->GetPrevOffset();
    // A cross-reference stream has no fixed lines to pick from, so everything from the main
    // section to the end of the file is requested.
    AddClipped(set, prev, length, length);
  } else {
    const int64_t count = t.objects_per_page[static_cast<size_t>(page)];
    // Rounds down to the block of the first object and up past that of the last. Objects 130 to
    // 139 (first_number 130, count 10) give blocks 1 up to 2, which is bytes 2560 to 5120 after
    // `base`.
    const int64_t from = base + (first_number / 128) * kTableBlock;
    const int64_t to = base + ((first_number + count + 127) / 128) * kTableBlock;
    AddClipped(set, from, std::min(to, length), length);
  }

  // The shared object groups the page uses.
  const int32_t first_page_entries = t.shared_header[2];
  const int32_t total_entries = t.shared_header[3];
  const size_t refs = static_cast<size_t>(t.shared_refs_per_page[static_cast<size_t>(page)]);
  // Hint data that doesn't cover the page's references falls back to the whole file instead of
  // failing.
  if (first_ref + refs > t.shared_identifiers.size()) return GetWholeFileRanges(store);
  // Group offsets within their section: running sums restarting at the first shared-section group.
  std::vector<int64_t> within(t.shared_group_lengths.size() + 1, 0);
  for (size_t j = 0; j < t.shared_group_lengths.size(); ++j) {
    // Lengths {10, 20, 30, 40} with two first-page groups give within = {0, 10, 30, 30, 70}. Group
    // 3 correctly reads 30, but slot 2 still holds the first section's total, which is why
    // offset_in_section answers 0 for the first group after the restart.
    const bool restart = static_cast<int64_t>(j) == first_page_entries;
    within[j + 1] = (restart ? 0 : within[j]) + t.shared_group_lengths[j];
  }
  auto offset_in_section = [&](int32_t g) {
    return g == first_page_entries ? int64_t{0} : within[static_cast<size_t>(g)];
  };
  for (size_t k = 0; k < refs; ++k) {
    const int32_t g = t.shared_identifiers[first_ref + k];
    if (g < 0 || g >= total_entries || static_cast<size_t>(g) >= t.shared_group_lengths.size())
      return GetWholeFileRanges(store);
    int64_t offset = store.header_offset();
    if (g < first_page_entries) {
      // First-page groups are measured from the location in the page header, the others from the
      // one in the shared header.
      offset = AddChecked(AddChecked(offset, t.page_header[1]), offset_in_section(g));
    } else {
      offset = AddChecked(AddChecked(offset, t.shared_header[1]), offset_in_section(g));
      if (table) {
        // The group's object number, counted from the first object of the shared section: with
        // shared_header[0] 200 and two first-page groups, group 5 is object 203, whose entry lies
        // in block 1 (objects 128 to 255).
        const int64_t m = int64_t{t.shared_header[0]} + g - first_page_entries;
        if (m >= 0) {
          const int64_t from = base + (m / 128) * kTableBlock;
          AddClipped(set, from, std::min(from + kTableBlock, length), length);
        }
      }
    }
    AddClipped(set, offset, AddChecked(offset, t.shared_group_lengths[static_cast<size_t>(g)]), length);
  }
  return set;
}

RangeSet Store::GetFirstPageByteRanges() { return GetFirstPageRanges(*this); }
RangeSet Store::GetPageByteRanges(int32_t page) { return GetPageRanges(*this, page); }

}  // namespace velloria::pdf::store

namespace vellodoc {

void requestPageData(velloria::pdf::store::Store& store, int32_t page) {
  // The ranges are complete before the request is made, so if GetPageRanges throws, nothing is
  // requested.
  store.data_store()->RequestRanges(velloria::pdf::store::GetPageRanges(store, page));
}

}  // namespace vellodoc
