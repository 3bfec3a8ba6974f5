// TrueType font programs: sfnt tables, cmap and post lookups, glyph descriptions, and the scaler
// that turns a glyph into a (possibly hinted) outline.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velloria/fonts/Font.h"

namespace velloria::fonts::parsers {

struct SfntTableRecord {
  uint32_t tag = 0;
  uint32_t checksum = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct MaxProfile {
  uint16_t numGlyphs = 0, maxPoints = 0, maxContours = 0, maxCompositePoints = 0, maxCompositeContours = 0,
           maxZones = 0, maxTwilightPoints = 0, maxStorage = 0, maxFunctionDefs = 0, maxInstructionDefs = 0,
           maxStackElements = 0, maxSizeOfInstructions = 0, maxComponentElements = 0, maxComponentDepth = 0;
};

// A loaded glyph in 26.6 pixels (or font units when unscaled): outline points followed by the eight
// phantom points, on-curve flags and contour end indices.
struct TTGlyphPoints {
  std::vector<int32_t> x, y;
  std::vector<uint8_t> on;
  std::vector<uint16_t> ends;
  uint32_t n_outline = 0;  // points before the phantom points
  bool hinted = false;     // grid-fitted (false: unhinted by request, by the font or after a program error)
  int32_t fit_status = 0;  // hinting asked but not done: the glyph's failure, or the font's for this size
};

class TTScaler;

class TrueType final : public Font {
 public:
  // Reads the table directory, head, maxp, hhea, OS/2 and vertical metrics. Corrupt or missing
  // required tables throw velloria::error code 2.
  explicit TrueType(data_io::DataStoreRef store);
  explicit TrueType(std::shared_ptr<const std::vector<uint8_t>> data);
  // The program in `bytes`, kept readable by `owner` (a mapped file the caller shares).
  TrueType(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes);
  ~TrueType() override;

  bool HasGlyphOutlines() const override { return true; }
  bool IsUsable() const override { return !unusable_; }
  uint32_t GetGlyphCount() const override { return maxp_.numGlyphs; }
  const float* GetFontBBox() const override { return bbox_.data(); }
  const float* GetFontMatrix() const override { return matrix_.data(); }
  int32_t GetGlyphLookupKind() const override { return kLookupByCMap; }
  bool HasCMap() const override { return FindTable(Tag("cmap")) != nullptr; }
  uint32_t MemorySize() const override;
  std::pair<int32_t, int32_t> GetRasterScale(const Matrix& m) const override;
  std::vector<std::string> GetGlyphNames() const override;
  std::vector<std::string> GetBuiltinEncoding() const override { return {}; }
  std::vector<uint16_t> GetCMapEncoding(int32_t encoding_kind, bool symbolic,
                                        std::vector<std::string>* names) const override;
  // Multiplies the matrix's linear part by unitsPerEm and plays the glyph's outline into `path`.
  void GetGlyphOutline(GlyphPath& path, Matrix& answer, uint32_t glyph, const Matrix& matrix) const override;
  std::unique_ptr<BitmapCache> CreateBitmapCache(const Matrix& matrix, bool cached) const override;

  // Glyph names by glyph index from "post"; nullopt when the program has none.
  std::optional<std::vector<std::string_view>> GlyphNameTable() const;

  // Glyph indices of one-byte codes. kind: 0 none, 1 MacRoman, 2 MacExpert, 3 WinAnsi. When `names`
  // is given it may receive a MacRoman name per glyph (formats 0 and 6 only).
  std::array<uint16_t, 256> CMapLookup(int kind, bool symbolic,
                                       std::optional<std::vector<const char*>>* names = nullptr) const;

  // The glyph of a Unicode character through the first Unicode subtable of format 4 or 12 among
  // (3,10), (3,1) and platform 0 (in that order). 0 when none maps it; a malformed subtable also
  // gives 0.
  uint16_t GlyphForUnicode(uint32_t ch) const;

  // Scaler entry with a pixels-per-em matrix (no resolution change).
  void ScaleGlyph(GlyphPath& path, Matrix& answer, uint32_t glyph, const Matrix& ppem_matrix) const;

  // Hinted or unhinted points of `glyph` at `ppem` (square pixels, upright), 26.6, y up. Returns false
  // when the glyph yields nothing. For tests and tools.
  bool LoadGlyphPoints(uint32_t glyph, int ppem, bool hinted, TTGlyphPoints* out) const;
  // The same at ppem_x by ppem_y pixels per em (non-square pixels).
  bool LoadGlyphPoints(uint32_t glyph, int ppem_x, int ppem_y, bool hinted, TTGlyphPoints* out) const;
  // Glyph points in font units (components transformed and offset, no hinting).
  bool LoadGlyphUnits(uint32_t glyph, TTGlyphPoints* out) const;
  // The scaler (created on first use); for tests.
  TTScaler& scaler() const;

  // --- table access (used by the scaler) ---
  static constexpr uint32_t Tag(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
  }
  const SfntTableRecord* FindTable(uint32_t tag) const;
  std::span<const uint8_t> TableBytes(const SfntTableRecord& r) const;
  std::span<const uint8_t> bytes() const { return bytes_; }
  const MaxProfile& maxp() const { return maxp_; }
  uint16_t units_per_em() const { return units_per_em_; }
  uint16_t head_flags() const { return head_flags_; }
  // Location of glyph g in the file; length 0 for an empty glyph. Throws code 2 when out of range.
  void GlyphLocation(uint32_t g, uint32_t* offset, uint32_t* length) const;
  void HorizontalMetrics(uint32_t g, int32_t* advance, int32_t* lsb) const;
  // Advance height and top side bearing; y_max is the glyph's (top-level) yMax for synthesis.
  void VerticalMetrics(uint32_t g, int32_t y_max, int32_t* advance, int32_t* tsb) const;
  void MarkUnusable() const { unusable_ = true; }

 private:
  void Parse();

  std::shared_ptr<const void> owner_;  // keeps bytes_ readable
  std::span<const uint8_t> bytes_;
  std::vector<SfntTableRecord> tables_;
  const SfntTableRecord* loca_ = nullptr;
  const SfntTableRecord* glyf_ = nullptr;
  int32_t x_min_ = 0, y_min_ = 0, x_max_ = 0, y_max_ = 0;
  uint16_t units_per_em_ = 0;
  uint16_t head_flags_ = 0;
  int index_to_loc_format_ = 0;
  uint16_t num_hmetrics_ = 0;
  uint16_t num_vmetrics_ = 0;
  bool has_vertical_ = false;
  int32_t ascender_ = 0, descender_ = 0, hhea_descender_ = 0;
  MaxProfile maxp_;
  std::array<float, 4> bbox_{};
  std::array<float, 6> matrix_{};
  mutable bool unusable_ = true;
  mutable std::mutex scaler_mutex_;  // one glyph request at a time
  mutable std::unique_ptr<TTScaler> scaler_;
};

}  // namespace velloria::fonts::parsers
