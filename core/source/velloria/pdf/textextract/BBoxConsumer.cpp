#include "velloria/pdf/textextract/BBoxConsumer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "velloria/content/InlineImage.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Object.h"
#include "velloria/pdf/render/BuiltInAppearances.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::textextract {

namespace {

// Damage in one annotation is skipped; running out of memory or stack is not damage.
void RethrowIfNotDamage(const velloria::error& e) {
  if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
}

}  // namespace

bool IsLinkAnnotation(const store::Dictionary& annotation) {
  // The renderer draws link borders by the same test, so that what the structure links is what the
  // page shows as a link.
  return render::IsLinkLike(annotation);
}

BBoxConsumer::BBoxConsumer(store::Store* store, const render::GStateConsumerContext& context,
                           content::ContentRecord* record, render::DocumentCaches* caches, int32_t pageIndex,
                           const store::Dictionary& page)
    : TextDLConsumer(store, context, record, caches, pageIndex, FoldSwitches{}) {
  store::Object annots;
  try {
    annots = page.Get("Annots");
  } catch (const velloria::error& e) {
    RethrowIfNotDamage(e);
    return;
  }
  if (!annots.IsArray()) return;  // not an array: no links
  const store::Array list = annots.AsArray();
  const size_t n = list.Count();
  linkRects_.reserve(std::min<size_t>(n, 4096));
  for (size_t i = 0; i < n; ++i) {
    GraphicBox r;
    try {
      const store::Object a = list.Get(i);
      if (a.IsDictionary()) {
        const store::Dictionary d = a.AsDictionary();
        if (IsLinkAnnotation(d)) {
          const store::Object rect = d.Get("Rect");
          if (rect.IsArray()) {
            const store::Rect q = store::GetRectangle(rect.AsArray());
            if (std::isfinite(q.x0) && std::isfinite(q.y0) && std::isfinite(q.x1) && std::isfinite(q.y1))
              r = GraphicBox{q.x0, q.y0, q.x1, q.y1};
          }
        }
      }
    } catch (const velloria::error& e) {
      RethrowIfNotDamage(e);
      r = GraphicBox{};
    }
    linkRects_.push_back(r);
  }
}

void BBoxConsumer::AddImageBox() {
  const render::Matrix& m = state().deviceMatrix;
  float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
  const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& c : corners) {
    float o[2];
    render::MapPoint(m, c[0], c[1], o[0], o[1]);
    for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], o[k]), hi[k] = std::max(hi[k], o[k]);
  }
  if (std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(hi[0]) && std::isfinite(hi[1]))
    graphicBoxes_.push_back(GraphicBox{lo[0], lo[1], hi[0], hi[1]});
}

int32_t BBoxConsumer::DoImageXObject(const char* name) {
  AddImageBox();
  return TextDLConsumer::DoImageXObject(name);
}

int32_t BBoxConsumer::DrawInlineImage(const content::InlineImageDescription& d, content::InlineImagePipe& pipe) {
  if (!d.imageMask) AddImageBox();
  return TextDLConsumer::DrawInlineImage(d, pipe);
}

bool BBoxConsumer::BeginTextRun(int32_t, bool) {
  const render::GlyphGeometryInfo* run = currentRun();
  if (!run || run->glyphs().empty()) return false;
  Signature sig;
  const auto& g = run->glyphs();
  sig.glyphCount = g.size();
  for (size_t i = 0; i < 16 && i < g.size(); ++i) sig.codes[i] = g[i].code;
  const render::Matrix& m = run->runMatrix();
  float a[2], b[2];
  render::MapPoint(m, g.front().originX, g.front().originY, a[0], a[1]);
  render::MapPoint(m, g.back().endX, g.back().endY, b[0], b[1]);
  const float len = std::hypot(b[0] - a[0], b[1] - a[1]);
  if (len > 0 && std::isfinite(len)) sig.dir[0] = (b[0] - a[0]) / len, sig.dir[1] = (b[1] - a[1]) / len;
  sig.origin[0] = a[0], sig.origin[1] = a[1];
  // A quarter of the font size, but never half the run's own length or more: two narrow glyphs
  // drawn one after the other ("tt") are not one glyph drawn twice.
  sig.tolerance = std::fabs(run->uniformScale()) / 4;
  if (std::isfinite(len)) sig.tolerance = std::min(sig.tolerance, len / 2);
  content::ContentPoint here = position();
  here.stringIndex = 0, here.glyphIndex = 0, here.charIndex = 0, here.charCount = 0, here.isAfter = 0;
  if (havePrevious_ && previous_.glyphCount == sig.glyphCount &&
      std::equal(previous_.codes, previous_.codes + 16, sig.codes) &&
      std::fabs(previous_.dir[0] * sig.dir[1] - sig.dir[0] * previous_.dir[1]) <= 0.01f &&
      std::fabs(previous_.origin[0] - sig.origin[0]) <= previous_.tolerance &&
      std::fabs(previous_.origin[1] - sig.origin[1]) <= previous_.tolerance &&
      previousPosition_.entryIndex != here.entryIndex) {
    repeatedRuns_.push_back(RepeatedRun{previousPosition_, here});
  }
  previous_ = sig;
  previousPosition_ = here;
  havePrevious_ = true;
  return false;
}

}  // namespace velloria::pdf::textextract
