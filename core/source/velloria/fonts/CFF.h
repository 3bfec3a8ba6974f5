// CFF font programs, bare or inside an sfnt wrapper's "CFF " table: header, INDEXes, DICTs,
// charsets, encodings, FDSelect and private dictionaries, read once at construction. The Type 1
// program derives from it and fills the same fields from its own format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velloria/fonts/Font.h"

namespace velloria::fonts::parsers {

struct CFFIndex {
  uint32_t count = 0;
  uint32_t off_size = 0;
  uint32_t offsets = 0;    // position of the offset array
  uint32_t data_base = 0;  // position from which the 1-based offsets count
  uint32_t end = 0;        // position after the INDEX
};

// A charstring or subroutine: a byte offset in the program (CFF) or a table index (Type 1).
struct CharstringRange {
  uint32_t position = 0;
  uint32_t length = 0;
};

struct FontDictRecord {
  int32_t private_start = -1, private_end = -1;
  int32_t local_subrs_offset = -1;
  CFFIndex local_subrs;
  float default_width_x = 0, nominal_width_x = 0;
  int32_t font_name = -1;
  int32_t paint_type = 0;
  float matrix[6] = {0.001f, 0, 0, 0.001f, 0, 0};
  int32_t blue_count = 0, other_blue_count = 0, family_blue_count = 0, family_other_blue_count = 0;
  float blue_values[14] = {}, other_blues[10] = {}, family_blues[14] = {}, family_other_blues[10] = {};
  int32_t stem_snap_h_count = 0, stem_snap_v_count = 0;
  float stem_snap_h[12] = {}, stem_snap_v[12] = {};
  float blue_scale = 0.039625f, blue_shift = 7, blue_fuzz = 1;
  float std_hw = -1, std_vw = -1;
  int32_t force_bold = 0, language_group = 0;
  float expansion_factor = 0.06f, initial_random_seed = 0;
};

struct CharsetRange {
  uint32_t first_glyph = 0;
  int32_t first_id = 0;
  uint32_t count = 0;
};

struct FDSelectRecord {
  uint32_t first_glyph = 0;
  uint32_t fd = 0;
};

struct DictOperand {
  float value = 0;
  int32_t integer = 0;
  bool real = false;
};

// Bounded big-endian reads over the program's bytes; a read past the end is code 2.
class CFFReader {
 public:
  explicit CFFReader(std::span<const uint8_t> data) : data_(data) {}
  uint32_t U8(uint32_t at) const;
  uint32_t U16(uint32_t at) const;
  uint32_t Offset(uint32_t at, uint32_t size) const;
  void Need(uint32_t at, uint32_t length) const;
  size_t size() const { return data_.size(); }

 private:
  std::span<const uint8_t> data_;
};

class CFF : public Font {
 public:
  explicit CFF(data_io::DataStoreRef store);

  bool HasGlyphOutlines() const override { return true; }
  void GetGlyphOutline(GlyphPath& path, Matrix& answer, uint32_t glyph, const Matrix& matrix) const override;
  std::pair<int32_t, int32_t> GetRasterScale(const Matrix& m) const override { return OutlineRasterScale(m); }
  const float* GetFontBBox() const override { return bbox_ems_; }
  uint32_t GetGlyphCount() const override;
  const float* GetFontMatrix() const override { return fds_[0].matrix; }
  int32_t GetGlyphLookupKind() const override { return cid_keyed() ? kLookupByIndex : kLookupByName; }
  std::vector<std::string> GetGlyphNames() const override;
  std::vector<std::string> GetBuiltinEncoding() const override;
  std::vector<uint16_t> GetCMapEncoding(int32_t, bool, std::vector<std::string>*) const override { return {}; }
  uint32_t MemorySize() const override;
  bool AllowsParallelRasterization() const override;
  std::unique_ptr<BitmapCache> CreateBitmapCache(const Matrix& matrix, bool cached) const override;

  // Operations of the CFF family used by the charstring interpreter.
  virtual const uint8_t* GetCharstringData(CharstringRange range) const;
  virtual const uint8_t* GetGlobalSubrData(CharstringRange range) const;
  virtual const uint8_t* GetLocalSubrData(CharstringRange range) const;
  virtual CharstringRange GetCharstringRange(uint32_t glyph) const;
  virtual CharstringRange GetGlobalSubrRange(uint32_t n) const;
  virtual CharstringRange GetLocalSubrRange(uint32_t fd, uint32_t n) const;
  virtual uint32_t GlyphIndexForStandardCode(int32_t code) const;
  virtual uint32_t GlobalSubrCount() const { return global_subrs_.count; }
  virtual uint32_t LocalSubrCount(uint32_t fd) const { return fds_[fd].local_subrs.count; }
  // The full outline operation: optional blend weights (four) and horizontal offset. Outlines are
  // hinted vertically at every size.
  void GetCharstringOutline(GlyphPath& path, Matrix& answer, uint32_t selector, const Matrix& matrix,
                            const float* weights, const float* offset) const;

  // The advance width of a glyph (a selector as for outlines) in charstring units, as its
  // charstring sets it (Type 2 width operand or default width, Type 1 hsbw/sbw). false when the
  // charstring sets none; a corrupt charstring throws code 2.
  bool GetGlyphAdvance(uint32_t selector, float* advance) const;

  // NUL-terminated name of a SID: standard strings, then the String INDEX.
  std::string GetString(int32_t sid) const;

  bool cid_keyed() const { return (flags_ & 0x80000000u) != 0; }
  int32_t charstring_type() const { return charstring_type_; }
  const FontDictRecord& font_dict(uint32_t i) const { return fds_[i]; }
  uint32_t font_dict_count() const { return static_cast<uint32_t>(fds_.size()); }
  const std::vector<CharsetRange>& charset() const { return charset_; }
  bool charset_identity() const { return charset_identity_; }
  const std::vector<FDSelectRecord>& fd_select() const { return fd_select_; }
  const float* font_bbox() const { return font_bbox_; }
  const float* blend_weights() const { return has_weights_ ? weights_ : nullptr; }

  // Glyph index and Font DICT of a selector (a CID for CID-keyed fonts).
  std::pair<uint32_t, uint32_t> SelectGlyph(uint32_t selector) const;

  // Readers of the charset, FDSelect and real operands.
  void ReadCharset(const CFFReader& r);
  void ReadFDSelect(const CFFReader& r);
  static uint32_t ReadRealOperand(std::vector<DictOperand>& stack, const uint8_t* data, uint32_t pos, uint32_t end);

 protected:
  // For derived programs that fill the fields themselves.
  struct NoParse {};
  CFF(data_io::DataStoreRef store, NoParse);

  // Lowers/raises the FontBBox mapped through the font matrix into the box in ems.
  void ComputeBBoxInEms();

  std::vector<uint8_t> data_;
  uint32_t flags_ = 0;
  int32_t charstring_type_ = 2;
  float font_bbox_[4] = {};
  float bbox_ems_[4] = {};
  float top_matrix_[6] = {1, 0, 0, 1, 0, 0};
  bool has_top_matrix_ = false;
  std::vector<FontDictRecord> fds_;
  bool has_weights_ = false;
  float weights_[4] = {};

 private:
  void Parse();
  CFFIndex ReadIndex(const CFFReader& r, uint32_t at) const;
  CharstringRange GetIndexEntry(const CFFIndex& index, uint32_t i) const;
  void ParseDict(const CFFReader& r, uint32_t start, uint32_t end, bool top_level, FontDictRecord& fd);
  void ReadEncoding(const CFFReader& r, std::vector<std::string>& names) const;

  uint32_t base_ = 0;
  uint32_t header_size_ = 0;
  CFFIndex name_index_, top_index_, string_index_, global_subrs_, fd_array_, charstrings_;
  int64_t charset_offset_ = 0, encoding_offset_ = 0, charstrings_offset_ = -1, fd_select_offset_ = -1,
          fd_array_offset_ = -1;
  bool private_seen_ = false;
  std::vector<CharsetRange> charset_;
  bool charset_identity_ = true;
  uint32_t identifier_bound_ = 0;
  std::vector<FDSelectRecord> fd_select_;
};

}  // namespace velloria::fonts::parsers
