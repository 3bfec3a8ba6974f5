/*
 * Answers object-number lookups from one cross-reference section, either a table or a
 * cross-reference stream. The constructors check the structure and record subsections without
 * decoding their entries. XRefGoodSection::Lookup decodes a chunk of entries when it is first
 * needed and caches it, while DecodeEntries handles the format of each kind. A subsection's start
 * is a file position in a table but an offset into the decoded data in a stream. Damage found in
 * the structure or in an entry raises kVellorRuntimeCorruptDataErr.
 */
#include "velloria/objectstore/XRefSection.h"

#include "velloria/objectstore/ScanReader.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/XRefNumber.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace velloria::pdf::store {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// Relies on the type ReadNumber settled: a real, or an integer such as 2147483648, raises instead
// of being truncated.
int32_t ReadInt32(ScanReader& r) {
  XRefNumber n = ReadNumber(r);
  if (!n.IsInt32()) Corrupt();
  return static_cast<int32_t>(n.integer);
}

}  // namespace

// The first subsection that covers the number wins. The end is computed in 64 bits because first +
// count may not fit in 32. A number outside every subsection gives kAbsent, which is not an error.
XRefEntry XRefGoodSection::Lookup(int32_t number) {
  const Subsection* sub = nullptr;
  for (const auto& s : subsections_) {
    if (number >= s.first && static_cast<int64_t>(number) < static_cast<int64_t>(s.first) + s.count) {
      sub = &s;
      break;
    }
  }
  if (!sub) return {};
  const int32_t i = number - sub->first;
  if (i >= sub->count) Corrupt();
  // Index of the first entry in the chunk that holds i. The last chunk of a subsection may be
  // shorter, hence the minimum taken for length.
  const int32_t c = i - (i % kChunkEntries);
  // Chunks of unevenly spaced subsections are keyed by their index past the start.
  const int64_t chunk_start = sub->start + static_cast<int64_t>(c) * (sub->entry_size ? sub->entry_size : 1);
  const int32_t length = std::min(sub->count - c, kChunkEntries);

  std::shared_ptr<const std::vector<XRefEntry>> chunk;
  {
    std::lock_guard<std::mutex> lock(chunk_mutex_);
    auto it = chunks_.find(chunk_start);
    if (it != chunks_.end()) chunk = it->second;
  }
  if (!chunk) {
    auto fresh = std::make_shared<std::vector<XRefEntry>>();
    // Decoding runs without chunk_mutex_, since reading a stream's data can lead back into Lookup
    // on this thread and the mutex would then block itself.
    DecodeChunk(*sub, c, *fresh, length);
    // Measured before fresh is moved into the map, after which it no longer points at the vector.
    const size_t bytes = 64 + sizeof(*fresh) + fresh->capacity() * sizeof(XRefEntry);  // node included
    std::lock_guard<std::mutex> lock(chunk_mutex_);
    // Two threads may decode the same chunk. The first one stored is kept and used by both, and
    // its bytes are counted once.
    auto [it, inserted] = chunks_.emplace(chunk_start, std::move(fresh));
    if (inserted) chunk_bytes_.fetch_add(bytes);
    chunk = it->second;
  }
  const size_t k = static_cast<size_t>(i % kChunkEntries);
  if (k >= chunk->size()) Corrupt();
  return (*chunk)[k];
}

size_t XRefGoodSection::GetMemorySize() const {
  return sizeof(*this) + subsections_.capacity() * sizeof(Subsection) + chunk_bytes_.load();
}

// --- Tables -------------------------------------------------------------------------------------

XRefNormalSection::XRefNormalSection(Store* store, int64_t offset, int64_t header_offset, ScanReader& r)
    : XRefGoodSection(store, offset, header_offset) {
  if (!r.Match("xref")) Corrupt();
  r.SkipWhiteSpaceAndComments();
  for (;;) {
    const int c = r.PeekByte();
    if (c == 't' || c < 0) break;
    XRefNumber first = ReadNumber(r);
    if (!first.IsInt32()) Corrupt();
    r.SkipWhiteSpace();
    const int d = r.PeekByte();
    if (d < 0 || !IsPdfDigit(static_cast<uint8_t>(d))) Corrupt();
    XRefNumber count = ReadNumber(r);
    if (!count.IsInt32()) Corrupt();
    // Both values fit in 32 bits and are added in 64, so the sum cannot wrap before it is
    // compared.
    if (first.integer < 0 || count.integer < 0 || first.integer + count.integer > std::numeric_limits<int32_t>::max())
      Corrupt();
    r.SkipLine();
    const int64_t start = r.Position();
    int64_t entry_size = 20;
    if (count.integer > 0) {
      auto e = r.Peek(20);
      // In a regular entry such as "0000000016 00000 n" the letter is byte 17. Two white-space
      // bytes after it make 20 bytes, a single line feed makes 19. Only the first entry is
      // measured; the alignment test below checks that the size held for the rest.
      if (e.size() >= 20 && (e[17] == 'n' || e[17] == 'f') && IsPdfWhiteSpace(e[18])) {
        entry_size = 19 + (IsPdfWhiteSpace(e[19]) ? 1 : 0);
      }
    }
    // A table claiming more entries than the file holds is damaged.
    const int64_t span = count.integer * entry_size;
    // This also bounds the token loop below, because a huge claimed count is refused before it can
    // run.
    if (span > r.Length() - r.Position()) Corrupt();
    r.Skip(span);
    // Evenly spaced entries end in white space right before the skipped-to position.
    r.Skip(-1);
    const int last = r.PeekByte();
    r.Skip(1);
    r.SkipWhiteSpace();
    const int next = r.PeekByte();
    const bool aligned = last >= 0 && IsPdfWhiteSpace(static_cast<uint8_t>(last)) &&
                         (next == 't' || (next >= 0 && IsPdfDigit(static_cast<uint8_t>(next))));
    // An empty subsection has no entry before the position, so the byte examined there proves
    // nothing and the test is skipped.
    if (count.integer > 0 && !aligned) {
      // Entries of uneven length (trailing spaces, missing spaces): read them as tokens.
      r.Seek(start);
      for (int64_t k = 0; k < count.integer * 3; ++k) {
        r.SkipWhiteSpace();
        auto tok = r.PeekToken(32);
        if (tok.empty()) Corrupt();
        r.Skip(static_cast<int64_t>(tok.size()));
      }
      r.SkipWhiteSpace();
      // Zero marks the subsection as uneven: DecodeChunk must then count tokens from its start
      // instead of multiplying.
      entry_size = 0;
    }
    subsections_.push_back(
        {static_cast<int32_t>(first.integer), static_cast<int32_t>(count.integer), start, entry_size});
  }
  if (!r.Match("trailer")) Corrupt();
  r.SkipWhiteSpaceAndComments();
  trailer_ = store_->ParseTrailerObject(r);
  TrailerInfo info = store_->ReadTrailerInfo(trailer_);
  if (info.prev_bad_type) Corrupt();
  if (info.prev) {
    prev_ = *info.prev + header_offset_;
  } else if (subsections_.size() == 1) {
    // With no previous section, a lone subsection is taken to start at object 0. A header of "1 6"
    // then answers for numbers 0 to 5.
    subsections_[0].first = 0;
  }
  if (info.xref_stm_bad_type) Corrupt();
  if (info.xref_stm) {
    xref_stm_ = *info.xref_stm + header_offset_;
    // The stream is used only when an object header ("N G obj") sits at the offset.
    ScanReader h = store_->NewScanReader(xref_stm_);
    // Two number-like tokens and then an 'o' are enough here. Otherwise -1 turns the stream off
    // and the table is used alone.
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
      h.SkipWhiteSpaceAndComments();
      auto tok = h.PeekToken();
      ok = !tok.empty() && (IsPdfDigit(tok[0]) || tok[0] == '+' || tok[0] == '-' || tok[0] == '.');
      h.Skip(static_cast<int64_t>(tok.size()));
    }
    h.SkipWhiteSpaceAndComments();
    if (!ok || h.PeekByte() != 'o') xref_stm_ = -1;
  }
}

XRefEntry XRefNormalSection::Lookup(int32_t number) {
  XRefEntry e = XRefGoodSection::Lookup(number);
  // Numbers the table does not list are asked of the stream section. Both comparisons guard
  // against a stream offset that leads back to this section, which would recurse without end.
  if (e.kind == XRefEntry::kAbsent && xref_stm_ != -1 && xref_stm_ != offset_) {
    auto stm = store_->GetXRefSection(xref_stm_, false);
    if (stm.get() != this) return stm->Lookup(number);
  }
  // Changes only the returned copy; the cached chunk keeps the entry as decoded.
  if (e.kind == XRefEntry::kInUse && e.location == 0) e = XRefEntry::Free();
  return e;
}

void XRefNormalSection::DecodeChunk(const Subsection& sub, int32_t c, std::vector<XRefEntry>& out, int32_t count) {
  if (sub.entry_size != 0) return XRefGoodSection::DecodeChunk(sub, c, out, count);
  ScanReader r = store_->NewScanReader(sub.start);
  // Each entry is three tokens, so reaching entry c means passing 3 * c of them. For c = 100 that
  // is 300 tokens.
  for (int64_t k = 0; k < static_cast<int64_t>(c) * 3; ++k) {
    r.SkipWhiteSpace();
    auto tok = r.PeekToken(32);
    if (tok.empty()) Corrupt();
    r.Skip(static_cast<int64_t>(tok.size()));
  }
  DecodeEntries(r.Position(), out, count);
}

void XRefNormalSection::DecodeEntries(int64_t start, std::vector<XRefEntry>& out, int32_t count) {
  ScanReader r = store_->NewScanReader(start);
  out.clear();
  out.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    r.SkipWhiteSpace();
    const int32_t offset = ReadInt32(r);
    r.SkipWhiteSpace();
    const int32_t gen = ReadInt32(r);
    r.SkipWhiteSpace();
    const int c = r.PeekByte();
    if (c == 'n') {
      out.push_back(XRefEntry::InUse(static_cast<int64_t>(offset) + header_offset_, gen));
    } else if (c == 'f') {
      XRefEntry f = XRefEntry::Free();
      f.generation = gen;
      // Free entries keep both of their numbers, so a nonzero location does not mean the object
      // exists; kind has to be tested first.
      f.location = static_cast<int64_t>(offset) + header_offset_;
      out.push_back(f);
    } else {
      Corrupt();
    }
    r.Skip(1);
  }
}

// --- Streams ------------------------------------------------------------------------------------

XRefStreamSection::XRefStreamSection(Store* store, int64_t offset, int64_t header_offset, ScanReader& r)
    : XRefGoodSection(store, offset, header_offset) {
  r.SkipWhiteSpaceAndComments();
  const int32_t num = ReadInt32(r);
  r.SkipWhiteSpaceAndComments();
  const int32_t gen = ReadInt32(r);
  r.SkipWhiteSpaceAndComments();
  if (!r.Match("obj")) Corrupt();
  trailer_ = store_->ParseXRefStreamObject(r, num, gen);
  self_number_ = num;
  self_generation_ = gen;
  XRefStreamLayout layout = store_->ReadXRefStreamLayout(trailer_);
  entry_size_ = 0;
  for (int k = 0; k < 3; ++k) {
    widths_[k] = layout.widths[k];
    // Eight bytes is the most that DecodeStreamEntry can shift into a 64-bit field.
    if (widths_[k] < 0 || widths_[k] > 8) Corrupt();
    entry_size_ += widths_[k];
  }
  // A zero size would put every entry at the same offset and make DecodeEntries divide by zero.
  if (entry_size_ == 0) Corrupt();
  int64_t running = 0;
  for (const auto& [first, count] : layout.index) {
    if (first < 0 || count < 0 || first + count > std::numeric_limits<int32_t>::max()) Corrupt();
    subsections_.push_back({static_cast<int32_t>(first), static_cast<int32_t>(count), running, entry_size_});
    // Subsections lie back to back in the decoded data. With 4-byte entries and counts 5 and 3,
    // they start at 0 and 20.
    running += count * entry_size_;
  }
  if (layout.prev) prev_ = *layout.prev + header_offset_;
}

XRefEntry XRefStreamSection::DecodeStreamEntry(const uint8_t* p, const int32_t widths[3], int64_t header_offset) {
  // A field of width 0 keeps its default, so entries without a type field are read as type 1.
  // Fields are big-endian: widths 1, 2, 1 and bytes 01 02 0A 00 give type 1, offset 522,
  // generation 0.
  uint64_t f[3] = {1, 0, 0};
  for (int k = 0; k < 3; ++k) {
    if (widths[k] == 0) continue;
    uint64_t v = 0;
    for (int b = 0; b < widths[k]; ++b) v = (v << 8) | *p++;
    f[k] = v;
  }
  switch (f[0]) {
    case 1: {
      if (f[2] >= 65536) Corrupt();
      // The header offset is taken off the limit first, so the addition below cannot overflow.
      if (f[1] > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - (header_offset > 0 ? header_offset : 0)))
        Corrupt();
      return XRefEntry::InUse(static_cast<int64_t>(f[1]) + header_offset, static_cast<int32_t>(f[2]));
    }
    case 2:
      if (f[1] > 0x7fffffffu || f[2] > 0x7fffffffu) ThrowRuntimeError(kVellorRuntimeLimitErr);
      return XRefEntry::InObjectStream(static_cast<int32_t>(f[1]), static_cast<int32_t>(f[2]));
    default:
      return XRefEntry::Free();
  }
}

void XRefStreamSection::DecodeEntries(int64_t start, std::vector<XRefEntry>& out, int32_t count) {
  std::shared_ptr<const std::vector<uint8_t>> data;
  {
    std::lock_guard<std::mutex> lock(data_mutex_);
    data = data_;
    // Reading the stream may resolve its /Length, which a damaged file lists in this very
    // section: a lookup made while this thread loads the data fails instead of waiting on itself.
    if (!data && loading_thread_ == std::this_thread::get_id()) Corrupt();
    if (!data) loading_thread_ = std::this_thread::get_id();
  }
  if (!data) {
    // Only as many bytes as the subsections can address are kept.
    int64_t need = 0;
    // Takes the furthest end of any subsection, the same reach that the constructor's running
    // offsets lead to.
    for (const auto& s : subsections_) need = std::max(need, s.start + static_cast<int64_t>(s.count) * entry_size_);
    // Decoded data is bounded by the memory ceiling: a stream whose subsections address more than
    // the ceiling allows is refused.
    try {
      if (static_cast<uint64_t>(need) > store_->StructuralStreamLimit())
        ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr, kBeyondCeilingMessage);
      data = std::make_shared<const std::vector<uint8_t>>(store_->ReadStreamBytes(trailer_, static_cast<size_t>(need)));
    } catch (...) {
      std::lock_guard<std::mutex> lock(data_mutex_);
      // Without this reset, a later lookup on the same thread would be taken for a nested one and
      // fail instead of trying the load again.
      loading_thread_ = std::thread::id();
      throw;
    }
    std::lock_guard<std::mutex> lock(data_mutex_);
    if (!data_) data_ = data;
    loading_thread_ = std::thread::id();
  }
  out.clear();
  out.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const int64_t at = start + static_cast<int64_t>(k) * entry_size_;
    // A stream shorter than its subsections claim fails only for chunks that reach past its end.
    if (at < 0 || at + entry_size_ > static_cast<int64_t>(data->size())) Corrupt();
    out.push_back(DecodeStreamEntry(data->data() + at, widths_, header_offset_));
  }
  // The section's own object is answered with the place it was actually read from, whatever its
  // entry says. For a subsection first = 10 with 4-byte entries and a chunk 40 bytes in, the chunk
  // begins at number 20, so own number 22 is k = 2. offset_ already includes the header offset, so
  // none is added.
  for (const auto& s : subsections_) {
    if (start < s.start || start >= s.start + static_cast<int64_t>(s.count) * entry_size_) continue;
    const int64_t k = self_number_ - (s.first + (start - s.start) / entry_size_);
    if (k >= 0 && k < count && out[static_cast<size_t>(k)].kind == XRefEntry::kInUse)
      out[static_cast<size_t>(k)] = XRefEntry::InUse(offset_, self_generation_);
    break;
  }
}

}  // namespace velloria::pdf::store
