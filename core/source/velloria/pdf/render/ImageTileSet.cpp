/*
 * Turns a forward-only stream of image rows into bordered tiles, holding one row of tiles in
 * memory at a time. A request for a tile fills its whole tile row, which pulls rows from the chain
 * through a short window of recent rows and cuts each into every tile of that row by bit runs.
 * Callers must therefore finish with one tile row before asking for a later one. The free
 * functions hold the grid arithmetic and the bit copy.
 */
#include "velloria/pdf/render/ImageTileSet.h"

#include <algorithm>
#include <cstring>

#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {

namespace {

constexpr int32_t T = kImageTileSize;
constexpr int32_t B = kImageTileBorder;

// Divides by 2^s rounding up, in 64 bits so that the added term cannot overflow: 5001 with s = 1
// gives 2501.
int32_t ShiftUp(int32_t v, int32_t s) { return static_cast<int32_t>((int64_t(v) + (int64_t(1) << s) - 1) >> s); }

}  // namespace

IntRect AlignSubsectionToTiles(const IntRect& sub, int32_t width, int32_t height, int32_t shift) {
  const int32_t s = std::clamp(shift, 0, 30);
  const int32_t w = ShiftUp(width, s), h = ShiftUp(height, s);
  const int32_t x0 = sub.x0 >> s, y0 = sub.y0 >> s, x1 = ShiftUp(sub.x1, s), y1 = ShiftUp(sub.y1, s);
  // With shift 1, x0 = 5000 becomes 2500, which lies in the tile starting at 2044, so the result
  // is 2042, or 4084 unreduced.
  auto down = [](int32_t v) { return std::max(0, v - v % T - B); };
  auto up = [](int32_t v, int32_t limit) {
    const int64_t next = (int64_t(v) + T - 1) / T * T + B;
    return static_cast<int32_t>(std::min<int64_t>(limit, next));
  };
  IntRect r{down(x0), down(y0), up(x1, w), up(y1, h)};
  // Back to the unreduced grid, within the image.
  auto back = [s](int32_t v, int32_t limit) { return static_cast<int32_t>(std::min<int64_t>(limit, int64_t(v) << s)); };
  // The limit matters because sizes were rounded up: width 5001 at shift 1 reduces to 2501, which
  // scales back to 5002.
  return IntRect{back(r.x0, width), back(r.y0, height), back(r.x1, width), back(r.y1, height)};
}

IntRect TileRect(int32_t column, int32_t row, int32_t width, int32_t height) {
  const int64_t x0 = int64_t(column) * T - B, y0 = int64_t(row) * T - B;
  // The border is added after the limit, so edge tiles reach 2 pixels past the image; column 0
  // starts at -2.
  const int64_t x1 = std::min<int64_t>(width, int64_t(column + 1) * T) + B;
  const int64_t y1 = std::min<int64_t>(height, int64_t(row + 1) * T) + B;
  return IntRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                 static_cast<int32_t>(y1)};
}

ImageTileSet::ImageTileSet(ImagePipe& chain, int32_t width, int32_t height)
    : chain_(chain), rect_(chain.GetRect()), width_(width), height_(height), bpp_(chain.BitsPerPixel()) {
  if (width <= 0 || height <= 0 || bpp_ == 0 || bpp_ > 64 || rect_.x0 < 0 || rect_.y0 < 0 || rect_.x1 > width ||
      rect_.y1 > height || rect_.x0 >= rect_.x1 || rect_.y0 >= rect_.y1)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // Tiles whose inner area meets the rectangle.
  first_column_ = rect_.x0 / T;
  // The last covered pixel is x1 - 1, so a rectangle ending exactly at 2044 does not bring in
  // column 1.
  end_column_ = (rect_.x1 - 1) / T + 1;
  first_row_ = rect_.y0 / T;
  end_row_ = (rect_.y1 - 1) / T + 1;
  next_ = rect_.y0;
  recent_first_ = rect_.y0;
}

const uint8_t* ImageTileSet::RowAt(int32_t y) {
  // Rows above the image repeat the first row, rows below it the last; rows outside the chain's
  // rectangle repeat its nearest row.
  y = std::clamp(y, rect_.y0, rect_.y1 - 1);
  if (y < recent_first_) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);  // already dropped
  while (next_ <= y) {
    const uint8_t* row = chain_.NextRow();
    recent_.emplace_back(row, row + chain_.RowBytes());
    ++next_;
    // Tile row 0 ends with image row 2045 and tile row 1 begins at 2042, so four rows suffice. The
    // returned pointer holds only until its row is dropped here.
    if (recent_.size() > 4) {
      recent_.pop_front();
      ++recent_first_;
    }
  }
  return recent_[static_cast<size_t>(y - recent_first_)].data();
}

void CopyBits(BitCursor& destination, ConstBitCursor& source, uint64_t count) {
  while (count > 0) {
    // Whole bytes can be copied only when both cursors are at a byte start; cursors with different
    // bit offsets never meet here and advance piecewise.
    if (destination.bit == 0 && source.bit == 0 && count >= 8) {
      const uint64_t bytes = count / 8;
      std::memcpy(destination.byte, source.byte, static_cast<size_t>(bytes));
      destination.byte += bytes;
      source.byte += bytes;
      count -= bytes * 8;
      continue;
    }
    // At most the rest of the current byte on either side.
    const int32_t k = static_cast<int32_t>(
        std::min<uint64_t>({count, uint64_t(8 - source.bit), uint64_t(8 - destination.bit)}));
    const uint32_t ones = (1u << k) - 1;
    // With source bit 6, destination bit 3 and 10 bits left, k is 2: the source's lowest two bits
    // land in destination bits 3 and 4.
    const uint32_t bits = (uint32_t{*source.byte} >> (8 - source.bit - k)) & ones;
    const int32_t shift = 8 - destination.bit - k;
    *destination.byte = static_cast<uint8_t>((*destination.byte & ~(ones << shift)) | (bits << shift));
    for (auto* cursor : {&destination.bit, &source.bit}) *cursor += k;
    if (destination.bit == 8) destination.bit = 0, ++destination.byte;
    if (source.bit == 8) source.bit = 0, ++source.byte;
    count -= static_cast<uint64_t>(k);
  }
}

void ImageTileSet::CopyRow(const uint8_t* src, ImageTile& tile, int32_t line) {
  uint8_t* dst = tile.pixels.data() + size_t(line) * tile.row_bytes;
  const int32_t w = tile.rect.x1 - tile.rect.x0;
  // Columns left of the image repeat its first pixel, right of it its last; the columns within it
  // are one run.
  const int32_t lo = std::clamp(rect_.x0 - tile.rect.x0, 0, w), hi = std::clamp(rect_.x1 - tile.rect.x0, lo, w);
  auto copy = [&](int32_t i, int32_t sx, int32_t n) {
    const uint64_t to = uint64_t(i) * bpp_, from = uint64_t(sx) * bpp_;
    BitCursor d{dst + (to >> 3), int32_t(to & 7)};
    ConstBitCursor s{src + (from >> 3), int32_t(from & 7)};
    CopyBits(d, s, uint64_t(n) * bpp_);
  };
  for (int32_t i = 0; i < lo; ++i) copy(i, 0, 1);
  if (hi > lo) copy(lo, tile.rect.x0 + lo - rect_.x0, hi - lo);
  for (int32_t i = hi; i < w; ++i) copy(i, rect_.x1 - 1 - rect_.x0, 1);
}

void ImageTileSet::FillTileRow(int32_t row) {
  tiles_.clear();
  for (int32_t c = first_column_; c < end_column_; ++c) {
    ImageTile tile;
    tile.rect = TileRect(c, row, width_, height_);
    const uint64_t w = uint64_t(tile.rect.x1 - tile.rect.x0), h = uint64_t(tile.rect.y1 - tile.rect.y0);
    const uint64_t row_bytes = (w * bpp_ + 7) / 8;
    if (row_bytes * h > (uint64_t(1) << 30)) ThrowOverflowError();
    tile.row_bytes = static_cast<uint32_t>(row_bytes);
    // Zeros also settle the unused bits at the end of each row, which the bit copy leaves
    // untouched.
    tile.pixels.assign(static_cast<size_t>(row_bytes * h), 0);
    tiles_.push_back(std::move(tile));
  }
  // Tiles of one row share the same vertical range, so the first column's rectangle serves for
  // all.
  const IntRect r = TileRect(first_column_, row, width_, height_);
  for (int32_t y = r.y0; y < r.y1; ++y) {
    const uint8_t* src = RowAt(y);
    for (ImageTile& tile : tiles_) CopyRow(src, tile, y - r.y0);
  }
  current_row_ = row;
}

const ImageTile& ImageTileSet::GetTile(int32_t column, int32_t row) {
  if (column < first_column_ || column >= end_column_ || row < first_row_ || row >= end_row_ || row < current_row_)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  while (current_row_ < row) FillTileRow(std::max(current_row_ + 1, first_row_));
  return tiles_[static_cast<size_t>(column - first_column_)];
}

}  // namespace velloria::pdf::render
