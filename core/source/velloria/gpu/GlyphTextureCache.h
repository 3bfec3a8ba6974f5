// Rasterised glyphs kept in the glyph atlas, grouped into strikes (one per font and text matrix
// without its translation), and decoded image tiles kept in the image atlas by tile key.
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

// Nine words: six identifying the image, one of the tile set, the tile column and the tile row.
struct ImageTileKey {
  int32_t words[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Word 0 signed; words 1-2 one unsigned 64-bit value (word 2 high); words 3-8 signed.
  bool operator<(const ImageTileKey& other) const;
};

class ImageTextureEntry {
 public:
  explicit ImageTextureEntry(TextureAtlas* atlas) : atlas_(atlas) {}
  // Places a tile (right − left by bottom − top pixels of the format code). A format without an
  // atlas slot throws std::out_of_range and leaves the entry as it was.
  static bool Place(ImageTextureEntry& entry, const GlyphBounds& bounds, int formatCode, const uint8_t* pixels,
                    int32_t rowAlign);
  static gpuTexture2D* GetTexture(const ImageTextureEntry& entry);
  const TextureAtlasPlacement& placement() const { return placement_; }

 private:
  TextureAtlasPlacement placement_;
  TextureAtlas* atlas_;
};

class ImageTextureCache {
 public:
  ImageTextureCache() = default;
  ~ImageTextureCache();
  ImageTextureCache(const ImageTextureCache&) = delete;
  ImageTextureCache& operator=(const ImageTextureCache&) = delete;

  ImageTextureEntry* Lookup(const ImageTileKey& key, bool findOnly);
  // Drops the tiles of one slot (0 to 4) or one format code; anything else throws std::out_of_range.
  void RemoveSlot(int slot);
  void RemoveFormat(int formatCode);
  void Flush();
  TextureAtlas* GetAtlas();
  gpuTexture2D* GetTexture(int slot) { return GetAtlas()->GetTexture(slot); }
  size_t size() const { return entries_.size(); }

 private:
  std::unique_ptr<TextureAtlas> atlas_;
  std::map<ImageTileKey, std::unique_ptr<ImageTextureEntry>> entries_;
};

}  // namespace gpu
