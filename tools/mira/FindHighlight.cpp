/*
 * Turns text matches into quadrilaterals and paints them in yellow over rendered pages. MatchQuads
 * gets the corners from text extraction, in page coordinates. WriteHighlightedPages draws each
 * page with its annotations into a pixel buffer, then has PaintHighlights map the quads through
 * the same page matrix and blend them in. A page that fails is reported and passed over while the
 * others go on, except that running out of memory while reading a page is thrown to the caller.
 */
#include "FindHighlight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "Command.h"
#include "OpenDocument.h"
#include "OutputFile.h"
#include "RenderOutput.h"
#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/textextract/HighlightMarkHandler.h"
#include "velloria/runtime/Error.h"

namespace mira {

namespace content = velloria::pdf::content;
namespace render = velloria::pdf::render;
namespace textextract = velloria::pdf::textextract;
namespace imaging = velloria::imaging_model;

std::vector<MatchQuad> MatchQuads(const textextract::TextExtractionSettings& settings, textextract::TextInfoCache& cache,
                                  const content::ContentRange& match) {
  std::vector<MatchQuad> quads;
  // A match may run backwards, with its start on a later page than its end, so the page range is
  // ordered first.
  const int32_t first = std::min(match.start.page, match.end.page);
  const int32_t last = std::max(match.start.page, match.end.page);
  for (int32_t page = first; page <= last; ++page) {
    textextract::HighlightPath path;
    // A page whose text cannot be laid out again gives no quadrilaterals; the match stays listed.
    try {
      textextract::ComputeHighlight(path, settings, &cache, page, match, false,
                                    textextract::HighlightSource::kTextInfo);
    } catch (const velloria::error& e) {
      // Running out of memory is not a fault of this page, and going on would only repeat it, so
      // it goes up to the caller.
      if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
      // Pages count from zero in the code and from one in messages.
      std::fprintf(stderr, "mira find: page %ld: no highlight geometry (%s)\n", static_cast<long>(page) + 1,
                   DescribeEngineError(e).c_str());
      continue;
    }
    for (const auto& q : path.Quads()) quads.push_back(q);
  }
  return quads;
}

std::string QuadLine(const MatchQuad& q) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "  quad %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f\n", q[0], q[1], q[2], q[3], q[4], q[5],
                q[6], q[7]);
  return buf;
}

namespace {

// Whether (x, y) lies inside the quadrilateral `p` (four device points), by the nonzero rule.
bool Inside(const float (&p)[8], float x, float y) {
  // Counts the edges crossed by a ray from the point towards larger x, +1 for rising y and -1 for
  // falling y. In the square (0,0) (2,0) (2,2) (0,2), the point (1,1) crosses only the edge at x =
  // 2, which gives 1 and so inside.
  int winding = 0;
  for (int i = 0; i < 4; ++i) {
    const float x0 = p[2 * i], y0 = p[2 * i + 1];
    // The remainder closes the shape: for the fourth edge, i = 3, the end point is read from
    // indices 0 and 1.
    const float x1 = p[(2 * i + 2) % 8], y1 = p[(2 * i + 3) % 8];
    // Counting only one end as on the line skips horizontal edges and keeps a corner shared by two
    // edges from being counted twice.
    if ((y0 <= y) != (y1 <= y)) {
      const float cross = (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0);
      if (y1 > y0 ? cross > 0 : cross < 0) winding += y1 > y0 ? 1 : -1;
    }
  }
  return winding != 0;
}

// Coverage (0..255) of every pixel by the union of the quadrilaterals, 4 x 4 samples a pixel.
void Cover(const std::vector<MatchQuad>& quads, const float (&m)[6], std::vector<uint8_t>& coverage, int32_t width,
           int32_t height) {
  constexpr int kGrid = 4;
  for (const MatchQuad& q : quads) {
    float d[8];
    bool finite = true;
    for (int k = 0; k < 4; ++k) {
      const float x = q[2 * k], y = q[2 * k + 1];
      // Maps the corner from page coordinates to device pixels with the six matrix values.
      d[2 * k] = m[0] * x + m[2] * y + m[4];
      d[2 * k + 1] = m[1] * x + m[3] * y + m[5];
      finite = finite && std::isfinite(d[2 * k]) && std::isfinite(d[2 * k + 1]);
    }
    // Infinite or NaN corners have no pixel range, and converting them to integers would be
    // undefined.
    if (!finite) continue;
    const float lox = std::min({d[0], d[2], d[4], d[6]}), hix = std::max({d[0], d[2], d[4], d[6]});
    const float loy = std::min({d[1], d[3], d[5], d[7]}), hiy = std::max({d[1], d[3], d[5], d[7]});
    // Clamping happens before the cast, which keeps the float within the integer's range and the
    // loops within the coverage buffer.
    const int32_t x0 = static_cast<int32_t>(std::clamp(std::floor(lox), 0.0f, static_cast<float>(width)));
    const int32_t x1 = static_cast<int32_t>(std::clamp(std::ceil(hix), 0.0f, static_cast<float>(width)));
    const int32_t y0 = static_cast<int32_t>(std::clamp(std::floor(loy), 0.0f, static_cast<float>(height)));
    const int32_t y1 = static_cast<int32_t>(std::clamp(std::ceil(hiy), 0.0f, static_cast<float>(height)));
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        int hits = 0;
        // Samples sit at the centres of a 4 by 4 grid, at 0.125, 0.375, 0.625 and 0.875 of the
        // pixel.
        for (int sy = 0; sy < kGrid; ++sy)
          for (int sx = 0; sx < kGrid; ++sx)
            hits += Inside(d, x + (sx + 0.5f) / kGrid, y + (sy + 0.5f) / kGrid) ? 1 : 0;
        // Adding half the divisor rounds to nearest: 8 hits give (2040 + 8) / 16 = 128, and 16
        // hits give 255.
        const auto c = static_cast<uint8_t>((hits * 255 + kGrid * kGrid / 2) / (kGrid * kGrid));
        uint8_t& slot = coverage[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        // Taking the larger value instead of adding keeps overlapping quads from darkening a pixel
        // twice.
        slot = std::max(slot, c);
      }
    }
  }
}

class HighlightPaintClient final : public render::PaintClient {
 public:
  // A finish without an error leaves an earlier failure in place, so one client can serve both the
  // page and its annotations.
  void DrawingFinished(const velloria::error* e) override {
    if (e) failure = *e;
  }
  std::optional<velloria::error> failure;
};

constexpr uint64_t kMaxPageBytes = uint64_t{1} << 30;

}  // namespace

// Changes B, G and R in place and leaves the fourth byte alone. The pixels must already hold the
// drawn page, because Multiply works on what is there.
void PaintHighlights(const std::vector<MatchQuad>& quads, const float (&pageMatrix)[6], uint8_t* pixels, int32_t width,
                     int32_t height, size_t rowBytes) {
  if (width <= 0 || height <= 0) return;
  std::vector<uint8_t> coverage(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  Cover(quads, pageMatrix, coverage, width, height);
  // Yellow over the backdrop with Multiply: each channel of the backdrop times the source's, at the
  // coverage's opacity. The pixels are B, G, R, X.
  const imaging::BlendChannelFn multiply = imaging::SeparableBlendChannel(imaging::kBlendMultiply, false);
  // Only blue is zero, so the highlight takes blue away from the page and keeps green and red.
  static const uint32_t kYellowBGR[3] = {0, 255, 255};
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * rowBytes;
    const uint8_t* cov = coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t as = cov[x];
      if (!as) continue;
      uint8_t* px = row + 4 * static_cast<size_t>(x);
      for (int c = 0; c < 3; ++c) {
        const uint32_t cb = px[c];
        // The source colour is scaled by coverage before blending. On a white pixel at coverage
        // 128, blue becomes 255 * 127 / 255 = 127 plus nothing from the source, giving pale
        // yellow; black text stays black.
        const uint32_t cs = imaging::MulDiv255(kYellowBGR[c], as);
        const uint32_t blended = multiply(as, 255, cs, cb);
        px[c] = static_cast<uint8_t>(std::min<uint32_t>(255, imaging::MulDiv255(cb, 255 - as) + blended));
      }
    }
  }
}

// Returns false when at least one page was not written; the files of the other pages remain.
bool WriteHighlightedPages(const std::shared_ptr<velloria::pdf::store::Store>& store, const std::string& path,
                           const std::map<int32_t, std::vector<MatchQuad>>& quadsByPage, const std::string& pattern,
                           double dpi) {
  render::DocumentRecord record(store);
  bool ok = true;
  std::vector<uint8_t> pixels;
  for (const auto& [page, quads] : quadsByPage) {
    const long number = static_cast<long>(page) + 1;
    const std::string out = OutputPathForPage(pattern, static_cast<int32_t>(number));
    HighlightPaintClient client;
    float box[4] = {0, 0, 612, 792};
    int32_t rotation = 0;
    float unit = 1.0f;
    try {
      const velloria::pdf::store::Dictionary dict = velloria::pdf::document::GetPageDictionary(*store, page);
      render::GetPageBox(dict, box, rotation);
      unit = render::PageUserUnit(dict);
    } catch (const velloria::error& e) {
      if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
      std::fprintf(stderr, "mira find: %s: page %ld: %s\n", path.c_str(), number, DescribeEngineError(e).c_str());
      ok = false;
      continue;
    }
    // Tested before the matrix is built, so an oversized page is refused before any pixel memory
    // is allocated.
    if (const std::string over = PageOverPixelLimit(box, dpi, unit); !over.empty()) {
      std::fprintf(stderr, "mira find: %s: page %ld: %s\n", path.c_str(), number, over.c_str());
      ok = false;
      continue;
    }
    int32_t w = 0, h = 0;
    // Page units are 1/72 inch, so 144 dpi with a user unit of 1 scales by 2.
    const render::Matrix m = render::PageMatrix(box, rotation, static_cast<float>(dpi / 72.0 * unit), w, h);
    const size_t rowBytes = (static_cast<size_t>(w) * 4 + 3) & ~static_cast<size_t>(3);
    // The product is taken in 64 bits so that it cannot wrap. The limit itself is allowed: 16384
    // by 16384 pixels at 4 bytes are exactly 2^30.
    if (w <= 0 || h <= 0 || static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(h) > kMaxPageBytes) {
      std::fprintf(stderr, "mira find: %s: page %ld: %dx%d pixels is too large to draw (lower --dpi)\n", path.c_str(),
                   number, w, h);
      ok = false;
      continue;
    }
    // Fills the page with white and also wipes what the previous page left in the shared buffer.
    pixels.assign(rowBytes * static_cast<size_t>(h), 255);
    render::DrawPageIntoPixels(&client, record, page, m, pixels.data(), w, h, static_cast<uint32_t>(rowBytes), false);
    render::DrawAnnotationsIntoPixels(&client, record, page, m, pixels.data(), w, h, static_cast<uint32_t>(rowBytes),
                                      false, false);
    // A drawing error is reported but does not make the result false; the partial picture is still
    // highlighted and written.
    if (client.failure)
      std::fprintf(stderr, "mira find: %s: page %ld: %s (what was drawn was written)\n", path.c_str(), number,
                   DescribeEngineError(client.failure->code).c_str());
    const float pm[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    // Comes after both drawing calls, so the yellow also covers annotations.
    PaintHighlights(quads, pm, pixels.data(), w, h, rowBytes);
    RenderedPixels p{w, h, 4, rowBytes, pixels.data()};
    std::string err;
    // A refused replacement is reported like a failed write, and nothing is written for that page.
    if (std::string why; !OutputMayBeReplaced(out, false, why))
      err = why;
    else
      err = WriteThroughTemporary(out, [&](const std::string& temp) { return WriteRenderedPage(temp, p, out); });
    if (!err.empty()) {
      std::fprintf(stderr, "mira find: %s: cannot write: %s\n", out.c_str(), err.c_str());
      ok = false;
      continue;
    }
    std::printf("highlight: %s\n", out.c_str());
  }
  return ok;
}

}  // namespace mira
