// The charset, FDSelect and real-operand readers of CFF.
#include <algorithm>
#include <cmath>

#include "velloria/fonts/CFF.h"
#include "velloria/fonts/CFFTables.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts::parsers {

namespace {
[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }
}  // namespace

// Fills charset_ with runs of glyphs whose ids are consecutive, ordered by first_id and closed by
// an entry with first_id -1 and count 0. When charset_identity_ is still true at the end, charset_
// stays empty and a glyph's index is its CID. charstrings_.count and charset_offset_ must be set
// before the call.
void CFF::ReadCharset(const CFFReader& r) {
  const uint32_t glyphs = charstrings_.count;
  charset_.clear();
  charset_identity_ = true;
  // Offsets 0, 1 and 2 are not positions in the data but select predefined charsets. In this one
  // the SID equals the glyph index from 0 to 228, so one range is enough: a font of 300 glyphs
  // gets 229 named glyphs and an end entry at glyph 229.
  if (charset_offset_ == 0) {
    charset_identity_ = false;
    charset_.push_back(CharsetRange{0, 0, std::min<uint32_t>(glyphs, 229)});
    charset_.push_back(CharsetRange{std::min<uint32_t>(glyphs, 229), -1, 0});
    identifier_bound_ = std::min<uint32_t>(glyphs, 229);
    return;
  }
  if (charset_offset_ == 1 || charset_offset_ == 2) {
    // The expert charsets: runs of consecutive SIDs become ranges, then sorted by SID.
    charset_identity_ = false;
    const uint16_t* sids = charset_offset_ == 1 ? kCFFExpertCharset : kCFFExpertSubsetCharset;
    const uint32_t n = std::min<uint32_t>(
        glyphs, static_cast<uint32_t>(charset_offset_ == 1 ? kCFFExpertCharsetCount : kCFFExpertSubsetCharsetCount));
    uint32_t bound = 0;
    for (uint32_t g = 0; g < n; ++g) {
      // A SID that continues the last run lengthens it. SIDs 0, 1, 229, 230 for glyphs 0 to 3 give
      // the two ranges {0, 0, 2} and {2, 229, 2}.
      if (!charset_.empty() && charset_.back().first_id + static_cast<int32_t>(charset_.back().count) == sids[g])
        ++charset_.back().count;
      else
        charset_.push_back(CharsetRange{g, sids[g], 1});
      bound = std::max<uint32_t>(bound, sids[g] + 1u);
    }
    identifier_bound_ = bound;
    std::sort(charset_.begin(), charset_.end(),
              [](const CharsetRange& a, const CharsetRange& b) { return a.first_id < b.first_id; });
    // Added only after the sort, because its id of -1 would otherwise move to the front.
    charset_.push_back(CharsetRange{n, -1, 0});
    return;
  }
  const uint32_t at = static_cast<uint32_t>(charset_offset_);
  const uint32_t format = r.U8(at);
  if (format > 2) Corrupt("bad charset format");
  if (format == 0) {
    charset_identity_ = false;
    charset_.reserve(glyphs + 1);
    // Glyph 0 is not stored in the data: it has id 0 by definition, so the array of ids starts
    // with glyph 1 at offset at + 1.
    charset_.push_back(CharsetRange{0, 0, 1});
    int32_t last = 0;
    for (uint32_t g = 1; g < glyphs; ++g) {
      last = static_cast<int32_t>(r.U16(at + 1 + (g - 1) * 2));
      charset_.push_back(CharsetRange{g, last, 1});
    }
    identifier_bound_ = static_cast<uint32_t>(last) + 1;
  } else {
    const uint32_t left_size = format == 1 ? 1 : 2;
    // Walk the ranges once: count them, and see whether a CID font maps every glyph to itself.
    if (!cid_keyed()) charset_identity_ = false;
    // Each range gives its first id and how many more follow it, so it covers left + 1 glyphs. The
    // number of ranges is not stored; the walk ends once all glyphs are covered.
    uint32_t pos = at + 1, g = 1, ranges = 0, bound = 1;
    while (g < glyphs) {
      const uint32_t first = r.U16(pos);
      const uint32_t left = left_size == 1 ? r.U8(pos + 2) : r.U16(pos + 2);
      // A single range whose first id differs from its first glyph is enough to need the table.
      if (first != g) charset_identity_ = false;
      bound = first + left + 1;
      g += left + 1;
      pos += 2 + left_size;
      ++ranges;
    }
    identifier_bound_ = bound;
    if (charset_identity_) return;
    // Two more than the ranges: one entry for glyph 0 and one for the end.
    charset_.reserve(ranges + 2);
    charset_.push_back(CharsetRange{0, 0, 1});
    pos = at + 1;
    g = 1;
    for (uint32_t i = 0; i < ranges; ++i) {
      const uint32_t first = r.U16(pos);
      const uint32_t left = left_size == 1 ? r.U8(pos + 2) : r.U16(pos + 2);
      // In format 1, a first id of 1 with 4 left covers glyphs 1 to 5, and a following first id of
      // 10 with 0 left gives glyph 6 the id 10.
      charset_.push_back(CharsetRange{g, static_cast<int32_t>(first), left + 1});
      g += left + 1;
      pos += 2 + left_size;
    }
  }
  if (!std::is_sorted(charset_.begin(), charset_.end(),
                      [](const CharsetRange& a, const CharsetRange& b) { return a.first_id < b.first_id; }))
    std::sort(charset_.begin(), charset_.end(),
              [](const CharsetRange& a, const CharsetRange& b) { return a.first_id < b.first_id; });
  charset_.push_back(CharsetRange{glyphs, -1, 0});
}

// Turns both formats into records of a first glyph and its Font DICT, each valid up to the next
// record's first glyph, with a last record that only marks the end. The Font DICTs must have been
// read before, since every index is checked against fds_.
void CFF::ReadFDSelect(const CFFReader& r) {
  if (fd_select_offset_ < 0) Corrupt("CID font without FDSelect");
  const uint32_t at = static_cast<uint32_t>(fd_select_offset_);
  const uint32_t glyphs = charstrings_.count;
  const uint32_t format = r.U8(at);
  fd_select_.clear();
  if (format == 0) {
    r.Need(at + 1, glyphs);
    fd_select_.reserve(glyphs + 1);
    for (uint32_t g = 0; g < glyphs; ++g) {
      const uint32_t fd = r.U8(at + 1 + g);
      if (fd >= fds_.size()) Corrupt("FDSelect names a missing Font DICT");
      fd_select_.push_back(FDSelectRecord{g, fd});
    }
    fd_select_.push_back(FDSelectRecord{glyphs, 0});
  } else if (format == 3) {
    const uint32_t n = r.U16(at + 1);
    r.Need(at + 3, n * 3 + 2);
    fd_select_.reserve(n + 1);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t pos = at + 3 + i * 3;
      // The next range's first glyph ends this one. For the last range the same read lands on the
      // end glyph that follows the table, which is why Need asks for two bytes more than n
      // records.
      const uint32_t first = r.U16(pos), fd = r.U8(pos + 2), next = r.U16(pos + 3);
      if (fd >= fds_.size()) Corrupt("FDSelect names a missing Font DICT");
      if (first == next) continue;  // an empty range
      if (first > next) Corrupt("FDSelect ranges out of order");
      fd_select_.push_back(FDSelectRecord{first, fd});
    }
    fd_select_.push_back(FDSelectRecord{r.U16(at + 3 + n * 3), 0x7FFFFFFF});
  } else {
    Corrupt("bad FDSelect format");
  }
}

// Decodes a packed decimal number, two nibbles to a byte with the high one first, pushes it on the
// stack and returns the position after its last byte. The bytes E2 A2 5F read as minus, 2, point,
// 2, 5, end: integer 2 and fraction 25 with two digits, so -2.25.
uint32_t CFF::ReadRealOperand(std::vector<DictOperand>& stack, const uint8_t* data, uint32_t pos, uint32_t end) {
  int32_t integer = 0, fraction = 0, fraction_digits = 0, exponent = 0;
  bool negative = false, point = false, has_exponent = false, negative_exponent = false, rounded = false;
  int32_t part = 0;  // 0 integer, 1 fraction, 2 exponent
  bool first = true;
  auto accumulate = [](int32_t& v, int32_t digit) {
    if (v > 214748364) Corrupt("real operand too large");
    v = v * 10 + digit;
  };
  for (;;) {
    if (pos >= end) Corrupt("real operand cut short");
    const uint8_t byte = data[pos++];
    for (int shift = 4; shift >= 0; shift -= 4) {
      const int32_t nibble = (byte >> shift) & 0xF;
      if (nibble <= 9) {
        if (part == 0) {
          accumulate(integer, nibble);
        } else if (part == 1) {
          // Nine fraction digits are kept, the tenth rounds them and later ones are skipped. The
          // fraction .1234567896 becomes 123456790 over 10 to the 9th.
          if (fraction_digits < 9) {
            accumulate(fraction, nibble);
            ++fraction_digits;
          } else if (!rounded) {
            if (nibble > 4) ++fraction;
            rounded = true;
          }
        } else {
          accumulate(exponent, nibble);
        }
      } else if (nibble == 0xA) {
        if (point || part != 0) Corrupt("misplaced decimal point");
        point = true;
        part = 1;
      } else if (nibble == 0xB || nibble == 0xC) {
        if (has_exponent) Corrupt("second exponent");
        has_exponent = true;
        negative_exponent = nibble == 0xC;
        part = 2;
      } else if (nibble == 0xD) {
        Corrupt("reserved nibble in real operand");
      } else if (nibble == 0xE) {
        if (!first) Corrupt("misplaced minus sign");
        negative = true;
      } else {
        // Nibble 0xF ends the number. When it is the high nibble, the low one is never looked at,
        // and pos is already past the byte.
        if (stack.size() >= 48) Corrupt("DICT operand stack full");
        DictOperand op;
        // Without a point or exponent the operand stays an integer, so that it keeps its exact
        // value for operators that take offsets or counts.
        if (!point && !has_exponent) {
          op.integer = negative ? -integer : integer;
          op.value = static_cast<float>(op.integer);
        } else {
          // The exponent is applied in one step; a result beyond single precision is corrupt.
          double v = integer + fraction * std::pow(10.0, -fraction_digits);
          v *= std::pow(10.0, negative_exponent ? -exponent : exponent);
          if (negative) v = -v;
          // This also catches NaN, which a zero mantissa times an infinite power of ten would
          // give.
          if (!std::isfinite(static_cast<float>(v))) Corrupt("real operand out of range");
          op.value = static_cast<float>(v);
          op.integer = 0;
          op.real = true;
        }
        stack.push_back(op);
        return pos;
      }
      first = false;
    }
  }
}

}  // namespace velloria::fonts::parsers
