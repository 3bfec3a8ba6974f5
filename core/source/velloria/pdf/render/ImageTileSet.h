// Image tile sets: the samples of one image, as its pipe chain delivers them, cut into tiles of
// 2044 x 2044 image pixels with a 2-pixel border on every side (2048 x 2048 textures), one row of
// tiles at a time. Rows are read from the chain exactly once; only the four rows that neighbouring
// tile rows share are kept between tile rows.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "velloria/imaging_model/ImagePipe.h"
#include "velloria/runtime/TrackedHeap.h"

namespace velloria::pdf::render {

inline constexpr int32_t kImageTileSize = 2044;
inline constexpr int32_t kImageTileBorder = 2;

// `AlignSubsectionToTiles`: the subsection widened to whole tiles (with their borders) of the
// image reduced by 2^shift (width x height are the unreduced size), in unreduced pixels.
IntRect AlignSubsectionToTiles(const IntRect& subsection, int32_t width, int32_t height, int32_t shift);

// A bit position: a byte and the bit within it (0 the most significant, up to 7).
struct BitCursor {
  uint8_t* byte;
  int32_t bit;
};
struct ConstBitCursor {
  const uint8_t* byte;
  int32_t bit;
};

// `CopyBits`: copies `count` bits, most significant first, from `source` to `destination`,
// advancing both; the destination's other bits stay as they are.
void CopyBits(BitCursor& destination, ConstBitCursor& source, uint64_t count);

// The pixels a tile covers: columns c T - 2 .. min(W, (c + 1) T) + 2, rows likewise.
IntRect TileRect(int32_t column, int32_t row, int32_t width, int32_t height);

struct ImageTile {
  IntRect rect;             // image pixels, border included
  uint32_t row_bytes = 0;   // (bits per pixel x width + 7) / 8
  // On the tracked heap, so the memory ceiling and the reclaim of cached entries see it.
  std::vector<uint8_t, kz4::allocator<uint8_t>> pixels;
};

class ImageTileSet {
 public:
  // `chain` delivers the rows of `chain.GetRect()` within an image of width x height pixels (the
  // reduced grid); the tile range is what that rectangle covers.
  ImageTileSet(ImagePipe& chain, int32_t width, int32_t height);

  int32_t first_column() const { return first_column_; }
  int32_t end_column() const { return end_column_; }
  int32_t first_row() const { return first_row_; }
  int32_t end_row() const { return end_row_; }

  // `GetTile`: the tile at (column, row), its tile row filled when it was not yet; rows go
  // forward only (an earlier row is engine error 2).
  const ImageTile& GetTile(int32_t column, int32_t row);

 private:
  void FillTileRow(int32_t row);
  const uint8_t* RowAt(int32_t y);
  void CopyRow(const uint8_t* src, ImageTile& tile, int32_t line);

  ImagePipe& chain_;
  ImageRect rect_;
  int32_t width_, height_;
  uint32_t bpp_;
  int32_t first_column_ = 0, end_column_ = 0, first_row_ = 0, end_row_ = 0;
  int32_t current_row_ = -1;
  std::vector<ImageTile> tiles_;  // the current tile row, one per column of the range
  // The last rows read (at most four), with the index of the first.
  std::deque<std::vector<uint8_t, kz4::allocator<uint8_t>>> recent_;
  int32_t recent_first_ = 0;
  int32_t next_ = 0;  // the next image row the chain delivers
};

}  // namespace velloria::pdf::render
