/*
 * Packs small pixel rectangles into large GL textures, one texture per slot, where the slot fixes
 * the pixel format. Each texture is cut into cells, and an entry owns one cell with a shelf packer
 * for positions and a staging buffer for pixels. Place tries the caller's entry, then the slot's
 * newest, then a free cell; pixels reach GL only through FlushChain, after which a written entry
 * takes no more. Cell use is kept as bits in a grid that entries reference weakly, with a
 * generation per slot so that stale entries cannot free cells. Creating textures and uploading
 * need a current GL context.
 */
#include "velloria/gpu/TextureAtlas.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "velloria/gpu/gpuTexture2D.h"

namespace gpu {

namespace {

// Slot 1 maps to code 2, which is staged at one bit per pixel; textureFor tests the slot where the
// staging code tests the format code.
constexpr int kFormatOfSlot[kAtlasSlotCount] = {1, 2, 3, 5, 6};

// Code 2 also falls to the default, but Write and Upload branch on it before using this value.
int bytesPerPixel(int code) {
  switch (code) {
    case 5: return 3;
    case 6: return 4;
    default: return 1;
  }
}

GLenum glFormat(int code) {
  switch (code) {
    case 5: return GL_RGB;
    case 6: return GL_RGBA;
    default: return GL_ALPHA;
  }
}

// Rounds 300 up to 512 and gives 1 for anything below 2. The cap at 2^30 keeps the result within
// int32_t and ends the loop for huge input.
int64_t nextPowerOfTwo(int64_t v) {
  int64_t p = 1;
  while (p < v && p < (int64_t{1} << 30)) p <<= 1;
  return p;
}

int floorLog2(int64_t v) {
  int n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

void checkSlot(int slot) {
  if (slot < 0 || slot >= kAtlasSlotCount) throw std::out_of_range("atlas slot out of range");
}

}  // namespace

int AtlasFormatForSlot(int slot) {
  checkSlot(slot);
  return kFormatOfSlot[slot];
}

// Keeps one open shelf per power-of-two height class. A height of 20 rounds to 32 and lands in
// class 6; with width 100 in a 256-wide cell, two rectangles share the shelf at x 0 and 100, and
// the third opens a new shelf because 200 + 100 exceeds 256. The replaced shelf's leftover width
// is not used again.
bool ShelfPacker::Allocate(int32_t w, int32_t h, int32_t& x, int32_t& y) {
  if (w < 0 || h < 0 || w > width_ || h > height_) return false;
  const auto e = static_cast<int32_t>(std::min<int64_t>(height_, std::max<int64_t>(2, nextPowerOfTwo(h))));
  const int c = floorLog2(e) + 1;
  if (c < 0 || c >= static_cast<int>(shelves_.size())) return false;
  Shelf& shelf = shelves_[static_cast<size_t>(c)];
  if (shelf.h == 0 || width_ < shelf.x + w) {
    // Failing before anything changes leaves the old shelf usable for a narrower rectangle.
    if (static_cast<int64_t>(nextY_) + e > height_) return false;
    shelf = {0, nextY_, e};
    nextY_ += e;
  }
  x = shelf.x;
  y = shelf.y;
  shelf.x += w;
  return true;
}

// The minimums start at the far edges so that the first Write always lowers them or leaves them
// equal.
StagingRegion::StagingRegion(int32_t x, int32_t y, int32_t width, int32_t height,
                             std::shared_ptr<gpuTexture2D> texture, int formatCode)
    : x_(x), y_(y), width_(width), height_(height), minX_(width), minY_(height), texture_(std::move(texture)),
      formatCode_(formatCode) {}

// Ignores a closed region and rectangles that are empty or reach outside the cell. rowAlign is the
// source row alignment in bytes. Null pixels still allocate the buffer and extend the rows to
// upload.
void StagingRegion::Write(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels, int32_t rowAlign) {
  if (!open_ || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > width_ || y + h > height_) return;
  if (rowAlign < 1) rowAlign = 1;
  const auto cellW = static_cast<size_t>(width_);
  if (buffer_.empty()) {
    const size_t size = formatCode_ == 2 ? static_cast<size_t>(height_) * ((cellW + 7) / 8)
                                         : cellW * static_cast<size_t>(height_) * bytesPerPixel(formatCode_);
    // resize zero-fills, so gaps between rectangles upload as zeros. A 256 by 256 cell takes 8192
    // bytes at one bit per pixel.
    buffer_.resize(size);
  }
  if (pixels) {
    if (formatCode_ == 2) {
      // Source rows are padded to rowAlign bytes: 10 pixels at alignment 4 occupy 32 bits.
      const size_t rowBits = (static_cast<size_t>(w) + 8 * static_cast<size_t>(rowAlign) - 1) /
                             (8 * static_cast<size_t>(rowAlign)) * 8 * static_cast<size_t>(rowAlign);
      const size_t cellRowBits = ((cellW + 7) / 8) * 8;
      for (int32_t row = 0; row < h; ++row) {
        const size_t src = static_cast<size_t>(row) * rowBits;
        const size_t dst = static_cast<size_t>(x) + static_cast<size_t>(y + row) * cellRowBits;
        // Whole bytes can be copied only if both starts and the width fall on byte boundaries;
        // otherwise neighbouring rectangles share bytes and must be merged bit by bit.
        if (src % 8 == 0 && dst % 8 == 0 && w % 8 == 0) {
          std::memcpy(&buffer_[dst / 8], pixels + src / 8, static_cast<size_t>(w) / 8);
          continue;
        }
        for (int32_t bit = 0; bit < w; ++bit) {
          const size_t s = src + static_cast<size_t>(bit), d = dst + static_cast<size_t>(bit);
          const bool on = (pixels[s / 8] >> (7 - s % 8)) & 1;
          // The leftmost pixel is the highest bit, so destination bit 10 is mask 0x20 in byte 1.
          const auto mask = static_cast<uint8_t>(0x80u >> (d % 8));
          if (on) buffer_[d / 8] |= mask;
          else buffer_[d / 8] &= static_cast<uint8_t>(~mask);
        }
      }
    } else {
      const size_t bpp = static_cast<size_t>(bytesPerPixel(formatCode_));
      const size_t rowBytes = static_cast<size_t>(w) * bpp;
      // Five RGB pixels are 15 bytes, and alignment 4 makes the source stride 16. Only the 15 are
      // copied, so the padding after the last row is never read.
      const size_t srcStride = (rowBytes + static_cast<size_t>(rowAlign) - 1) / static_cast<size_t>(rowAlign) *
                               static_cast<size_t>(rowAlign);
      for (int32_t row = 0; row < h; ++row) {
        std::memcpy(&buffer_[bpp * (static_cast<size_t>(x) + static_cast<size_t>(y + row) * cellW)],
                    pixels + static_cast<size_t>(row) * srcStride, rowBytes);
      }
    }
  }
  minX_ = std::min(minX_, x);
  minY_ = std::min(minY_, y);
  maxY_ = std::max(maxY_, y + h);
}

void StagingRegion::Upload() {
  // Nothing staged leaves the region open, so an unused cell can still be filled later; a repeated
  // upload also ends here.
  if (buffer_.empty()) return;
  // The buffer holds whole cell rows from the cell's origin: upload the rows written so far, from
  // the first column, so that the data always lines up with its place in the texture.
  if (texture_ && maxY_ > 0) {
    texture_->Bind();
    // Staged rows are tightly packed, while GL's default alignment of 4 would expect padding after
    // rows whose byte length is not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (formatCode_ == 2) {
      // Eight pixels share one alpha texel, so a cell at x 768 and 256 wide goes to texel column
      // 96, 32 texels wide.
      glTexSubImage2D(GL_TEXTURE_2D, 0, x_ / 8, y_, (width_ + 7) / 8, maxY_, GL_ALPHA, GL_UNSIGNED_BYTE,
                      buffer_.data());
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, x_, y_, width_, maxY_, glFormat(formatCode_), GL_UNSIGNED_BYTE,
                      buffer_.data());
    }
  }
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<uint8_t>().swap(buffer_);
  // The staged copy is gone, so another upload of whole rows would overwrite earlier pixels with
  // zeros; closing makes Place use another cell.
  open_ = false;
}

TextureAtlasEntry::TextureAtlasEntry(TextureAtlas* atlas, std::weak_ptr<AtlasGrid> grid, int slot, int32_t cellX,
                                     int32_t cellY, int32_t cellWidth, int32_t cellHeight,
                                     std::shared_ptr<gpuTexture2D> texture)
    : slot_(slot), texture_(texture), grid_(std::move(grid)), cellX_(cellX), cellY_(cellY),
      packer_(cellWidth, cellHeight),
      staging_(cellX * cellWidth, cellY * cellHeight, cellWidth, cellHeight, texture, kFormatOfSlot[slot]),
      atlas_(atlas) {
  if (auto g = grid_.lock()) generation_ = g->generation[static_cast<size_t>(slot)];
}

TextureAtlasEntry::~TextureAtlasEntry() {
  // Frees the cell only if the grid still exists and the slot has not been reset since, because
  // after a reset the bit may belong to a newer entry.
  if (auto g = grid_.lock(); g && g->generation[static_cast<size_t>(slot_)] == generation_) {
    const size_t at = static_cast<size_t>(cellY_) * static_cast<size_t>(g->cols) + static_cast<size_t>(cellX_);
    if (at < g->cells.size()) g->cells[at] &= static_cast<uint8_t>(~(1u << slot_));
  }
  // Release a long chain of older entries iteratively, not by recursion.
  std::shared_ptr<TextureAtlasEntry> next = std::move(older_);
  while (next && next.use_count() == 1) next = std::move(next->older_);
}

// Must run before the placements are drawn, as their pixels are only in staging until then.
// Entries uploaded earlier have empty buffers and cost nothing.
void TextureAtlasEntry::FlushChain(const std::shared_ptr<TextureAtlasEntry>& entry) {
  for (TextureAtlasEntry* e = entry.get(); e; e = e->older_.get()) e->staging_.Upload();
}

// Turns pixel offsets within the placement into texture coordinates: x 256 with offsets 0 and 16
// in a 2048-wide atlas gives 0.125 and 0.1328125. A placement without an entry or atlas gives
// zeros.
TextureAtlasPlacement::TexCoords TextureAtlasPlacement::GetTexCoords(const TextureAtlasPlacement& placement, float x0,
                                                                     float y0, float x1, float y1) {
  if (!placement.entry || !placement.entry->atlas()) return {0, 0, 0, 0};
  const auto w = static_cast<float>(placement.entry->atlas()->width());
  const auto h = static_cast<float>(placement.entry->atlas()->height());
  return {(placement.x + x0) / w, (placement.y + y0) / h, (placement.x + x1) / w, (placement.y + y1) / h};
}

TextureAtlas::TextureAtlas(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight, int32_t minFilter,
                           int32_t magFilter)
    : grid_(std::make_shared<AtlasGrid>()), width_(width), height_(height), cellWidth_(cellWidth),
      cellHeight_(cellHeight), minFilter_(minFilter), magFilter_(magFilter) {
  // Zero columns leave openEntry nothing to hand out, so Place then returns an invalid placement.
  grid_->cols = cellWidth > 0 && width > 0 ? width / cellWidth : 0;
  grid_->cells.assign(static_cast<size_t>(grid_->cols) * static_cast<size_t>(grid_->cols), 0);
}

TextureAtlas::~TextureAtlas() {
  for (auto& newest : newest_) newest.reset();
}

std::shared_ptr<gpuTexture2D> TextureAtlas::textureFor(int slot) {
  checkSlot(slot);
  auto& texture = textures_[static_cast<size_t>(slot)];
  if (!texture) {
    const GLenum format = glFormat(kFormatOfSlot[slot]);
    // Filtering between texels that each pack eight pixels would mix unrelated bits, so this slot
    // ignores the atlas filters and uses nearest.
    const bool bits = slot == 1;
    texture = std::make_shared<gpuTexture2D>(width_, height_, bits ? GL_NEAREST : magFilter_,
                                             bits ? GL_NEAREST : minFilter_, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
                                             static_cast<int32_t>(format), static_cast<int32_t>(format), nullptr,
                                             bits);
  }
  return texture;
}

gpuTexture2D* TextureAtlas::GetTexture(int slot) { return textureFor(slot).get(); }

std::shared_ptr<TextureAtlasEntry> TextureAtlas::openEntry(int slot) {
  AtlasGrid& g = *grid_;
  // Each cell byte has one bit per slot. The slots have separate textures, so the same cell can be
  // taken in several slots at once.
  const auto bit = static_cast<uint8_t>(1u << slot);
  for (int32_t row = 0; row < g.cols; ++row) {
    for (int32_t col = 0; col < g.cols; ++col) {
      uint8_t& cell = g.cells[static_cast<size_t>(row) * static_cast<size_t>(g.cols) + static_cast<size_t>(col)];
      if (cell & bit) continue;
      // Made before the bit is set, so a failure here does not leave the cell marked as used.
      auto texture = textureFor(slot);
      cell |= bit;
      return std::shared_ptr<TextureAtlasEntry>(
          new TextureAtlasEntry(this, grid_, slot, col, row, cellWidth_, cellHeight_, std::move(texture)));
    }
  }
  return nullptr;
}

bool TextureAtlas::tryEntry(TextureAtlasEntry& entry, int32_t w, int32_t h, const uint8_t* pixels, int32_t rowAlign,
                            TextureAtlasPlacement& placement) {
  if (!entry.staging_.IsOpen() || entry.atlas_ != this) return false;
  int32_t px = 0, py = 0;
  if (!entry.packer_.Allocate(w, h, px, py)) return false;
  entry.staging_.Write(px, py, w, h, pixels, rowAlign);
  placement.valid = true;
  // Positions are stored in 16 bits, so the atlas must stay below 32768 pixels a side. Offset 100
  // in column 3 of 256-wide cells becomes 868.
  placement.x = static_cast<int16_t>(px + cellWidth_ * entry.cellX_);
  placement.y = static_cast<int16_t>(py + cellHeight_ * entry.cellY_);
  return true;
}

// Returns an invalid placement when the size is negative, does not fit a cell, or finds no free
// cell; a slot out of range throws.
TextureAtlasPlacement TextureAtlas::Place(const std::shared_ptr<TextureAtlasEntry>& hint, int32_t w, int32_t h,
                                          const uint8_t* pixels, int slot, int32_t rowAlign) {
  checkSlot(slot);
  TextureAtlasPlacement placement;
  if (w < 0 || h < 0) return placement;
  if (hint && hint->slot_ == slot && tryEntry(*hint, w, h, pixels, rowAlign, placement)) {
    placement.entry = hint;
    return placement;
  }
  auto& newest = newest_[static_cast<size_t>(slot)];
  if (newest && newest != hint && tryEntry(*newest, w, h, pixels, rowAlign, placement)) {
    placement.entry = newest;
    return placement;
  }
  auto fresh = openEntry(slot);
  // If the rectangle does not fit even an empty cell, dropping fresh runs its destructor, which
  // marks the cell free again.
  if (!fresh || !tryEntry(*fresh, w, h, pixels, rowAlign, placement)) return TextureAtlasPlacement{};
  // The link keeps the hint alive and lets a flush of the new entry reach the hint's pixels too.
  fresh->older_ = hint;
  newest = fresh;
  placement.entry = std::move(fresh);
  return placement;
}

void TextureAtlas::ResetSlot(int slot) {
  checkSlot(slot);
  newest_[static_cast<size_t>(slot)].reset();
  const auto keep = static_cast<uint8_t>(~(1u << slot));
  for (auto& cell : grid_->cells) cell &= keep;
  // Entries still held elsewhere now carry an old generation, so destroying them cannot clear bits
  // handed out after the reset.
  ++grid_->generation[static_cast<size_t>(slot)];
}

void TextureAtlas::ResetAll() {
  for (int slot = 0; slot < kAtlasSlotCount; ++slot) ResetSlot(slot);
}

// Sets new cell sizes but keeps the textures. A request of 300 by 100 rounds to 512 and 128, and
// both cell sides become 512, or the atlas side if smaller. Replacing the grid expires the weak
// pointers of older entries, so their destructors leave the new grid alone.
void TextureAtlas::Resize(int32_t w, int32_t h) {
  for (auto& newest : newest_) newest.reset();
  const int64_t pw = nextPowerOfTwo(std::max(w, 1)), ph = nextPowerOfTwo(std::max(h, 1));
  cellWidth_ = static_cast<int32_t>(std::min<int64_t>(width_, std::max<int64_t>({256, pw, ph})));
  cellHeight_ = static_cast<int32_t>(std::min<int64_t>(height_, std::max<int64_t>({256, ph, pw})));
  grid_ = std::make_shared<AtlasGrid>();
  grid_->cols = cellWidth_ > 0 ? width_ / cellWidth_ : 0;
  grid_->cells.assign(static_cast<size_t>(grid_->cols) * static_cast<size_t>(grid_->cols), 0);
}

int TextureAtlas::CellsInUse(int slot) const {
  checkSlot(slot);
  int n = 0;
  for (uint8_t cell : grid_->cells) n += (cell >> slot) & 1;
  return n;
}

std::unique_ptr<TextureAtlas> CreateGlyphAtlas() {
  // Queried once, on the first call, which therefore needs a current GL context; a limit left at 0
  // falls back to 2048. At the cap of 2304, cells of 256 give 9 columns and 81 cells per slot.
  static int32_t side = [] {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (limit <= 0) limit = 2048;
    return std::min<int32_t>(limit, 2304);
  }();
  return std::make_unique<TextureAtlas>(side, side, 256, 256, GL_NEAREST, GL_NEAREST);
}

std::unique_ptr<TextureAtlas> CreateImageAtlas(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight) {
  return std::make_unique<TextureAtlas>(width, height, cellWidth, cellHeight, GL_LINEAR, GL_LINEAR);
}

}  // namespace gpu
