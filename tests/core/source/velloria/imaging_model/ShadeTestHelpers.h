// Shared helpers of the shading tests: an identity colour converter, a ramp function and a blit of
// a shading painter into an RGB raster with alpha.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "PaintHelpers.h"
#include "velloria/imaging_model/SmoothShadeSampler.h"

namespace velloria::imaging_model::testing {

class IdentityConverter final : public ShadeColorConverter {
 public:
  explicit IdentityConverter(int32_t n) : n_(n) {}
  void Convert(float* dst, const float* src) override { std::copy(src, src + n_, dst); }

 private:
  int32_t n_;
};

// t → (t, 0, 1 − t); with two inputs (u, v) → (u, v, 0).
class RampFunction final : public SmoothShadeFunction<float> {
 public:
  explicit RampFunction(int32_t inputs = 1) : inputs_(inputs) {}
  void Evaluate(float* out, const float* in) const override {
    if (inputs_ == 1) {
      out[0] = in[0], out[1] = 0, out[2] = 1 - in[0];
    } else {
      out[0] = in[0], out[1] = in[1], out[2] = 0;
    }
  }
  int32_t OutputCount() const override { return 3; }

 private:
  int32_t inputs_;
};

struct Px {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct Image {
  IntRect rect;
  std::vector<Px> px;
  const Px& at(int32_t x, int32_t y) const {
    return px[static_cast<size_t>((y - rect.y0) * (rect.x1 - rect.x0) + (x - rect.x0))];
  }
};

// Blits `painter` into a cleared RGB-with-alpha raster over `rect` (null paints nothing).
inline Image Render(TransientHeap& heap, RasterPainter* painter, const IntRect& rect) {
  Raster* r = Raster::CreateCleared(heap, heap, rect, BgraLayout(), true);
  if (painter) BlitPainter(DeviceRegion::FromRect(rect), r->stored, nullptr, *painter, heap);
  Image img{rect, {}};
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      img.px.push_back(Px{*r->color_ref.Address(x, y, 0), *r->color_ref.Address(x, y, 1),
                          *r->color_ref.Address(x, y, 2), *r->alpha_ref.Address(x, y)});
    }
  }
  return img;
}

inline SmoothShadeSetup ShadeSetup(const IntRect& rect, const Matrix& m = Matrix{}) {
  SmoothShadeSetup s;
  s.region = DeviceRegion::FromRect(rect);
  s.dest_components = 3;
  s.matrix = m;
  return s;
}

}  // namespace velloria::imaging_model::testing
