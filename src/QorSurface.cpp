/*
 * Moves painted pixels into tiles, inverts them to gray for night mode and provides the memory
 * bitmap that painting can fill. Tile code checks its pixels out, changes them and checks them in
 * again, and setTileStateChecked inverts a tile just before it counts as painted. The pixel layout
 * decides the bytes per pixel and where the colour bytes lie, so the inversion and the fill leave
 * layouts they do not know untouched.
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <mutex>
#include <vector>

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorPixelMemory.h"
#include "talvoreader/QorTile.h"

namespace talvoreader {

// The low bits give the colour size and the 0x330 bits add one byte: layout 34 is 0x22, so it has
// 3 + 1 = 4 bytes.
int bytesPerPixelForLayout(int layout) {
  int bytes = (layout & 0x3) ? 3 : (layout & 0xC) ? 2 : 1;
  if (layout & 0x330) ++bytes;
  return bytes;
}

int getBytesPerPixel(int layout) {
  static std::once_flag once;
  static int bytes = 0;
  std::call_once(once, [layout] { bytes = bytesPerPixelForLayout(layout); });
  return bytes;
}

// Each colour byte becomes 255 minus the pixel's average: 10, 20 and 30 average 20 and all become
// 235. The fourth byte is never written.
void QorSurface::flipColorsInGrayScale(uint8_t* pixels, size_t count) {
  const int layout = getPixelLayout();
  if (getBytesPerPixel(layout) != 4) MIRA_CONSISTENCY_FAILURE();
  if (!pixels) return;
  size_t first;  // the first colour byte of a pixel
  switch (layout) {
    case 17: case 18: case 257: case 258: first = 1; break;
    case 33: case 34: case 513: case 514: first = 0; break;
    default: return;
  }
  for (uint8_t* p = pixels + first; count > 0; --count, p += 4) {
    const auto gray = static_cast<uint8_t>(255 - (p[0] + p[1] + p[2]) / 3);
    p[0] = p[1] = p[2] = gray;
  }
}

void QorTile::flipTileColorsInGrayScale() {
  const int w = mTileSize.width, h = mTileSize.height;
  if (w <= 0 || h <= 0) return;
  size_t stride = 0;
  uint8_t* pixels = checkOut(0, 0, w, h, &stride);
  if (!pixels) return;
  flipColorsInGrayScale(pixels, static_cast<size_t>(w) * static_cast<size_t>(h));
  checkIn(pixels);
}

void QorTile::copyPixels(const unsigned char* source, size_t numBytes, size_t sourceWidth, bool flipToGray) {
  const int w = mTileSize.width, h = mTileSize.height;
  if (!source || w <= 0 || h <= 0) return;
  prepareForCopy();
  size_t stride = 0;
  uint8_t* pixels = checkOut(0, 0, w, h, &stride);
  if (!pixels) return;
  const size_t rows = static_cast<size_t>(h);
  const size_t width = static_cast<size_t>(w);
  bool copied = false;
  if (sourceWidth == width) {
    // One block, when the tile can hold it.
    if (numBytes <= rows * stride) {
      std::memcpy(pixels, source, numBytes);
      copied = true;
    }
  } else if (sourceWidth > width) {
    // Row by row from a wider source, when the source holds every row read.
    const size_t bpp = static_cast<size_t>(getBytesPerPixel(getPixelLayout()));
    const size_t sourceRow = bpp * sourceWidth;
    // The divisions bound the products before they are formed, so the size test cannot wrap. The
    // last row needs only stride bytes: 256 rows of 1024 bytes from a source 300 pixels wide, at 4
    // bytes each, need 255 * 1200 + 1024 = 307024.
    if (sourceWidth <= SIZE_MAX / bpp && (rows - 1) <= (SIZE_MAX - stride) / sourceRow &&
        (rows - 1) * sourceRow + stride <= numBytes) {
      for (size_t y = 0; y < rows; ++y) std::memcpy(pixels + y * stride, source + y * sourceRow, stride);
      copied = true;
    }
  }
  if (copied && flipToGray) flipColorsInGrayScale(pixels, width * rows);
  // Runs even when nothing was copied, since every successful checkOut needs its checkIn.
  checkIn(pixels);
}

void QorTile::setTileStateChecked(int32_t state, bool alreadyConverted) {
  // Pixels already converted must not be inverted twice, which would turn them back to light. The
  // inversion comes before the state is set, so the tile is not marked painted with its day
  // colours.
  if (state == kTileStatePainted && !alreadyConverted && QorApp::Get().getNightMode()) flipTileColorsInGrayScale();
  setTileState(state);
}

QorBitmap::QorBitmap(int32_t width, int32_t height, int32_t pixelLayout, const QorTileKey& key)
    : QorSurface(zqdoc::kMemorySurface),
      mWidth(width < 0 ? 0 : width),
      mHeight(height < 0 ? 0 : height),
      mPixelLayout(pixelLayout),
      mKey(key) {
  const uint64_t bytes =
      static_cast<uint64_t>(mWidth) * static_cast<uint64_t>(bytesPerPixelForLayout(pixelLayout)) * static_cast<uint64_t>(mHeight);
  // The limit is inclusive: 16384 by 16384 pixels of 4 bytes are exactly 2^30 and pass.
  if (bytes > (uint64_t{1} << 30)) MIRA_CONSISTENCY_FAILURE();
  // A bitmap of a few tiles is megabytes, written whole at once (its paper, then the page): it is
  // a large pixel buffer as a tile's is. It is given back as soon as its tiles have their pixels,
  // rather than kept for the next bitmap, so that it never adds to what the tiles hold.
  const size_t size = size_t(bytes ? bytes : 1);
  void* memory = pixelmemory::acquire(size);
  if (!memory) throw std::bad_alloc();
  mBuffer = std::unique_ptr<uint8_t, FreeBuffer>(static_cast<uint8_t*>(memory), FreeBuffer{size});
}

// The deleter carries the size because releasing the memory needs it.
void QorBitmap::FreeBuffer::operator()(uint8_t* p) const { pixelmemory::release(p, bytes, false); }

size_t QorBitmap::rowBytes() const {
  return static_cast<size_t>(mWidth) * static_cast<size_t>(bytesPerPixelForLayout(mPixelLayout));
}

// Only the start corner is checked; the end corner is ignored. The pointer leads straight into the
// buffer, and rows are a full bitmap width apart.
uint8_t* QorBitmap::checkOut(int xMin, int yMin, int, int, size_t* rowBytes) {
  if (xMin < 0 || yMin < 0 || xMin >= mWidth || yMin >= mHeight) return nullptr;
  if (rowBytes) *rowBytes = this->rowBytes();
  const size_t bpp = static_cast<size_t>(bytesPerPixelForLayout(mPixelLayout));
  return mBuffer.get() + bpp * (static_cast<size_t>(xMin) + static_cast<size_t>(yMin) * static_cast<size_t>(mWidth));
}

// The rectangle is clipped to the bitmap, and an empty one or a layout without 4 bytes per pixel
// does nothing. One row is built once and copied to each line.
void QorBitmap::fill(int xMin, int yMin, int xMax, int yMax, int rgb) {
  const int x0 = xMin < 0 ? 0 : xMin, y0 = yMin < 0 ? 0 : yMin;
  const int x1 = xMax > mWidth ? mWidth : xMax, y1 = yMax > mHeight ? mHeight : yMax;
  if (x1 <= x0 || y1 <= y0 || bytesPerPixelForLayout(mPixelLayout) != 4) return;
  const auto r = static_cast<uint8_t>((rgb >> 16) & 0xFF), g = static_cast<uint8_t>((rgb >> 8) & 0xFF),
             b = static_cast<uint8_t>(rgb & 0xFF);
  uint8_t px[4];
  switch (mPixelLayout) {
    case 34: case 514: px[0] = b; px[1] = g; px[2] = r; px[3] = 0xFF; break;
    case 33: case 513: px[0] = r; px[1] = g; px[2] = b; px[3] = 0xFF; break;
    case 17: case 257: px[0] = 0xFF; px[1] = r; px[2] = g; px[3] = b; break;
    default: return;
  }
  const size_t count = static_cast<size_t>(x1 - x0);
  std::vector<uint8_t> row(count * 4);
  for (size_t i = 0; i < count; ++i) std::memcpy(row.data() + i * 4, px, 4);
  for (int y = y0; y < y1; ++y)
    std::memcpy(mBuffer.get() + static_cast<size_t>(y) * rowBytes() + static_cast<size_t>(x0) * 4, row.data(), row.size());
}

}  // namespace talvoreader
