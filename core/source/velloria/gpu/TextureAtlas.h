// The texture atlas: per pixel-format slot one large texture divided into square cells; a cell in
// use is an entry that shelf-packs small rectangles and stages their pixels until a flush uploads
// them in one call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {

class gpuTexture2D;
class TextureAtlas;

inline constexpr int kAtlasSlotCount = 5;

// Format code of each slot (1 coverage, 2 one-bit, 3 gray, 5 RGB, 6 RGBA).
int AtlasFormatForSlot(int slot);

class ShelfPacker {
 public:
  ShelfPacker(int32_t width, int32_t height) : width_(width), height_(height) {}
  // Position of a w × h rectangle, or false when it does not fit.
  bool Allocate(int32_t w, int32_t h, int32_t& x, int32_t& y);

 private:
  struct Shelf {
    int32_t x = 0, y = 0, h = 0;
  };
  int32_t width_;
  int32_t height_;
  int32_t nextY_ = 0;
  std::array<Shelf, 16> shelves_{};
};

class StagingRegion {
 public:
  StagingRegion(int32_t x, int32_t y, int32_t width, int32_t height, std::shared_ptr<gpuTexture2D> texture,
                int formatCode);
  void Write(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels, int32_t rowAlign);
  void Upload();
  bool IsOpen() const { return open_; }
  bool HasPixels() const { return !buffer_.empty(); }

 private:
  int32_t x_, y_, width_, height_;
  int32_t minX_, minY_, maxY_ = 0;
  std::shared_ptr<gpuTexture2D> texture_;
  std::vector<uint8_t> buffer_;
  bool open_ = true;
  int formatCode_;
};

// The shared grid of cell bytes. Leases refer to it weakly so that a resized atlas (a new grid) is
// never touched by the leases of its old cells, and each slot's generation keeps an entry dropped
// by ResetSlot from freeing a cell that a newer entry has taken since.
struct AtlasGrid {
  int32_t cols = 0;
  std::vector<uint8_t> cells;
  std::array<uint32_t, kAtlasSlotCount> generation{};
};

class TextureAtlasEntry {
 public:
  ~TextureAtlasEntry();
  TextureAtlasEntry(const TextureAtlasEntry&) = delete;
  TextureAtlasEntry& operator=(const TextureAtlasEntry&) = delete;

  // Uploads the staged pixels of `entry` and of every entry reached through its older links.
  static void FlushChain(const std::shared_ptr<TextureAtlasEntry>& entry);

  int slot() const { return slot_; }
  gpuTexture2D* texture() const { return texture_.get(); }
  const TextureAtlas* atlas() const { return atlas_; }
  int32_t cellX() const { return cellX_; }
  int32_t cellY() const { return cellY_; }
  bool IsOpen() const { return staging_.IsOpen(); }

 private:
  friend class TextureAtlas;
  TextureAtlasEntry(TextureAtlas* atlas, std::weak_ptr<AtlasGrid> grid, int slot, int32_t cellX, int32_t cellY,
                    int32_t cellWidth, int32_t cellHeight, std::shared_ptr<gpuTexture2D> texture);

  int slot_;
  std::shared_ptr<gpuTexture2D> texture_;
  std::weak_ptr<AtlasGrid> grid_;
  uint32_t generation_ = 0;
  int32_t cellX_, cellY_;
  ShelfPacker packer_;
  StagingRegion staging_;
  TextureAtlas* atlas_;
  // A shared reference: the entry it names lives as long as it may still be flushed.
  std::shared_ptr<TextureAtlasEntry> older_;
};

struct TextureAtlasPlacement {
  bool valid = false;
  std::shared_ptr<TextureAtlasEntry> entry;
  int16_t x = 0;
  int16_t y = 0;

  struct TexCoords {
    float u0, v0, u1, v1;
  };
  // Texture coordinates of the local rectangle (x0, y0, x1, y1) of this placement.
  static TexCoords GetTexCoords(const TextureAtlasPlacement& placement, float x0, float y0, float x1, float y1);
};

class TextureAtlas {
 public:
  TextureAtlas(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight, int32_t minFilter,
               int32_t magFilter);
  ~TextureAtlas();
  TextureAtlas(const TextureAtlas&) = delete;
  TextureAtlas& operator=(const TextureAtlas&) = delete;

  // The slot's texture, made on first use. A slot outside 0 to 4 throws std::out_of_range.
  gpuTexture2D* GetTexture(int slot);
  TextureAtlasPlacement Place(const std::shared_ptr<TextureAtlasEntry>& hint, int32_t w, int32_t h,
                              const uint8_t* pixels, int slot, int32_t rowAlign);
  void ResetSlot(int slot);
  void ResetAll();
  void Resize(int32_t w, int32_t h);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t cellWidth() const { return cellWidth_; }
  int32_t cellHeight() const { return cellHeight_; }
  int32_t cols() const { return grid_->cols; }
  // Cells whose byte has bit `slot` set.
  int CellsInUse(int slot) const;

 private:
  std::shared_ptr<TextureAtlasEntry> openEntry(int slot);
  bool tryEntry(TextureAtlasEntry& entry, int32_t w, int32_t h, const uint8_t* pixels, int32_t rowAlign,
                TextureAtlasPlacement& placement);
  std::shared_ptr<gpuTexture2D> textureFor(int slot);

  std::shared_ptr<AtlasGrid> grid_;
  std::array<std::shared_ptr<gpuTexture2D>, kAtlasSlotCount> textures_;
  std::array<std::shared_ptr<TextureAtlasEntry>, kAtlasSlotCount> newest_;
  int32_t width_, height_, cellWidth_, cellHeight_;
  int32_t minFilter_, magFilter_;
};

// The glyph atlas: side min(GL_MAX_TEXTURE_SIZE, 2304) (the limit read once per process), 256 ×
// 256 cells, nearest filtering.
std::unique_ptr<TextureAtlas> CreateGlyphAtlas();
std::unique_ptr<TextureAtlas> CreateImageAtlas(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight);

}  // namespace gpu
