/*
 * Decodes fax-coded bits into packed 1-bit rows on demand. Decode pulls one row at a time through
 * NextRow; DecodeRow settles alignment, EOLs and the choice of one- or two-dimensional coding, and
 * PackRow turns the finished list of changing elements into bytes. The row decoders share a bit
 * buffer that is padded with zero bytes after the input ends, so they test PastEnd or Truncated to
 * tell missing input from bad data. A row is built in cur_ and swapped into ref_ only when it is
 * good, so ref_ is both the reference for the next row and the source of the output.
 */
#include "velloria/io/CCITTDataBlockStream.h"

#include "velloria/io/FilterChain.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace velloria::data_io {

// Values are taken as they come; the constructor is what checks columns.
CCITTParams CCITTParams::Read(const FilterParams* params) {
  CCITTParams p;
  if (!params) return p;
  p.k = params->GetInteger("K", 0);
  p.end_of_line = params->GetBoolean("EndOfLine", false);
  p.encoded_byte_align = params->GetBoolean("EncodedByteAlign", false);
  p.columns = params->GetInteger("Columns", 1728);
  p.rows = params->GetInteger("Rows", 0);
  p.end_of_block = params->GetBoolean("EndOfBlock", true);
  p.black_is_1 = params->GetBoolean("BlackIs1", false);
  p.damaged_rows_before_error = params->GetInteger("DamagedRowsBeforeError", 0);
  return p;
}

namespace {

// T.4 code tables: {code bits, length, run}.
struct Code {
  // Right-aligned, so leading zeros show only through len: {0x7, 4, 2} is the code 0111 for a run
  // of 2.
  uint16_t bits;
  uint8_t len;
  int16_t run;
};

// Runs 0 to 63 are terminating codes; from 64 up they are make-up codes in steps of 64 that need
// another code after them.
constexpr Code kWhite[] = {
    {0x35, 8, 0},    {0x7, 6, 1},     {0x7, 4, 2},     {0x8, 4, 3},     {0xB, 4, 4},     {0xC, 4, 5},
    {0xE, 4, 6},     {0xF, 4, 7},     {0x13, 5, 8},    {0x14, 5, 9},    {0x7, 5, 10},    {0x8, 5, 11},
    {0x8, 6, 12},    {0x3, 6, 13},    {0x34, 6, 14},   {0x35, 6, 15},   {0x2A, 6, 16},   {0x2B, 6, 17},
    {0x27, 7, 18},   {0xC, 7, 19},    {0x8, 7, 20},    {0x17, 7, 21},   {0x3, 7, 22},    {0x4, 7, 23},
    {0x28, 7, 24},   {0x2B, 7, 25},   {0x13, 7, 26},   {0x24, 7, 27},   {0x18, 7, 28},   {0x2, 8, 29},
    {0x3, 8, 30},    {0x1A, 8, 31},   {0x1B, 8, 32},   {0x12, 8, 33},   {0x13, 8, 34},   {0x14, 8, 35},
    {0x15, 8, 36},   {0x16, 8, 37},   {0x17, 8, 38},   {0x28, 8, 39},   {0x29, 8, 40},   {0x2A, 8, 41},
    {0x2B, 8, 42},   {0x2C, 8, 43},   {0x2D, 8, 44},   {0x4, 8, 45},    {0x5, 8, 46},    {0xA, 8, 47},
    {0xB, 8, 48},    {0x52, 8, 49},   {0x53, 8, 50},   {0x54, 8, 51},   {0x55, 8, 52},   {0x24, 8, 53},
    {0x25, 8, 54},   {0x58, 8, 55},   {0x59, 8, 56},   {0x5A, 8, 57},   {0x5B, 8, 58},   {0x4A, 8, 59},
    {0x4B, 8, 60},   {0x32, 8, 61},   {0x33, 8, 62},   {0x34, 8, 63},
    {0x1B, 5, 64},   {0x12, 5, 128},  {0x17, 6, 192},  {0x37, 7, 256},  {0x36, 8, 320},  {0x37, 8, 384},
    {0x64, 8, 448},  {0x65, 8, 512},  {0x68, 8, 576},  {0x67, 8, 640},  {0xCC, 9, 704},  {0xCD, 9, 768},
    {0xD2, 9, 832},  {0xD3, 9, 896},  {0xD4, 9, 960},  {0xD5, 9, 1024}, {0xD6, 9, 1088}, {0xD7, 9, 1152},
    {0xD8, 9, 1216}, {0xD9, 9, 1280}, {0xDA, 9, 1344}, {0xDB, 9, 1408}, {0x98, 9, 1472}, {0x99, 9, 1536},
    {0x9A, 9, 1600}, {0x18, 6, 1664}, {0x9B, 9, 1728},
};

constexpr Code kBlack[] = {
    {0x37, 10, 0},   {0x2, 3, 1},     {0x3, 2, 2},     {0x2, 2, 3},     {0x3, 3, 4},     {0x3, 4, 5},
    {0x2, 4, 6},     {0x3, 5, 7},     {0x5, 6, 8},     {0x4, 6, 9},     {0x4, 7, 10},    {0x5, 7, 11},
    {0x7, 7, 12},    {0x4, 8, 13},    {0x7, 8, 14},    {0x18, 9, 15},   {0x17, 10, 16},  {0x18, 10, 17},
    {0x8, 10, 18},   {0x67, 11, 19},  {0x68, 11, 20},  {0x6C, 11, 21},  {0x37, 11, 22},  {0x28, 11, 23},
    {0x17, 11, 24},  {0x18, 11, 25},  {0xCA, 12, 26},  {0xCB, 12, 27},  {0xCC, 12, 28},  {0xCD, 12, 29},
    {0x68, 12, 30},  {0x69, 12, 31},  {0x6A, 12, 32},  {0x6B, 12, 33},  {0xD2, 12, 34},  {0xD3, 12, 35},
    {0xD4, 12, 36},  {0xD5, 12, 37},  {0xD6, 12, 38},  {0xD7, 12, 39},  {0x6C, 12, 40},  {0x6D, 12, 41},
    {0xDA, 12, 42},  {0xDB, 12, 43},  {0x54, 12, 44},  {0x55, 12, 45},  {0x56, 12, 46},  {0x57, 12, 47},
    {0x64, 12, 48},  {0x65, 12, 49},  {0x52, 12, 50},  {0x53, 12, 51},  {0x24, 12, 52},  {0x37, 12, 53},
    {0x38, 12, 54},  {0x27, 12, 55},  {0x28, 12, 56},  {0x58, 12, 57},  {0x59, 12, 58},  {0x2B, 12, 59},
    {0x2C, 12, 60},  {0x5A, 12, 61},  {0x66, 12, 62},  {0x67, 12, 63},
    {0xF, 10, 64},   {0xC8, 12, 128}, {0xC9, 12, 192}, {0x5B, 12, 256}, {0x33, 12, 320}, {0x34, 12, 384},
    {0x35, 12, 448}, {0x6C, 13, 512}, {0x6D, 13, 576}, {0x4A, 13, 640}, {0x4B, 13, 704}, {0x4C, 13, 768},
    {0x4D, 13, 832}, {0x72, 13, 896}, {0x73, 13, 960}, {0x74, 13, 1024}, {0x75, 13, 1088}, {0x76, 13, 1152},
    {0x77, 13, 1216}, {0x52, 13, 1280}, {0x53, 13, 1344}, {0x54, 13, 1408}, {0x55, 13, 1472}, {0x5A, 13, 1536},
    {0x5B, 13, 1600}, {0x64, 13, 1664}, {0x65, 13, 1728},
};

// Shared by both colours, so MakeTable adds these to the white and the black table alike.
constexpr Code kExtendedMakeup[] = {
    {0x8, 11, 1792},  {0xC, 11, 1856},  {0xD, 11, 1920},  {0x12, 12, 1984}, {0x13, 12, 2048},
    {0x14, 12, 2112}, {0x15, 12, 2176}, {0x16, 12, 2240}, {0x17, 12, 2304}, {0x1C, 12, 2368},
    {0x1D, 12, 2432}, {0x1E, 12, 2496}, {0x1F, 12, 2560},
};

// The longest run code has 13 bits, so a single lookup on 13 bits settles any code.
constexpr int kPeekBits = 13;

struct Entry {
  int16_t run = -1;  // -1: no code
  uint8_t len = 0;
};

using RunTable = std::array<Entry, 1 << kPeekBits>;

// Enters a code under every 13-bit value that starts with it. For {0x7, 4, 2} the shift is 9, so
// the 512 entries 0xE00 to 0xFFF all give run 2, length 4. This relies on no code being the start
// of another; otherwise a later code would overwrite an earlier one.
constexpr void Put(RunTable& t, const Code& c) {
  int shift = kPeekBits - c.len;
  for (int i = 0; i < (1 << shift); ++i) t[(c.bits << shift) | i] = Entry{c.run, c.len};
}

constexpr RunTable MakeTable(bool black) {
  // Entries that no code reaches keep run -1, which ReadRun reports as a bad code.
  RunTable t{};
  if (black) {
    for (const Code& c : kBlack) Put(t, c);
  } else {
    for (const Code& c : kWhite) Put(t, c);
  }
  for (const Code& c : kExtendedMakeup) Put(t, c);
  return t;
}

const RunTable kWhiteTable = MakeTable(false);
const RunTable kBlackTable = MakeTable(true);

// Two-dimensional mode codes, looked up on 7 bits.
enum Mode : uint8_t { kBad, kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3, kExtension };
struct ModeEntry {
  Mode mode = kBad;
  uint8_t len = 0;
};

// Same prefix filling as Put, on 7 bits: kV0 is the single bit 1 and takes entries 64 to 127. The
// codes cover everything except index 0, so seven 0 bits are the one pattern that gives kBad.
constexpr std::array<ModeEntry, 128> MakeModes() {
  std::array<ModeEntry, 128> t{};
  struct {
    uint8_t bits, len;
    Mode mode;
  } codes[] = {{0x1, 4, kPass}, {0x1, 3, kHorizontal}, {0x1, 1, kV0},  {0x3, 3, kVR1},
               {0x3, 6, kVR2},  {0x3, 7, kVR3},        {0x2, 3, kVL1}, {0x2, 6, kVL2},
               {0x2, 7, kVL3},  {0x1, 7, kExtension}};
  for (auto& c : codes) {
    int shift = 7 - c.len;
    for (int i = 0; i < (1 << shift); ++i) t[(c.bits << shift) | i] = ModeEntry{c.mode, c.len};
  }
  return t;
}
constexpr std::array<ModeEntry, 128> kModes = MakeModes();

constexpr uint32_t kEol = 1;  // eleven 0 bits and a 1, read as 12 bits

}  // namespace

CCITTDataBlockStream::CCITTDataBlockStream(DataBlockStreamRef source, const CCITTParams& params)
    : FilteredDataBlockStream(std::move(source)), p_(params) {
  if (p_.columns < 1) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  if (p_.columns > INT32_MAX - 8) ThrowOverflowError();
  columns_ = static_cast<uint32_t>(p_.columns);
  // Rounded up to whole bytes: 1728 columns take 216 bytes, 1729 take 217.
  row_bytes_ = (columns_ + 7) / 8;
  ResetDecoder();
}

void CCITTDataBlockStream::ResetDecoder() {
  // An all-white row: no changing elements, only the three sentinels. The first two-dimensional
  // row is coded against it, and it is what gets repeated if the first row is damaged and
  // repaired.
  ref_.assign({columns_, columns_, columns_});
  cur_.clear();
  cur_.reserve(64);
  bits_ = 0;
  nbits_ = 0;
  pad_bits_ = 0;
  consumed_ = 0;
  rows_decoded_ = 0;
  damaged_total_ = 0;
  previous_damaged_ = false;
  started_ = false;
  done_ = false;
  row_ready_ = false;
  out_byte_ = 0;
}

// Makes at least n unread bits available. Requests go up to 13 bits, so at most 20 unread bits are
// held; used bits stay above them in bits_ until shifted out, and Peek masks them off.
void CCITTDataBlockStream::Fill(int n) {
  while (nbits_ < n) {
    uint8_t byte = 0;
    if (in_ < in_end_ || FetchInput()) {
      byte = *in_++;
    } else {
      // Skip lowers nbits_ but not pad_bits_, and padding raises both by 8. Once a padding bit has
      // been consumed, PastEnd therefore stays true until ResetDecoder.
      pad_bits_ += 8;
    }
    bits_ = (bits_ << 8) | byte;
    nbits_ += 8;
  }
}

bool CCITTDataBlockStream::SeekEol() {
  // Looks for eleven or more 0 bits followed by a 1, leaving the reader at the EOL's last 12 bits.
  for (;;) {
    // Padding is all zeros and could never complete an EOL, so this test is what ends the search.
    if (PastEnd() || NoRealBitsLeft()) return false;
    if (Peek(12) == kEol) return true;
    Skip(1);
  }
}

// Changes at the row end are dropped because the sentinels stand for them. Equal neighbours are
// kept: a row that starts black has a change at 0, and a zero-length run repeats a position, so an
// even index still means a change to black.
void CCITTDataBlockStream::AddChange(uint32_t at) {
  if (at < columns_) cur_.push_back(at);
}

// Adds up make-up codes until a run below 64 ends the sum: a white run of 1800 is 1792 followed by
// 8. Besides the two results named in the header, -3 means that the sum no longer fits in 32 bits;
// nothing is added to cur_ here.
int32_t CCITTDataBlockStream::ReadRun(bool black) {
  const RunTable& table = black ? kBlackTable : kWhiteTable;
  int64_t total = 0;
  for (;;) {
    // Tested before the lookup because an EOL matches no run code: it would come back as -1, which
    // callers raise as corrupt data, and not as row damage that may be repaired.
    if (Peek(12) == kEol) return -2;
    Entry e = table[Peek(kPeekBits)];
    if (e.run < 0) return -1;
    Skip(e.len);
    total += e.run;
    if (total > INT32_MAX) return -3;
    if (e.run < 64) return static_cast<int32_t>(total);
  }
}

// Position and colour are passed by reference so that the caller's row continues where this mode
// stops. Starting white at a0 = 0, the bits 0001 add three white pixels, record a change at 3 for
// the black one and leave a0 at 4.
bool CCITTDataBlockStream::Uncompressed(uint32_t& a0, bool& black) {
  // Leading zeros then a 1: up to four zeros give that many white pixels and one black pixel, five
  // give five white pixels; six to ten give (zeros - 6) white pixels and leave the mode, the next
  // bit telling the colour of the following run.
  auto add = [&](bool pixel_black, uint32_t n) {
    if (n == 0) return true;
    if (pixel_black != black) {
      AddChange(a0);
      black = pixel_black;
    }
    // a0 never exceeds columns_, so the subtraction cannot wrap, whereas a0 + n would have to be
    // checked for it.
    if (n > columns_ - a0) return false;
    a0 += n;
    return true;
  };
  for (;;) {
    int zeros = 0;
    while (zeros <= 10 && Peek(1) == 0) {
      Skip(1);
      ++zeros;
      if (PastEnd()) return false;
    }
    if (zeros > 10) return false;
    Skip(1);
    if (zeros <= 4) {
      if (!add(false, static_cast<uint32_t>(zeros)) || !add(true, 1)) return false;
    } else if (zeros == 5) {
      if (!add(false, 5)) return false;
    } else {
      // With exactly six zeros there are no pixels to add and the code only leaves the mode.
      if (!add(false, static_cast<uint32_t>(zeros - 6))) return false;
      bool next_black = Peek(1) == 1;
      Skip(1);
      if (next_black != black) {
        AddChange(a0);
        black = next_black;
      }
      return !PastEnd();
    }
  }
}

// Runs alternate in colour and the first is white, so a row that begins black starts with a white
// run of 0. A blank row of 1728 columns is make-up 1728 plus terminating 0: a0 reaches the end,
// AddChange drops the change and cur_ stays empty.
CCITTDataBlockStream::RowResult CCITTDataBlockStream::DecodeRow1D() {
  uint32_t a0 = 0;
  bool black = false;
  while (a0 < columns_) {
    // The run tables have no entry for this pattern, so it must be caught before ReadRun, which
    // would return -1.
    if (Peek(12) == 0xF) {  // extension: uncompressed mode
      Skip(12);
      if (!Uncompressed(a0, black)) return PastEnd() ? RowResult::kEnd : InRowDamage();
      continue;
    }
    int32_t run = ReadRun(black);
    if (run == -1) {
      // With fewer than 13 real bits left, a failed match may be a code that was cut off, so the
      // data just ends; with more left it is corrupt and raises an error.
      if (PastEnd() || Truncated()) return RowResult::kEnd;
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    }
    if (run < 0 || static_cast<uint32_t>(run) > columns_ - a0) return InRowDamage();
    a0 += static_cast<uint32_t>(run);
    AddChange(a0);
    black = !black;
  }
  return RowResult::kRow;
}

// Places each change relative to the reference row. a0 is the position reached and black the
// colour from there on: pass mode moves a0 only, horizontal mode reads two explicit runs, and a
// vertical mode sets a change within three pixels of b1 and flips the colour.
CCITTDataBlockStream::RowResult CCITTDataBlockStream::DecodeRow2D() {
  uint32_t a0 = 0;
  bool black = false;
  // At the row start a change at column 0 of the reference row may serve as b1; later b1 must lie
  // strictly right of a0.
  bool at_start = true;
  // Carried from code to code to avoid rescanning. It has to step back first, since a left
  // vertical mode can leave a0 short of elements already passed.
  size_t i = 0;  // search position in ref_
  while (a0 < columns_ || at_start) {
    // b1: the first changing element of the reference row right of a0 (any at the row start) that
    // changes to the opposite of the current colour (even indices change to black); b2 the next.
    // Three sentinels at the row end cover both parities.
    size_t parity = black ? 1 : 0;
    while (i > 0 && ref_[i - 1] > a0) --i;
    while (i + 2 < ref_.size() && ((i & 1) != parity || (!at_start && ref_[i] <= a0))) ++i;
    // The search stops at the second-last element at the latest, so i + 1 is in range.
    uint32_t b1 = ref_[i];
    uint32_t b2 = ref_[i + 1];
    // An EOL begins with seven 0 bits, so without this test it would look up as kBad and raise an
    // error.
    if (Peek(12) == kEol) return InRowDamage();
    ModeEntry m = kModes[Peek(7)];
    if (m.mode == kBad) {
      if (PastEnd() || Truncated()) return RowResult::kEnd;
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    }
    Skip(m.len);
    switch (m.mode) {
      case kPass:
        if (b2 > columns_) return InRowDamage();
        // No change is recorded, so the current run simply continues beyond b2.
        a0 = b2;
        break;
      case kHorizontal: {
        int32_t r1 = ReadRun(black);
        if (r1 == -1 && !PastEnd() && !Truncated()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
        // A -1 that gets this far comes from missing input, so it ends the data; an EOL or an
        // oversized run counts as damage.
        if (r1 < 0) return PastEnd() || r1 == -1 ? RowResult::kEnd : InRowDamage();
        int32_t r2 = ReadRun(!black);
        if (r2 == -1 && !PastEnd() && !Truncated()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
        if (r2 < 0) return PastEnd() || r2 == -1 ? RowResult::kEnd : InRowDamage();
        // Summed in 64 bits because two runs near the 32-bit limit could wrap and pass the check
        // against columns_.
        uint64_t a1 = static_cast<uint64_t>(a0) + static_cast<uint32_t>(r1);
        uint64_t a2 = a1 + static_cast<uint32_t>(r2);
        if (a2 > columns_) return InRowDamage();
        AddChange(static_cast<uint32_t>(a1));
        AddChange(static_cast<uint32_t>(a2));
        // The colour is left alone, as two runs flip it twice.
        a0 = static_cast<uint32_t>(a2);
        break;
      }
      case kExtension: {
        if (Peek(3) != 7) {
          if (PastEnd() || Truncated()) return RowResult::kEnd;
          ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
        }
        Skip(3);
        if (!Uncompressed(a0, black)) return PastEnd() ? RowResult::kEnd : InRowDamage();
        at_start = false;
        continue;
      }
      default: {
        int d = 0;
        switch (m.mode) {
          case kVR1: d = 1; break;
          case kVR2: d = 2; break;
          case kVR3: d = 3; break;
          case kVL1: d = -1; break;
          case kVL2: d = -2; break;
          case kVL3: d = -3; break;
          default: break;
        }
        // Signed, so that a position left of column 0 is refused and does not wrap: b1 = 2 with
        // kVL3 gives -1. With b1 = 10, kVL2 puts the change at 8.
        int64_t a1 = static_cast<int64_t>(b1) + d;
        if (a1 < static_cast<int64_t>(a0) || a1 > static_cast<int64_t>(columns_)) return InRowDamage();
        AddChange(static_cast<uint32_t>(a1));
        a0 = static_cast<uint32_t>(a1);
        black = !black;
        break;
      }
    }
    at_start = false;
    if (PastEnd()) return RowResult::kEnd;
  }
  return RowResult::kRow;
}

// Counts EOLs that directly follow each other. One is a normal row start; two with K < 0, or six
// otherwise, end the data. For other K, two to five mean a damaged row, or the end from three on
// if damaged rows are tolerated. With K > 0 the tag bit after an EOL is consumed here, and a tag
// of 0 starts a row without its EOL being counted.
CCITTDataBlockStream::RowResult CCITTDataBlockStream::RowStart(bool& tag_read, bool& tag_is_1d) {
  tag_read = false;
  // No run or mode code starts with eleven 0 bits, so anything else here is already row data.
  if (Peek(11) != 0) return p_.end_of_line ? RowResult::kDamaged : RowResult::kRow;
  int count = 0;
  for (;;) {
    // Fill bits, then the EOL's 1.
    while (Peek(1) == 0) {
      Skip(1);
      if (PastEnd()) return RowResult::kEnd;
    }
    Skip(1);
    if (PastEnd()) return RowResult::kEnd;
    if (p_.k > 0) {
      tag_is_1d = Peek(1) == 1;
      Skip(1);
      tag_read = true;
      if (PastEnd()) return RowResult::kEnd;
      if (!tag_is_1d) break;  // starts a two-dimensional row
    }
    ++count;
    if (p_.k < 0 && count == 2) return RowResult::kEnd;  // EOFB
    if (p_.k >= 0 && count == 6) return RowResult::kEnd;  // RTC
    if (NoRealBitsLeft()) return count >= 2 ? RowResult::kEnd : RowResult::kRow;
    if (Peek(11) != 0) break;
  }
  if (count >= 2) {
    if (count >= 3 && p_.damaged_rows_before_error > 0) return RowResult::kEnd;
    return RowResult::kDamaged;
  }
  return RowResult::kRow;
}

// The order matters: alignment and resynchronising come before RowStart looks for EOLs, and the
// tag bit comes before the row's codes.
CCITTDataBlockStream::RowResult CCITTDataBlockStream::DecodeRow() {
  // Rows limits the output only when end_of_block is false; otherwise the end codes or the end of
  // input decide.
  if (p_.rows > 0 && rows_decoded_ >= static_cast<uint32_t>(p_.rows) && !p_.end_of_block) return RowResult::kEnd;
  // With end_of_line set, RowStart skips the fill as zeros before the EOL.
  if (p_.encoded_byte_align && !p_.end_of_line) AlignToByte();
  if (previous_damaged_) {
    // Resynchronise at the next EOL; with K > 0 it must announce a one-dimensional row.
    if (!SeekEol()) return RowResult::kEnd;
    // Thirteen bits with value 3 are an EOL followed by tag 1. A two-dimensional row cannot be
    // used here because its reference row was lost, so its EOL is skipped and the next call
    // searches further on.
    if (p_.k > 0 && Peek(13) != 3) {
      Skip(12);
      return RowResult::kDamaged;
    }
  } else if (p_.end_of_line && !started_) {
    if (!SeekEol()) return RowResult::kEnd;
  }
  started_ = true;
  if (NoRealBitsLeft()) return RowResult::kEnd;
  bool tag_read = false, tag_is_1d = true;
  RowResult start = RowStart(tag_read, tag_is_1d);
  if (start != RowResult::kRow) return start;
  bool two_d;
  if (p_.k < 0) {
    two_d = true;
  } else if (p_.k == 0) {
    two_d = false;
  } else {
    // RowStart reads the tag only after an EOL; without one it is still the next bit.
    if (!tag_read) {
      tag_is_1d = Peek(1) == 1;
      Skip(1);
    }
    two_d = !tag_is_1d;
  }
  cur_.clear();
  if (PastEnd()) return RowResult::kEnd;
  return two_d ? DecodeRow2D() : DecodeRow1D();
}

CCITTDataBlockStream::RowResult CCITTDataBlockStream::InRowDamage() const {
  // Without a row count there is nothing to repair against: the data ends at the damage.
  return p_.rows == 0 ? RowResult::kEnd : RowResult::kDamaged;
}

bool CCITTDataBlockStream::NextRow() {
  if (done_) return false;
  uint64_t consumed_before = consumed_;
  RowResult r = DecodeRow();
  if (r == RowResult::kRow && PastEnd()) r = RowResult::kEnd;  // a row that needed missing input
  if (r == RowResult::kEnd) {
    done_ = true;
    return false;
  }
  if (r == RowResult::kDamaged) {
    // Repair needs EOLs to find the next row and an allowance that is not used up, so with the
    // default allowance of 0 the first damaged row ends the data.
    if (static_cast<int64_t>(damaged_total_) >= p_.damaged_rows_before_error || p_.k < 0 || !p_.end_of_line) {
      done_ = true;
      return false;
    }
    ++damaged_total_;
    previous_damaged_ = true;
    if (consumed_ == consumed_before) Skip(1);  // every row moves on through the data
    ++rows_decoded_;
    return true;  // ref_ (the last good row) is repeated
  }
  previous_damaged_ = false;
  ++rows_decoded_;
  // The decoded row becomes the reference row, with sentinels at the row end.
  cur_.push_back(columns_);
  cur_.push_back(columns_);
  cur_.push_back(columns_);
  // Both vectors keep their storage for reuse; the old row left in cur_ is cleared by DecodeRow.
  ref_.swap(cur_);
  return true;
}

void CCITTDataBlockStream::PackRow() {
  // A pixel is black when an odd number of changing elements lie at or before it: walking the
  // elements, the pixels from x up to the next element past x share the colour of that element's
  // parity. The sentinels (Columns) end the walk; bits past Columns in the last byte stay clear.
  row_.resize(row_bytes_);
  const uint8_t white = p_.black_is_1 ? 0x00 : 0xFF;
  std::memset(row_.data(), white, row_bytes_);
  uint8_t* row = row_.data();
  size_t s = 0;
  uint32_t x = 0;
  while (x < columns_) {
    while (ref_[s] <= x) ++s;
    // The step over elements stops at a sentinel at the latest, since x is below columns_. It also
    // passes both halves of a zero-length run, which keeps the parity right.
    const uint32_t end = ref_[s] < columns_ ? ref_[s] : columns_;
    if (s & 1) {
      // Pixels [x, end) flip from white to black.
      uint32_t a = x;
      if (a & 7) {
        const uint32_t stop = (a | 7) + 1 < end ? (a | 7) + 1 : end;
        // Handles a first byte that is entered midway. For pixels 3 to 5, a is 3 and stop is 6,
        // giving 0x1F & ~0x03 = 0x1C. XOR suits both polarities because the row starts all white
        // and no pixel is flipped twice.
        row[a >> 3] ^= static_cast<uint8_t>((0xFFu >> (a & 7)) & ~(0xFFu >> (((stop - 1) & 7) + 1)));
        a = stop;
      }
      if (a < end) {
        const uint32_t whole = (end - a) >> 3;
        std::memset(row + (a >> 3), static_cast<uint8_t>(~white), whole);
        a += whole << 3;
        // One to seven pixels remain, taken from the top of the byte: three give the mask 0xE0.
        if (a < end) row[a >> 3] ^= static_cast<uint8_t>(0xFF00u >> (end - a));
      }
    }
    x = end;
  }
  // Needed when white is 0xFF, which also set the unused bits; with 1729 columns only the top bit
  // of the last byte is kept.
  if (columns_ & 7) row[row_bytes_ - 1] &= static_cast<uint8_t>(0xFF00u >> (columns_ & 7));
}

// Rows may be split over calls, with out_byte_ marking the place. With 216-byte rows and a
// capacity of 100, the third call copies the last 16 bytes and then 84 of the next row. A result
// below capacity occurs only when the rows have run out.
size_t CCITTDataBlockStream::Decode(uint8_t* dst, size_t capacity) {
  size_t out = 0;
  while (out < capacity) {
    if (!row_ready_) {
      if (!NextRow()) {
        exhausted_ = true;
        break;
      }
      row_ready_ = true;
      out_byte_ = 0;
      PackRow();
    }
    const size_t n = std::min<size_t>(capacity - out, row_bytes_ - out_byte_);
    std::memcpy(dst + out, row_.data() + out_byte_, n);
    out += n;
    out_byte_ += static_cast<uint32_t>(n);
    if (out_byte_ == row_bytes_) row_ready_ = false;
  }
  return out;
}

}  // namespace velloria::data_io
