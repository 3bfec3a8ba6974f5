// Fuzz target: hostile path data (any floats, any element kinds, any matrix) through both path
// painters and the blitter, with an optional clip rectangle.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "velloria/imaging_model/BezierRasterPainter.h"
#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"
#include "velloria/runtime/Error.h"

namespace vim = velloria::imaging_model;

// Splits the input into a 32-byte header and path points, then paints that path once into a small
// raster. Bytes 0 to 23 are the matrix, 24 the mode, 25 and 26 the size, 27 and 28 the signed
// origin; 29 to 31 are skipped. A shorter input ends at once, so these fixed offsets stay in
// range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 32) return 0;
  float m[6];
  std::memcpy(m, data, sizeof m);
  const uint8_t mode = data[24];
  // The modulo keeps each side between 1 and 64, so the raster is never empty: a byte of 200 gives
  // 1 + 8 = 9.
  const int32_t w = 1 + data[25] % 64, h = 1 + data[26] % 64;
  const int32_t ox = static_cast<int8_t>(data[27]), oy = static_cast<int8_t>(data[28]);
  data += 32;
  size -= 32;
  // Trailing bytes that do not fill a 12-byte point are ignored: a 60-byte input leaves 28, which
  // makes two points.
  std::vector<vim::PathPoint> path(size / 12);
  for (size_t i = 0; i < path.size(); ++i) {
    std::memcpy(&path[i], data + 12 * i, 12);
    path[i].kind &= 7;  // keep unknown kinds too (4 to 7)
  }
  const vim::Matrix matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  const vim::IntRect rect{ox, oy, ox + w, oy + h};
  velloria::TransientHeap heap(16384, 4096);
  try {
    vim::Raster* r = vim::Raster::Create(heap, heap, rect, vim::PixelLayout{0, 1, 1, 0, 0, 0, 0, 2, 0, 0});
    vim::ClipRegion clip(heap, vim::IntRect{ox + 1, oy + 2, ox + w / 2 + 1, oy + h - 1});
    vim::ClipRegion* c = (mode & 8) ? &clip : nullptr;
    const vim::PathRange range(path.data(), path.size());
    const vim::DeviceRegion region = vim::DeviceRegion::FromRect(rect);
    // The low two bits pick the painter, bit 3 the clip and bit 4 the last flag, which the thin
    // stroke case ignores. Mode 26 (16 + 8 + 2) is the text painter, clipped, with the flag set.
    switch (mode % 4) {
      case 0: {
        vim::FillPathRasterPainter p(heap, nullptr, region, range, matrix, nullptr, mode & 16);
        vim::BlitPainter(region, r->stored, c, p, heap);
        break;
      }
      case 1: {
        vim::ThinStrokeRasterPainter p(heap, nullptr, region, range, matrix, nullptr, false);
        vim::BlitPainter(region, r->stored, c, p, heap);
        break;
      }
      case 2: {
        vim::TextPathRasterPainter p(heap, nullptr, region, range, matrix, nullptr, mode & 16);
        vim::BlitPainter(region, r->stored, c, p, heap);
        break;
      }
      default: {
        vim::EdgeListFillPainter p(heap, nullptr, region, range, matrix, mode & 16);
        vim::BlitPainter(region, r->stored, c, p, heap);
        break;
      }
    }
  } catch (const velloria::error&) {
    // Corrupt data is reported as an engine error; anything else is a fault.
  }
  return 0;
}
