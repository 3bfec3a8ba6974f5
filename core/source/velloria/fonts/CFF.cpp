/*
 * Reads a CFF font program, bare or inside an sfnt wrapper, into INDEX and Font DICT records, then
 * answers glyph, name, encoding and subroutine queries from them. Construction loads the bytes
 * into data_ and runs Parse, which walks the header and INDEXes in file order, interprets the
 * DICTs, and then follows the offsets they gave to the private data, charstrings and charset.
 * Positions kept in the INDEX records are absolute in data_, not relative to the CFF table. Damage
 * found while parsing throws through Corrupt, so a parsed font has checked INDEX bounds and at
 * least one glyph.
 */
#include "velloria/fonts/CFF.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "velloria/fonts/CFFBitmapCache.h"
#include "velloria/fonts/CFFTables.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts::parsers {

namespace {
[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }

// Bounds the FontDictRecord array that Parse allocates from a count read out of the font.
constexpr uint32_t kMaxFontDicts = 256;
constexpr size_t kMaxDictOperands = 48;

// Folds a two-byte operator into one switch value: the escape byte 12 followed by 7 becomes
// 0x0C07, while a plain operator such as 17 stays 17.
uint32_t Op(int32_t escape, int32_t op) { return escape ? 0x0C00u | static_cast<uint32_t>(op) : static_cast<uint32_t>(op); }
}  // namespace

uint32_t CFFReader::U8(uint32_t at) const {
  if (at >= data_.size()) Corrupt("read past the end of the font");
  return data_[at];
}
uint32_t CFFReader::U16(uint32_t at) const { return U8(at) << 8 | U8(at + 1 < at ? at : at + 1); }
uint32_t CFFReader::Offset(uint32_t at, uint32_t size) const {
  // One check covers the whole field, so the loop can index data_ directly. Bytes 01 02 with size
  // 2 give 0x0102, which is 258.
  Need(at, size);
  uint32_t v = 0;
  for (uint32_t i = 0; i < size; ++i) v = v << 8 | data_[at + i];
  return v;
}
void CFFReader::Need(uint32_t at, uint32_t length) const {
  // The length is compared with the bytes left because at + length could wrap in 32 bits. The
  // first test keeps that subtraction from going below zero. A zero length exactly at the end
  // passes.
  if (at > data_.size() || length > data_.size() - at) Corrupt("read past the end of the font");
}

CFF::CFF(data_io::DataStoreRef store) : Font(std::move(store)) {
  data_ = ReadWholeStore(*store_);
  // Keeps every position within int32_t, which the private_start, private_end and
  // local_subrs_offset fields rely on when 64-bit offsets are narrowed into them.
  if (data_.size() > 0x7FFFFFFFu) Corrupt("font too large");
  Parse();
}

// One default record is added because GetFontMatrix reads fds_[0] without a check.
CFF::CFF(data_io::DataStoreRef store, NoParse) : Font(std::move(store)) { fds_.emplace_back(); }

CFFIndex CFF::ReadIndex(const CFFReader& r, uint32_t at) const {
  CFFIndex index;
  index.count = r.U16(at);
  // An empty INDEX is just its two count bytes, with no offset size or offsets, so the next
  // structure starts at once.
  if (index.count == 0) {
    index.end = at + 2;
    return index;
  }
  index.off_size = r.U8(at + 2);
  if (index.off_size < 1 || index.off_size > 4) Corrupt("bad INDEX offset size");
  index.offsets = at + 3;
  // An INDEX holds count + 1 offsets, the last one marking the end of the data. The sum is done in
  // 64 bits so that it cannot wrap before it is compared with the size.
  const uint64_t array_end = uint64_t{index.offsets} + (uint64_t{index.count} + 1) * index.off_size;
  if (array_end > r.size()) Corrupt("INDEX offsets past the end");
  // Offsets count from 1, so the base is the byte before the data. With at = 4, two entries and
  // one-byte offsets, the offset array is at 7, array_end is 10 and the base is 9; offset 1 then
  // lands on byte 10.
  index.data_base = static_cast<uint32_t>(array_end) - 1;
  // Offsets start at 1, never decrease and stay inside the data.
  uint32_t previous = 1;
  for (uint32_t i = 0; i <= index.count; ++i) {
    const uint32_t o = r.Offset(index.offsets + i * index.off_size, index.off_size);
    if ((i == 0 && o != 1) || o < previous) Corrupt("INDEX offsets not monotonic");
    if (uint64_t{index.data_base} + o > r.size()) Corrupt("INDEX data past the end");
    previous = o;
  }
  // After the loop, previous holds the last offset, which points just past the data.
  index.end = index.data_base + previous;
  return index;
}

CharstringRange CFF::GetIndexEntry(const CFFIndex& index, uint32_t i) const {
  // Also rejects any entry of a default or empty INDEX, whose count is 0 and whose other fields do
  // not describe real data.
  if (i >= index.count) Corrupt("INDEX entry out of range");
  CFFReader r(data_);
  const uint32_t a = r.Offset(index.offsets + i * index.off_size, index.off_size);
  const uint32_t b = r.Offset(index.offsets + (i + 1) * index.off_size, index.off_size);
  return CharstringRange{index.data_base + a, b - a};  // checked monotonic and inside when read
}

// The order matters: the four leading INDEXes carry no pointers to one another, so each is found
// from the end of the one before, and the offsets used later exist only once the Top DICT has been
// interpreted.
void CFF::Parse() {
  CFFReader r(data_);
  r.Need(0, 4);
  const uint8_t* p = data_.data();
  if (std::memcmp(p, "\0\1\0\0", 4) == 0 || std::memcmp(p, "OTTO", 4) == 0 || std::memcmp(p, "true", 4) == 0 ||
      std::memcmp(p, "typ1", 4) == 0) {
    const uint32_t tables = r.U16(4);
    bool found = false;
    for (uint32_t i = 0; i < tables && !found; ++i) {
      // The sfnt directory starts after a 12-byte header and has 16 bytes per table, with the
      // table's offset 8 bytes into its record. For a bare font this block is skipped and base_
      // stays 0.
      const uint32_t at = 12 + i * 16;
      r.Need(at, 16);
      if (std::memcmp(p + at, "CFF ", 4) == 0) {
        base_ = r.Offset(at + 8, 4);
        found = true;
      }
    }
    if (!found) Corrupt("no CFF table");
    if (base_ >= data_.size()) Corrupt("CFF table past the end");
  }
  if (r.U8(base_) != 1) Corrupt("CFF major version not 1");
  header_size_ = r.U8(base_ + 2);
  name_index_ = ReadIndex(r, base_ + header_size_);
  if (name_index_.count != 1) Corrupt("CFF must hold exactly one font");
  top_index_ = ReadIndex(r, name_index_.end);
  string_index_ = ReadIndex(r, top_index_.end);
  global_subrs_ = ReadIndex(r, string_index_.end);

  // The Top DICT needs a record to write to before it is known whether the font is CID-keyed. A
  // name-keyed font keeps this record as its only Font DICT.
  fds_.assign(1, FontDictRecord{});
  const CharstringRange top = GetIndexEntry(top_index_, 0);
  ParseDict(r, top.position, top.position + top.length, true, fds_[0]);

  auto read_private = [&](FontDictRecord& fd) {
    ParseDict(r, static_cast<uint32_t>(fd.private_start), static_cast<uint32_t>(fd.private_end), false, fd);
    // The Subrs offset is known only after the Private DICT has been read. Without one,
    // local_subrs keeps a count of 0, and asking for any local subroutine throws.
    if (fd.local_subrs_offset >= 0) fd.local_subrs = ReadIndex(r, static_cast<uint32_t>(fd.local_subrs_offset));
  };
  if (cid_keyed()) {
    if (fd_array_offset_ < 0) Corrupt("CID font without FDArray");
    fd_array_ = ReadIndex(r, static_cast<uint32_t>(fd_array_offset_));
    if (fd_array_.count > kMaxFontDicts || fd_array_.count == 0) Corrupt("bad FDArray count");
    // Drops the record filled by the Top DICT. What must survive for CID-keyed fonts, such as
    // top_matrix_ and the table offsets, was stored in members of the class instead.
    fds_.assign(fd_array_.count, FontDictRecord{});
    for (uint32_t i = 0; i < fd_array_.count; ++i) {
      const CharstringRange e = GetIndexEntry(fd_array_, i);
      ParseDict(r, e.position, e.position + e.length, false, fds_[i]);
      if (fds_[i].private_start < 0) Corrupt("Font DICT without Private");
      read_private(fds_[i]);
    }
  } else {
    if (fds_[0].private_start < 0) Corrupt("font without Private");
    read_private(fds_[0]);
  }
  if (charstrings_offset_ < 0) Corrupt("font without CharStrings");
  charstrings_ = ReadIndex(r, static_cast<uint32_t>(charstrings_offset_));
  if (charstrings_.count == 0) Corrupt("font without glyphs");
  ReadCharset(r);
  if (cid_keyed()) ReadFDSelect(r);
  // Comes after the DICTs because it needs font_bbox_ and the final matrix of fds_[0].
  ComputeBBoxInEms();
}

// Interprets one DICT in [start, end). Operands pile up on the stack until an operator byte
// consumes them, and the stack is then emptied. The same switch serves Top, Font and Private
// DICTs: per-dictionary values go to fd, font-wide ones to members. Operands are taken from the
// bottom of the stack, so surplus ones are ignored, as are operands left over at the end.
void CFF::ParseDict(const CFFReader& r, uint32_t start, uint32_t end, bool top_level, FontDictRecord& fd) {
  if (end < start || end > r.size()) Corrupt("DICT past the end");
  std::vector<DictOperand> stack;
  stack.reserve(kMaxDictOperands);
  const uint8_t* d = data_.data();
  auto push_int = [&](int32_t v) {
    if (stack.size() >= kMaxDictOperands) Corrupt("DICT operand stack full");
    stack.push_back(DictOperand{static_cast<float>(v), v, false});
  };
  auto need = [&](size_t n) {
    if (stack.size() < n) Corrupt("missing DICT operand");
  };
  // Callers run need first, since the index is not checked here. An operand marked real is
  // rejected even if its value is whole.
  auto integer = [&](size_t i) {
    if (stack[i].real) Corrupt("DICT operand not an integer");
    return stack[i].integer;
  };
  auto number = [&](size_t i) { return stack[i].value; };
  // Turns a DICT offset into an absolute position by adding its origin: base_ for tables, the
  // DICT's own start for Subrs. The 64-bit result cannot wrap.
  auto offset = [&](size_t i, int64_t add) -> int64_t {
    const int32_t v = integer(i);
    if (v < 0) Corrupt("negative DICT offset");
    return int64_t{v} + add;
  };
  // Delta arrays store each value as the difference from the one before. Operands -15 15 500 10
  // become -15 0 500 510. Values beyond max are dropped, which keeps writes inside the fixed
  // arrays, and an empty stack sets the count to 0.
  auto delta = [&](float* out, int32_t& count, int32_t max) {
    float acc = 0;
    count = 0;
    for (size_t i = 0; i < stack.size() && count < max; ++i) {
      acc += number(i);
      out[count++] = acc;
    }
  };
  uint32_t pos = start;
  while (pos < end) {
    const uint32_t b = d[pos];
    if (b >= 32 && b <= 246) {
      // One-byte integers from -107 to 107; byte 139 is 0.
      push_int(static_cast<int32_t>(b) - 139);
      ++pos;
    } else if (b >= 247 && b <= 250) {
      if (pos + 1 >= end) Corrupt("DICT number cut short");
      // Two-byte integers from 108 (247, 0) to 1131 (250, 255).
      push_int((static_cast<int32_t>(b) - 247) * 256 + d[pos + 1] + 108);
      pos += 2;
    } else if (b >= 251 && b <= 254) {
      if (pos + 1 >= end) Corrupt("DICT number cut short");
      // The negative mirror of the range above, from -108 (251, 0) to -1131 (254, 255).
      push_int(-(static_cast<int32_t>(b) - 251) * 256 - d[pos + 1] - 108);
      pos += 2;
    } else if (b == 28) {
      if (pos + 2 >= end) Corrupt("DICT number cut short");
      // The cast to int16_t restores the sign: bytes FF FE give -2.
      push_int(static_cast<int16_t>(d[pos + 1] << 8 | d[pos + 2]));
      pos += 3;
    } else if (b == 29) {
      if (pos + 4 >= end) Corrupt("DICT number cut short");
      push_int(static_cast<int32_t>(uint32_t{d[pos + 1]} << 24 | uint32_t{d[pos + 2]} << 16 |
                                    uint32_t{d[pos + 3]} << 8 | d[pos + 4]));
      pos += 5;
    } else if (b == 30) {
      // The nibble-coded real has no fixed length, so the reader returns the position at which to
      // go on.
      pos = ReadRealOperand(stack, d, pos + 1, end);
    } else if ((b >= 22 && b <= 27) || b == 31 || b == 255) {
      Corrupt("bad DICT operand byte");
    } else {
      int32_t escape = 0, code = static_cast<int32_t>(b);
      ++pos;
      if (b == 12) {
        if (pos >= end) Corrupt("DICT escape at the end");
        escape = 1;
        code = d[pos++];
      }
      switch (Op(escape, code)) {
        case 0: case 1: case 2: case 3: case 4: case 0x0C00: case 0x0C15: case 0x0C16:
          need(1);
          integer(0);
          break;
        case 0x0C01: need(1); integer(0); break;
        case 0x0C02: case 0x0C03: case 0x0C04: case 0x0C08: case 0x0C1F: need(1); break;
        case 0x0C05: need(1); fd.paint_type = integer(0); break;
        case 0x0C06: need(1); if (integer(0) != 2) Corrupt("CharstringType not 2"); break;
        case 0x0C07: {
          need(6);
          float m[6];
          for (size_t i = 0; i < 6; ++i) m[i] = number(i);
          // The cid_keyed flag is set by operator 0x0C1E, so this branch is taken when that
          // operator came earlier in the Top DICT. The matrix is then kept aside for the Font
          // DICTs.
          if (top_level && cid_keyed()) {
            std::copy(m, m + 6, top_matrix_);
            has_top_matrix_ = true;
          } else {
            // Combines this matrix with the top one. In a name-keyed font top_matrix_ is still the
            // identity, so the result equals m. In a CID-keyed font a top scale of 0.001 and a
            // Font DICT scale of 1 give 0.001.
            const float* t = top_matrix_;
            fd.matrix[0] = m[0] * t[0] + m[2] * t[1];
            fd.matrix[1] = m[1] * t[0] + m[3] * t[1];
            fd.matrix[2] = m[0] * t[2] + m[2] * t[3];
            fd.matrix[3] = m[1] * t[2] + m[3] * t[3];
            fd.matrix[4] = m[4] + m[0] * t[4] + m[2] * t[5];
            fd.matrix[5] = m[5] + m[1] * t[4] + m[3] * t[5];
          }
          break;
        }
        case 5: need(4); for (size_t i = 0; i < 4; ++i) font_bbox_[i] = number(i); break;
        case 13: need(1); integer(0); break;
        case 14: case 0x0C17: case 0x0C28: case 0x0C29: break;
        // Values 0 to 2 name predefined charsets and must stay as they are; larger ones are table
        // offsets. With base_ at 100, operand 500 is stored as 600 but operand 1 stays 1. The
        // encoding below works alike, with 0 and 1 predefined.
        case 15: need(1); charset_offset_ = integer(0) > 2 ? offset(0, base_) : integer(0); break;
        case 16: need(1); encoding_offset_ = integer(0) > 1 ? offset(0, base_) : integer(0); break;
        case 17: need(1); charstrings_offset_ = offset(0, base_); break;
        case 18: {
          need(2);
          const int64_t size = integer(0), off = offset(1, base_);
          // The operands are the size and then the offset. Checking the 64-bit sum against the
          // font size is what makes the two narrowing casts below lossless.
          if (size < 0 || off + size > static_cast<int64_t>(r.size())) Corrupt("Private DICT past the end");
          fd.private_start = static_cast<int32_t>(off);
          fd.private_end = static_cast<int32_t>(off + size);
          break;
        }
        case 0x0C14: Corrupt("SyntheticBase not supported");
        case 0x0C1E:
          need(3);
          integer(0); integer(1); integer(2);
          // This bit is what cid_keyed() tests. It takes effect at once, for the rest of this DICT
          // as well as for Parse.
          flags_ |= 0x80000000u;
          break;
        case 0x0C20: case 0x0C22: case 0x0C23: need(1); integer(0); break;
        case 0x0C21: need(1); if (integer(0) != 0) Corrupt("CIDFontType not 0"); break;
        case 0x0C24: need(1); fd_array_offset_ = offset(0, base_); break;
        case 0x0C25: need(1); fd_select_offset_ = offset(0, base_); break;
        case 0x0C26: need(1); fd.font_name = integer(0); break;
        case 6: delta(fd.blue_values, fd.blue_count, 14); break;
        case 7: delta(fd.other_blues, fd.other_blue_count, 10); break;
        case 8: delta(fd.family_blues, fd.family_blue_count, 14); break;
        case 9: delta(fd.family_other_blues, fd.family_other_blue_count, 10); break;
        case 0x0C0C: delta(fd.stem_snap_h, fd.stem_snap_h_count, 12); break;
        case 0x0C0D: delta(fd.stem_snap_v, fd.stem_snap_v_count, 12); break;
        case 10: need(1); fd.std_hw = number(0); break;
        case 11: need(1); fd.std_vw = number(0); break;
        case 0x0C09: need(1); fd.blue_scale = number(0); break;
        case 0x0C0A: need(1); fd.blue_shift = number(0); break;
        case 0x0C0B: need(1); fd.blue_fuzz = number(0); break;
        case 0x0C0E: need(1); fd.force_bold = integer(0); break;
        case 0x0C0F: need(1); break;
        case 0x0C10: need(1); if (integer(0) != -1) Corrupt("lenIV not -1"); break;
        case 0x0C11: need(1); fd.language_group = integer(0); break;
        case 0x0C12: need(1); fd.expansion_factor = number(0); break;
        case 0x0C13: need(1); fd.initial_random_seed = number(0); break;
        case 19: {
          need(1);
          // Subrs offsets count from the first byte of the Private DICT, not from the start of the
          // CFF table.
          const int64_t off = offset(0, start);
          if (off >= static_cast<int64_t>(r.size())) Corrupt("Subrs past the end");
          fd.local_subrs_offset = static_cast<int32_t>(off);
          break;
        }
        case 20: need(1); fd.default_width_x = number(0); break;
        case 21: need(1); fd.nominal_width_x = number(0); break;
        default: Corrupt("unknown DICT operator");
      }
      stack.clear();
    }
  }
}

// For CID-keyed fonts this is a bound on identifiers, not the number of charstrings, so glyph
// indexes must be checked against charstrings_.count, as SelectGlyph does.
uint32_t CFF::GetGlyphCount() const { return cid_keyed() ? identifier_bound_ : charstrings_.count; }

std::string CFF::GetString(int32_t sid) const {
  if (sid < 0) Corrupt("bad string identifier");
  if (sid < kCFFStandardStringCount) return kCFFStandardStrings[sid];
  // String identifiers continue after the standard strings, so the first custom one is entry 0 of
  // the String INDEX.
  const CharstringRange e = GetIndexEntry(string_index_, static_cast<uint32_t>(sid - kCFFStandardStringCount));
  return std::string(reinterpret_cast<const char*>(data_.data() + e.position), e.length);
}

std::vector<std::string> CFF::GetGlyphNames() const {
  if (cid_keyed()) return {};
  const uint32_t n = GetGlyphCount();
  std::vector<std::string> names(n);
  // Index 0 exists in a parsed font because Parse rejects one without glyphs. Glyphs that no
  // charset range covers keep an empty name.
  names[0] = ".notdef";
  for (const CharsetRange& c : charset_) {
    for (uint32_t k = 0; k < c.count && c.first_glyph + k < n; ++k)
      names[c.first_glyph + k] = GetString(c.first_id + static_cast<int32_t>(k));
  }
  return names;
}

// Fills the 256-entry table for a custom encoding. The low seven bits of the format byte choose
// the layout and the high bit announces supplements after it. Codes that are not mentioned keep
// the name the caller put there, and an unknown layout changes nothing.
void CFF::ReadEncoding(const CFFReader& r, std::vector<std::string>& names) const {
  const uint32_t at = static_cast<uint32_t>(encoding_offset_);
  const uint32_t format = r.U8(at);
  const uint32_t glyphs = GetGlyphCount();
  std::vector<std::string> glyph_names;
  auto glyph_name = [&](uint32_t g) -> const std::string& {
    // The names are built on first use and then reused, so an encoding that maps no glyph does not
    // pay for them.
    if (glyph_names.empty()) glyph_names = GetGlyphNames();
    return glyph_names[g];
  };
  uint32_t pos = at + 1;
  if ((format & 0x7F) == 0) {
    const uint32_t n = r.U8(pos++);
    // Format 0 lists one code per glyph, starting with glyph 1 because .notdef is not encoded.
    for (uint32_t g = 1; g <= n && g < glyphs; ++g) names[r.U8(pos + g - 1)] = glyph_name(g);
    // Advances by the stated count even if the loop stopped at the last glyph, so that the
    // supplements are read from the right place.
    pos += n;
  } else if ((format & 0x7F) == 1) {
    const uint32_t n = r.U8(pos++);
    uint32_t g = 1;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t first = r.U8(pos), left = r.U8(pos + 1);
      pos += 2;
      if (first + left > 255) Corrupt("encoding range past code 255");
      // Glyphs are numbered on across ranges. With g at 1, first 65 and left 2, codes 65, 66 and
      // 67 get glyphs 1, 2 and 3.
      for (uint32_t c = first; c <= first + left && g < glyphs; ++c, ++g) names[c] = glyph_name(g);
    }
  } else {
    return;
  }
  if (format & 0x80) {
    // Supplements are three bytes each, a code and a string identifier. They run last and so
    // replace a name given to the same code above.
    const uint32_t n = r.U8(pos++);
    for (uint32_t i = 0; i < n; ++i, pos += 3)
      names[r.U8(pos)] = GetString(static_cast<int32_t>(r.U16(pos + 1)));
  }
}

std::vector<std::string> CFF::GetBuiltinEncoding() const {
  if (cid_keyed()) return {};
  std::vector<std::string> names(256, ".notdef");
  if (encoding_offset_ == 0) {
    for (int32_t code = 0; code < 256; ++code)
      if (StandardEncodingSID(code)) names[code] = StandardEncodingName(code);
  } else if (encoding_offset_ == 1) {
    for (int32_t code = 0; code < 256; ++code)
      if (kCFFExpertEncoding[code]) names[code] = kCFFStandardStrings[kCFFExpertEncoding[code]];
  } else {
    ReadEncoding(CFFReader(data_), names);
  }
  return names;
}

uint32_t CFF::GlyphIndexForStandardCode(int32_t code) const {
  // A code outside the table becomes SID 0, which is .notdef. An SID that no charset range holds
  // also ends up as glyph 0.
  const int32_t sid = (code >= 32 && code <= 251) ? StandardEncodingSID(code) : 0;
  for (const CharsetRange& c : charset_)
    if (sid >= c.first_id && static_cast<int64_t>(sid) < int64_t{c.first_id} + c.count)
      return c.first_glyph + static_cast<uint32_t>(sid - c.first_id);
  return 0;
}

// Name-keyed fonts take the selector as a glyph index with Font DICT 0. CID-keyed fonts map it
// through the charset first. Anything unknown or too large becomes glyph 0 rather than an error.
std::pair<uint32_t, uint32_t> CFF::SelectGlyph(uint32_t selector) const {
  if (!cid_keyed()) return {selector < GetGlyphCount() ? selector : 0, 0};
  uint32_t glyph = 0;
  if (charset_identity_) {
    glyph = selector;
  } else {
    for (const CharsetRange& c : charset_) {
      if (c.count && static_cast<int64_t>(selector) >= c.first_id &&
          static_cast<int64_t>(selector) < int64_t{c.first_id} + c.count) {
        glyph = c.first_glyph + (selector - static_cast<uint32_t>(c.first_id));
        break;
      }
    }
  }
  // Must precede the Font DICT search, so that a fallback to glyph 0 also uses the Font DICT of
  // glyph 0.
  if (glyph >= charstrings_.count) glyph = 0;
  uint32_t fd = 0;
  // Relies on records in ascending glyph order: the last one starting at or before the glyph wins.
  // With starts 0, 100 and 250, glyph 120 takes the second record.
  for (const FDSelectRecord& s : fd_select_) {
    if (s.first_glyph > glyph) break;
    fd = s.fd;
  }
  // A Font DICT index past the FDArray (unchecked format 0 data, or the sentinel) falls back to the first.
  if (fd >= fds_.size()) fd = 0;
  return {glyph, fd};
}

// No bounds are checked here: the range must come from the matching Range method, which did so.
// The pointer refers into data_ and is valid no longer than the font.
const uint8_t* CFF::GetCharstringData(CharstringRange range) const { return data_.data() + range.position; }
const uint8_t* CFF::GetGlobalSubrData(CharstringRange range) const { return data_.data() + range.position; }
const uint8_t* CFF::GetLocalSubrData(CharstringRange range) const { return data_.data() + range.position; }
CharstringRange CFF::GetCharstringRange(uint32_t glyph) const { return GetIndexEntry(charstrings_, glyph); }
CharstringRange CFF::GetGlobalSubrRange(uint32_t n) const { return GetIndexEntry(global_subrs_, n); }
CharstringRange CFF::GetLocalSubrRange(uint32_t fd, uint32_t n) const {
  if (fd >= fds_.size()) Corrupt("Font DICT out of range");
  return GetIndexEntry(fds_[fd].local_subrs, n);
}

void CFF::ComputeBBoxInEms() {
  const float* m = GetFontMatrix();
  // The common matrix divides by 1000 because 0.001f is not exactly one thousandth.
  if (m[0] == 0.001f && m[1] == 0 && m[2] == 0 && m[3] == 0.001f && m[4] == 0 && m[5] == 0) {
    for (int i = 0; i < 4; ++i) bbox_ems_[i] = font_bbox_[i] / 1000;
  } else {
    // All four corners are mapped, since a rotation, skew or flip can make any of them the extreme
    // one.
    float xs[4], ys[4];
    const float cx[4] = {font_bbox_[0], font_bbox_[2], font_bbox_[0], font_bbox_[2]};
    const float cy[4] = {font_bbox_[1], font_bbox_[1], font_bbox_[3], font_bbox_[3]};
    for (int i = 0; i < 4; ++i) {
      xs[i] = cx[i] * m[0] + cy[i] * m[2] + m[4];
      ys[i] = cx[i] * m[1] + cy[i] * m[3] + m[5];
    }
    bbox_ems_[0] = *std::min_element(xs, xs + 4);
    bbox_ems_[1] = *std::min_element(ys, ys + 4);
    bbox_ems_[2] = *std::max_element(xs, xs + 4);
    bbox_ems_[3] = *std::max_element(ys, ys + 4);
  }
  // The box is widened to reach at least from -0.25 to 0.75 on both axes, so a FontBBox of all
  // zeros still leaves room for glyphs. A side at -0.1 moves to -0.25, while a side at 1.2 stays.
  bbox_ems_[0] = std::min(bbox_ems_[0], -0.25f);
  bbox_ems_[1] = std::min(bbox_ems_[1], -0.25f);
  bbox_ems_[2] = std::max(bbox_ems_[2], 0.75f);
  bbox_ems_[3] = std::max(bbox_ems_[3], 0.75f);
  // An infinite or NaN side becomes 0, so users of GetFontBBox get finite numbers.
  for (float& v : bbox_ems_)
    if (!std::isfinite(v)) v = 0;
}

uint32_t CFF::MemorySize() const {
  const size_t n = sizeof(*this) + fds_.capacity() * sizeof(FontDictRecord) +
                   fd_select_.capacity() * sizeof(FDSelectRecord) + charset_.capacity() * sizeof(CharsetRange) +
                   data_.capacity() + (store_ ? store_->GetMemorySize() : 0);
  // Saturates at the largest uint32_t instead of wrapping to a small size.
  return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
}

bool CFF::AllowsParallelRasterization() const {
  // Asked once per process. The library may return 0 when the count is unknown, which counts as
  // not parallel.
  static const bool parallel = std::thread::hardware_concurrency() > 1;
  return parallel;
}

std::unique_ptr<BitmapCache> CFF::CreateBitmapCache(const Matrix& matrix, bool cached) const {
  return std::make_unique<CFFBitmapCache>(*this, matrix, cached);
}

void CFF::GetGlyphOutline(GlyphPath& path, Matrix& answer, uint32_t glyph, const Matrix& matrix) const {
  GetCharstringOutline(path, answer, glyph, matrix, nullptr, nullptr);
}

}  // namespace velloria::fonts::parsers
