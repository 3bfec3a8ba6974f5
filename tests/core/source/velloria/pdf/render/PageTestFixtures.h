// Shared fixtures of the page tests: one-page documents written by the test and drawn into
// 40 x 40 device pixels at 72 dpi, read back pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render::pagetest {

constexpr int kSize = 40;  // pages are 40 x 40 points, drawn at 72 dpi

struct Client final : PaintClient {
  void DrawingFinished(const velloria::error* e) override {
    if (e) failure = *e;
  }
  void ReportEvent(int32_t a, int32_t b, int32_t c) override { events.push_back({a, b, c}); }
  std::optional<velloria::error> failure;
  std::vector<std::vector<int32_t>> events;
};

// The colour expected at a device pixel of a picture (y down).
struct Probe {
  int x, y;
  int r, g, b;
};

struct Picture {
  bool gray = false;
  std::vector<uint8_t> px;  // BGRX, or one byte a pixel when gray
  Client client;
  // R, G, B of device pixel (x, y), y down (gray repeated).
  std::vector<int> At(int x, int y) const {
    if (gray) {
      const int v = px[static_cast<size_t>(y * kSize + x)];
      return {v, v, v};
    }
    const uint8_t* p = &px[static_cast<size_t>((y * kSize + x) * 4)];
    return {p[2], p[1], p[0]};
  }
};

// Checks the picture's red, green and blue at each of `probes`, each within `tolerance`.
inline void ExpectProbes(const Picture& pic, const std::vector<Probe>& probes, int tolerance) {
  for (const Probe& p : probes) {
    const std::vector<int> rgb = pic.At(p.x, p.y);
    EXPECT_NEAR(rgb[0], p.r, tolerance) << "R at " << p.x << "," << p.y;
    EXPECT_NEAR(rgb[1], p.g, tolerance) << "G at " << p.x << "," << p.y;
    EXPECT_NEAR(rgb[2], p.b, tolerance) << "B at " << p.x << "," << p.y;
  }
}

// The test page's matrix to device pixels at `scale` pixels a point, and its size in pixels.
struct PagePixels {
  Matrix m;
  int32_t w = 0, h = 0;
};

inline PagePixels PageAt(float scale) {
  const float box[4] = {0, 0, kSize, kSize};
  PagePixels p;
  p.m = PageMatrix(box, 0, scale, p.w, p.h);
  return p;
}

// Adds `objects` in order; a body holding "\nstream\n" becomes a stream of the dictionary before
// it and the data after it.
inline void AddObjects(mira::testkit::PdfBuilder& b, const std::vector<std::string>& objects) {
  for (const std::string& o : objects) {
    const size_t split = o.find("\nstream\n");
    if (split == std::string::npos) {
      b.Add(o);
    } else {
      b.AddStream(o.substr(0, split), o.substr(split + 8));
    }
  }
}

// One page of kSize points with `content`, page resources `resources` (none when empty) and
// further objects from number 4 on; `catalogExtra` goes into the catalog, `pageExtra` into the page.
inline std::string Document(const std::string& content, const std::string& resources,
                            const std::vector<std::string>& objects = {}, const std::string& catalogExtra = "",
                            const std::string& pageExtra = "") {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
  AddObjects(b, objects);
  const int contents = b.AddStream("", content);
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R " + catalogExtra + " >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " + std::to_string(kSize) +
                  " " + std::to_string(kSize) + "] /Resources " + (resources.empty() ? "<< >>" : resources) +
                  " /Contents " + std::to_string(contents) + " 0 R " + pageExtra + " >>");
  return b.Build(catalog);
}

// Draws page 1 of `pdf` over white pixels; `then` may paint more over the same pixels with the
// document and the page matrix.
template <typename Then>
std::unique_ptr<Picture> Draw(const std::string& pdf, bool gray, Then&& then) {
  ThreadLocalStoreScope scope;
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(store);
  auto pic = std::make_unique<Picture>();
  pic->gray = gray;
  const uint32_t row = gray ? kSize : kSize * 4;
  pic->px.assign(static_cast<size_t>(row) * kSize, 255);
  const auto [m, w, h] = PageAt(1.0f);
  EXPECT_EQ(w, kSize);
  EXPECT_EQ(h, kSize);
  DrawPageIntoPixels(&pic->client, record, 0, m, pic->px.data(), kSize, kSize, row, gray);
  then(*pic, record, m);
  return pic;
}

inline std::unique_ptr<Picture> Draw(const std::string& pdf, bool gray = false) {
  return Draw(pdf, gray, [](Picture&, DocumentRecord&, const Matrix&) {});
}

}  // namespace velloria::pdf::render::pagetest
