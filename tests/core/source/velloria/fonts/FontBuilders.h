// Small CFF and Type 1 font programs assembled in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velloria::fonts::testing {

using Bytes = std::vector<uint8_t>;

// Type 2 charstring pieces: numbers and operators.
struct CS {
  // The methods append here and return the object, so calls chain and the finished charstring is
  // read from b.
  Bytes b;
  CS& N(int v) {
    // Small numbers take one byte: -107 becomes 32 and 107 becomes 246. Others take 28 and a
    // 16-bit big-endian value, so 300 gives 28, 1, 44. Values outside the int16 range lose their
    // high bits.
    if (v >= -107 && v <= 107) {
      b.push_back(static_cast<uint8_t>(v + 139));
    } else {
      b.push_back(28);
      b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
      b.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return *this;
  }
  CS& Op(int op) {
    // Two-byte operators are passed as 0x0C00 plus their second byte: 0x0C22 writes 12, 34.
    if (op >= 0x0C00) b.push_back(12);
    b.push_back(static_cast<uint8_t>(op & 0xFF));
    return *this;
  }
  CS& Raw(std::initializer_list<uint8_t> r) {
    b.insert(b.end(), r);
    return *this;
  }
};

// Big-endian, as CFF stores numbers. Only the low `size` bytes are kept: 258 in two bytes gives 1,
// 2.
inline void Put(Bytes& out, uint32_t v, int size) {
  for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline Bytes Index(const std::vector<Bytes>& items) {
  Bytes out;
  Put(out, static_cast<uint32_t>(items.size()), 2);
  // An empty INDEX is its two-byte count alone, with no offset size or offsets.
  if (items.empty()) return out;
  out.push_back(4);
  // Offsets count from the byte before the data, so the first is 1, and one more than the item
  // count is written. Items of 1 and 2 bytes give 1, 2, 4.
  uint32_t off = 1;
  Put(out, off, 4);
  for (const Bytes& i : items) Put(out, off += static_cast<uint32_t>(i.size()), 4);
  for (const Bytes& i : items) out.insert(out.end(), i.begin(), i.end());
  return out;
}

// A DICT integer in its fixed 5-byte form, so that offsets can be patched without moving data.
inline void DictInt(Bytes& d, int32_t v) {
  d.push_back(29);
  Put(d, static_cast<uint32_t>(v), 4);
}
inline void DictOp(Bytes& d, int op) {
  if (op >= 0x0C00) d.push_back(12);
  d.push_back(static_cast<uint8_t>(op & 0xFF));
}

// Input of BuildCff. The number of charstrings sets the glyph count, with glyph 0 included.
struct CffRecipe {
  std::vector<Bytes> charstrings;
  std::vector<Bytes> local_subrs;
  std::vector<Bytes> global_subrs;
  std::vector<uint16_t> charset;  // SIDs of glyphs 1.. (format 0)
  int predefined_charset = -1;     // 0, 1 or 2: the predefined charset instead of a format 0 one
  int predefined_encoding = -1;    // 0 or 1: an /Encoding entry naming a predefined encoding
  Bytes private_entries;           // extra Private DICT entries (blue zones, ...)
  int fonts_in_name_index = 1;
  // CID-keyed: one Font DICT per entry, with its matrix (empty: the default), and FDSelect format 3.
  bool cid = false;
  // In a CID-keyed font the length of this list sets the number of Font DICTs, with a minimum of
  // one.
  std::vector<std::vector<float>> fd_matrices;
  // Written in the order given, so list them by rising first glyph, starting at 0. BuildCff adds
  // the closing sentinel.
  std::vector<std::pair<uint16_t, uint8_t>> fd_ranges;  // {first glyph, fd}
};

inline Bytes DictReal(float v) {
  // Encodes v as a real operand with four fraction digits.
  std::string s = std::to_string(v);
  Bytes d{30};
  std::vector<int> nib;
  for (char c : s) {
    if (c == '-') nib.push_back(0xE);
    else if (c == '.') nib.push_back(0xA);
    else nib.push_back(c - '0');
  }
  nib.push_back(0xF);
  // 0xF ends the number, and a second one fills the last byte when the count is odd. 0.5 is
  // printed as 0.500000 and gives 30, 0A, 50, 00, 00, FF.
  if (nib.size() % 2) nib.push_back(0xF);
  for (size_t i = 0; i < nib.size(); i += 2) d.push_back(static_cast<uint8_t>(nib[i] << 4 | nib[i + 1]));
  return d;
}

inline Bytes BuildCff(const CffRecipe& s) {
  const uint32_t n = static_cast<uint32_t>(s.charstrings.size());
  // Pieces placed after the four INDEXes: CharStrings, Private (+ local subrs), charset, FD data.
  Bytes priv = s.private_entries;
  if (!s.local_subrs.empty()) {
    // The Subrs offset counts from the start of the Private DICT, and the local subrs directly
    // follow it, so it equals the DICT's own size. The zero only measures that size; the
    // fixed-size integer keeps the length equal when the entry is rebuilt.
    DictInt(priv, 0);  // patched below with the private size
    DictOp(priv, 19);
  }
  const uint32_t priv_size = static_cast<uint32_t>(priv.size());
  if (!s.local_subrs.empty()) {
    priv = s.private_entries;
    DictInt(priv, static_cast<int32_t>(priv_size));
    DictOp(priv, 19);
  }
  const Bytes lsubrs = s.local_subrs.empty() ? Bytes{} : Index(s.local_subrs);
  const Bytes cs_index = Index(s.charstrings);
  Bytes charset{0};
  // Glyph 0 is implied by the format and not stored. Glyphs beyond the given list get their own
  // index as SID.
  for (uint32_t g = 1; g < n; ++g) Put(charset, g - 1 < s.charset.size() ? s.charset[g - 1] : g, 2);
  if (s.predefined_charset >= 0) charset.clear();
  if (s.cid) {
    // Format 2 with a single range makes each CID equal its glyph index: 5 glyphs store first 1
    // and 3 left, for CIDs 1 to 4. This needs at least two glyphs, since n - 2 would wrap.
    charset = Bytes{2};
    Put(charset, 1, 2);
    Put(charset, n - 2, 2);
  }

  auto top_dict = [&](uint32_t cs_off, uint32_t priv_off, uint32_t charset_off, uint32_t fdarray_off,
                      uint32_t fdselect_off) {
    Bytes d;
    if (s.cid) {
      // ROS must come first in the Top DICT of a CID-keyed font. The standard strings end at SID
      // 390, so 391 and 392 are the two entries of string_index.
      DictInt(d, 391); DictInt(d, 392); DictInt(d, 0); DictOp(d, 0x0C1E);
      DictInt(d, static_cast<int32_t>(fdarray_off)); DictOp(d, 0x0C24);
      DictInt(d, static_cast<int32_t>(fdselect_off)); DictOp(d, 0x0C25);
    } else {
      DictInt(d, static_cast<int32_t>(priv_size)); DictInt(d, static_cast<int32_t>(priv_off)); DictOp(d, 18);
    }
    DictInt(d, static_cast<int32_t>(cs_off)); DictOp(d, 17);
    // Values 0 to 2 in this operand select a predefined charset; otherwise it is an offset from
    // the start of the font.
    DictInt(d, static_cast<int32_t>(s.predefined_charset >= 0 ? s.predefined_charset : charset_off)); DictOp(d, 15);
    if (s.predefined_encoding >= 0) {
      DictInt(d, s.predefined_encoding);
      DictOp(d, 16);
    }
    return d;
  };
  auto fd_dict = [&](size_t i, uint32_t priv_off) {
    Bytes d;
    if (i < s.fd_matrices.size() && !s.fd_matrices[i].empty()) {
      for (float v : s.fd_matrices[i]) {
        const Bytes r = DictReal(v);
        d.insert(d.end(), r.begin(), r.end());
      }
      DictOp(d, 0x0C07);
    }
    // Size comes before offset. All Font DICTs share the one Private DICT and its local subrs.
    DictInt(d, static_cast<int32_t>(priv_size)); DictInt(d, static_cast<int32_t>(priv_off)); DictOp(d, 18);
    return d;
  };
  std::vector<Bytes> names(static_cast<size_t>(s.fonts_in_name_index), Bytes{'T'});
  const Bytes name_index = Index(names);
  const Bytes string_index = Index({Bytes{'R'}, Bytes{'O'}});
  const Bytes gsubrs = Index(s.global_subrs);
  const size_t nfd = s.cid ? std::max<size_t>(1, s.fd_matrices.size()) : 0;
  // Two passes: sizes do not depend on the offsets (fixed-size integers).
  Bytes out;
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t top_len = static_cast<uint32_t>(Index({top_dict(0, 0, 0, 0, 0)}).size());
    // The 4 is the header length. From here `at` steps through the pieces in the order they are
    // appended below; changing one order without the other breaks the offsets.
    uint32_t at = 4 + static_cast<uint32_t>(name_index.size()) + top_len + static_cast<uint32_t>(string_index.size()) +
                  static_cast<uint32_t>(gsubrs.size());
    const uint32_t cs_off = at;
    at += static_cast<uint32_t>(cs_index.size());
    const uint32_t priv_off = at;
    at += static_cast<uint32_t>(priv.size() + lsubrs.size());
    const uint32_t charset_off = at;
    at += static_cast<uint32_t>(charset.size());
    Bytes fdselect{3};
    Put(fdselect, static_cast<uint32_t>(s.fd_ranges.size()), 2);
    for (auto [g, fd] : s.fd_ranges) {
      Put(fdselect, g, 2);
      fdselect.push_back(fd);
    }
    // The sentinel is one past the last glyph and closes the last range.
    Put(fdselect, n, 2);
    const uint32_t fdselect_off = at;
    at += s.cid ? static_cast<uint32_t>(fdselect.size()) : 0;
    // FDArray comes last, so its size is not needed for any offset.
    const uint32_t fdarray_off = at;
    out = Bytes{1, 0, 4, 4};
    out.insert(out.end(), name_index.begin(), name_index.end());
    const Bytes top = Index({top_dict(cs_off, priv_off, charset_off, fdarray_off, fdselect_off)});
    out.insert(out.end(), top.begin(), top.end());
    out.insert(out.end(), string_index.begin(), string_index.end());
    out.insert(out.end(), gsubrs.begin(), gsubrs.end());
    out.insert(out.end(), cs_index.begin(), cs_index.end());
    out.insert(out.end(), priv.begin(), priv.end());
    out.insert(out.end(), lsubrs.begin(), lsubrs.end());
    out.insert(out.end(), charset.begin(), charset.end());
    if (s.cid) {
      out.insert(out.end(), fdselect.begin(), fdselect.end());
      std::vector<Bytes> fds;
      for (size_t i = 0; i < nfd; ++i) fds.push_back(fd_dict(i, priv_off));
      const Bytes fda = Index(fds);
      out.insert(out.end(), fda.begin(), fda.end());
    }
  }
  return out;
}

}  // namespace velloria::fonts::testing
