// A canvas that paints into a B-G-R-X image, as the screens' drawing canvas paints into a view:
// a tile's source rectangle scaled into the destination (nearest pixel), and opaque fills. It also
// keeps a log of what it was asked, for the tests that look at the calls themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "talvoreader/QorCanvas.h"
#include "talvoreader/QorTileCache.h"

namespace talvoreader::testing {

class BgrxCanvas : public QorCanvas {
 public:
  struct Call {
    bool fill = false;
    uint32_t rgb = 0;
    QorTileKey key;
    int32_t state = 0;
    zq::IntegralRect src, dest;
  };

  BgrxCanvas(int32_t width, int32_t height, uint32_t background = 0x000000)
      : width_(width), height_(height), pixels_(size_t(width) * height * 4) {
    fillRect({0, 0, width, height}, background);
    calls.clear();
  }

  void drawTile(const QorTileObj& tile, const zq::IntegralRect& src, const zq::IntegralRect& dest) override {
    QorTileObj t = tile;
    calls.push_back({false, 0, t.hasTile() ? t.getKey() : QorTileKey{}, t.getState(), src, dest});
    if (!t.hasTile()) return;
    const int32_t tw = t.getTileSize().width, th = t.getTileSize().height;
    const int32_t sw = src.right - src.left, sh = src.bottom - src.top;
    const int32_t dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // The document thread may move the tile's pixels (to a mapped file) meanwhile: read them
    // under the tile's lock, as the platform tile does when it makes its image.
    t.lock();
    size_t stride = 0;
    const uint8_t* p = t.checkOut(0, 0, tw, th, &stride);
    if (!p) {
      t.unlock();
      return;
    }
    for (int32_t y = std::max(dest.top, 0); y < std::min(dest.bottom, height_); ++y) {
      const int32_t sy = std::clamp(src.top + int32_t(int64_t(y - dest.top) * sh / dh), 0, th - 1);
      for (int32_t x = std::max(dest.left, 0); x < std::min(dest.right, width_); ++x) {
        const int32_t sx = std::clamp(src.left + int32_t(int64_t(x - dest.left) * sw / dw), 0, tw - 1);
        const uint8_t* s = p + size_t(sy) * stride + size_t(sx) * 4;
        uint8_t* d = at(x, y);
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 0xFF;
      }
    }
    t.checkIn(const_cast<uint8_t*>(p));
    t.unlock();
  }

  void fillRect(const zq::IntegralRect& r, uint32_t rgb) override {
    calls.push_back({true, rgb, {}, 0, {}, r});
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, height_); ++y)
      for (int32_t x = std::max(r.left, 0); x < std::min(r.right, width_); ++x) {
        uint8_t* d = at(x, y);
        d[0] = rgb & 0xFF, d[1] = (rgb >> 8) & 0xFF, d[2] = (rgb >> 16) & 0xFF, d[3] = 0xFF;
      }
  }
  void beginDrawing() override { ++begins; }
  void endDrawing() override { ++ends; }

  uint8_t* at(int32_t x, int32_t y) { return pixels_.data() + (size_t(y) * width_ + x) * 4; }
  uint32_t rgbAt(int32_t x, int32_t y) {
    const uint8_t* p = at(x, y);
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool filledWith(uint32_t rgb) const {
    return std::any_of(calls.begin(), calls.end(), [rgb](const Call& c) { return c.fill && c.rgb == rgb; });
  }
  size_t tileDraws() const {
    return size_t(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return !c.fill; }));
  }

  std::vector<Call> calls;
  int begins = 0, ends = 0;

 private:
  int32_t width_, height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace talvoreader::testing
