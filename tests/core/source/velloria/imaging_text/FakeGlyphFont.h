// A font program for painter tests: glyph g renders as a w x h block of coverage byte (g & 0xFF)
// whose top-left pixel is the glyph origin, cut to the key's clip when it has one; glyph 0 is empty
// and glyph 0xDEAD fails to render.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>

#include "velloria/fonts/Font.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model::testing {

inline constexpr uint32_t kFailingGlyph = 0xDEAD;

class FakeGlyphFont final : public fonts::Font {
 public:
  FakeGlyphFont(bool parallel, std::pair<int32_t, int32_t> scale = {1, 1}, int32_t w = 4, int32_t h = 4)
      : fonts::Font(nullptr), parallel_(parallel), scale_(scale), w_(w), h_(h) {}

  bool HasGlyphOutlines() const override { return false; }
  std::pair<int32_t, int32_t> GetRasterScale(const fonts::Matrix&) const override { return scale_; }
  const float* GetFontBBox() const override { return bbox_; }
  uint32_t GetGlyphCount() const override { return 65536; }
  const float* GetFontMatrix() const override { return matrix_; }
  int32_t GetGlyphLookupKind() const override { return fonts::kLookupByIndex; }
  std::vector<std::string> GetGlyphNames() const override { return {}; }
  std::vector<std::string> GetBuiltinEncoding() const override { return {}; }
  std::vector<uint16_t> GetCMapEncoding(int32_t, bool, std::vector<std::string>*) const override { return {}; }
  bool AllowsParallelRasterization() const override { return parallel_; }
  std::unique_ptr<fonts::BitmapCache> CreateBitmapCache(const fonts::Matrix& m, bool) const override {
    return std::make_unique<Cache>(*this, m);
  }

  mutable std::atomic<int> renders{0};

 private:
  class Cache final : public fonts::BitmapCache {
   public:
    Cache(const FakeGlyphFont& f, const fonts::Matrix& m) : BitmapCache(m, f.scale_), font_(f) {}
    fonts::Bitmap* RenderGlyph(const fonts::BitmapCacheKey& key, const std::shared_ptr<const fonts::Font>&,
                               fonts::BitmapStore& store) override {
      ++font_.renders;
      if (key.glyph == kFailingGlyph) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "bad glyph");
      fonts::IntRect r = key.glyph == 0 ? fonts::IntRect{} : fonts::IntRect{0, 0, font_.w_, font_.h_};
      if (key.explicit_bounds) {
        // Cut to the key's clip, as the outline programs do.
        r = fonts::IntRect{std::max(r.x0, key.bounds.x0), std::max(r.y0, key.bounds.y0),
                           std::min(r.x1, key.bounds.x1), std::min(r.y1, key.bounds.y1)};
        if (r.Empty()) r = fonts::IntRect{};
      }
      fonts::Bitmap* b = AllocateBitmap(store, r);
      fonts::Bitmap::Init(b, r);
      b->glyph = key.glyph;
      b->phase = key.phase;
      for (int32_t i = 0; i < b->width() * b->height(); ++i) b->coverage()[i] = static_cast<uint8_t>(key.glyph);
      return b;
    }

   private:
    const FakeGlyphFont& font_;
  };

  bool parallel_;
  std::pair<int32_t, int32_t> scale_;
  int32_t w_, h_;
  float bbox_[4] = {0, 0, 1, 1};
  float matrix_[6] = {1, 0, 0, 1, 0, 0};
};

}  // namespace velloria::imaging_model::testing
