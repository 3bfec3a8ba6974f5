// Rasterised glyphs kept in the glyph atlas, grouped into strikes (one per font and text matrix
// without its translation).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "velloria/gpu/TextureAtlas.h"

namespace gpu {

struct GlyphBounds {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
};

struct GlyphRecord {
  std::shared_ptr<TextureAtlasEntry> entry;
  int16_t x = 0;
  int16_t y = 0;
  GlyphBounds bounds;
};

// A font key (two words chosen by the text painter) and the text matrix a, b, c, d, h, v.
struct GlyphStrikeKey {
  uint32_t font[2] = {0, 0};
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  // Ordered by the font words, then a, b, c, d; the translation takes no part.
  bool operator<(const GlyphStrikeKey& other) const;
};

// Glyph id in bits 0-15, the low 16 bits of the second word in bits 16-31.
inline uint32_t MakeGlyphKey(uint32_t glyphWord, uint32_t secondWord) {
  return (glyphWord & 0xffffu) | ((secondWord & 0xffffu) << 16);
}

class GlyphStrike {
 public:
  explicit GlyphStrike(TextureAtlas* atlas) : atlas_(atlas) {}
  const GlyphRecord* FindGlyph(uint32_t key) const;
  // Places the coverage bytes (right − left by bottom − top, rows packed) in the atlas; null when
  // the atlas cannot take it. Empty or inverted bounds are refused.
  const GlyphRecord* AddGlyph(uint32_t key, const GlyphBounds& bounds, const uint8_t* coverage);
  const std::vector<std::shared_ptr<TextureAtlasEntry>>& entries() const { return entries_; }
  size_t size() const { return glyphs_.size(); }

 private:
  std::map<uint32_t, GlyphRecord> glyphs_;
  std::vector<std::shared_ptr<TextureAtlasEntry>> entries_;
  TextureAtlas* atlas_;
};

class GlyphTextureCache {
 public:
  GlyphTextureCache() = default;
  ~GlyphTextureCache();
  GlyphTextureCache(const GlyphTextureCache&) = delete;
  GlyphTextureCache& operator=(const GlyphTextureCache&) = delete;

  GlyphStrike* GetStrike(const GlyphStrikeKey& key);
  TextureAtlas* GetAtlas();
  gpuTexture2D* GetTexture(int slot) { return GetAtlas()->GetTexture(slot); }
  void Clear();
  // Clear, then resize the atlas cells so that a w × h glyph fits in one.
  void ClearAndResize(int32_t w, int32_t h);
  void Flush();
  size_t StrikeCount() const { return strikes_.size(); }

 private:
  std::unique_ptr<TextureAtlas> atlas_;
  std::map<GlyphStrikeKey, std::unique_ptr<GlyphStrike>> strikes_;
};

}  // namespace gpu
