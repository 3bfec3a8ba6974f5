// Decoded image tiles kept in the image atlas (one 2048 x 2048 cell per pixel-format slot) by tile
// key; tiles leave only all together per pixel format.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/TextureAtlas.h"

namespace gpu {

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
