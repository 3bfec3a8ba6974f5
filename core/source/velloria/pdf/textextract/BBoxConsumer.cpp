/*
 * Collects, in one playback of a page, the layout facts that lie around its text. The constructor
 * reads the link rectangles; after that the drawing callbacks drive a small state machine. A
 * marked figure sequence starts a figure region, while painted paths and images outside one can
 * open a graphic region. The end of a marked sequence closes either kind, and a graphic region
 * also ends at the next text run or figure. Text runs remove graphic regions they cover and are
 * compared with the run before them to find repeats.
 */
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
#include "velloria/color/ColorSpace.h"

namespace velloria::pdf::textextract {

namespace {

// Damage in one annotation is skipped; running out of memory or stack is not damage.
void RethrowIfNotDamage(const velloria::error& e) {
  // Rethrows the exception being handled, so it may be called only from inside a catch block.
  if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
}

}  // namespace

bool IsLinkAnnotation(const store::Dictionary& annotation) {
  // The renderer draws link borders by the same test, so that what the structure links is what the
  // page shows as a link.
  return render::IsLinkLike(annotation);
}

bool IsImageMaskXObject(render::GStateConsumer& consumer, const char* name) {
  const auto& resources = consumer.state().resources;
  if (!resources || !name) return false;
  const store::Object xobjects = resources->Get("XObject");
  if (!xobjects.IsDictionary()) return false;
  const store::Object object = xobjects.AsDictionary().Get(name);
  if (!object.IsDictionary() && !object.IsStream()) return false;
  const store::Object mask = object.AsDictionary().Get("ImageMask");
  return mask.IsBoolean() && mask.BooleanValue();
}

BBoxConsumer::BBoxConsumer(store::Store* store, const render::GStateConsumerContext& context,
                           content::ContentRecord* record, render::DocumentCaches* caches, int32_t pageIndex,
                           const store::Dictionary& page, int32_t rotation, const float* pageBox)
    : TextDLConsumer(store, context, record, caches, pageIndex, FoldSwitches{}, pageBox), rotation_(rotation) {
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
  // The count comes from the file, so the memory reserved in advance is capped; longer lists grow
  // as entries arrive.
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
    // One entry is stored for each array element, whatever it was, so linkRects_[i] belongs to
    // annotation i.
    linkRects_.push_back(r);
  }
}

namespace {

// The bounds of a box mapped through a matrix; false when they are not finite.
bool MapBox(const render::Matrix& m, float x0, float y0, float x1, float y1, GraphicBox& out) {
  float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
  // All four corners are mapped because a turn or skew can make any of them the extreme. A quarter
  // turn taking (x, y) to (-y, x) maps the box 0, 0, 2, 1 to -1, 0, 0, 2.
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  for (const auto& c : corners) {
    float o[2];
    render::MapPoint(m, c[0], c[1], o[0], o[1]);
    for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], o[k]), hi[k] = std::max(hi[k], o[k]);
  }
  if (!std::isfinite(lo[0]) || !std::isfinite(lo[1]) || !std::isfinite(hi[0]) || !std::isfinite(hi[1])) return false;
  out = GraphicBox{lo[0], lo[1], hi[0], hi[1]};
  return true;
}

// Written with negated comparisons so that NaN counts as degenerate along with empty and inverted
// boxes.
bool Degenerate(const GraphicBox& b) { return !(b.x0 < b.x1) || !(b.y0 < b.y1); }

}  // namespace

std::vector<GraphicBox> BBoxConsumer::AllBoxes() const {
  std::vector<GraphicBox> all = graphicBoxes_;
  for (const FigureRegion& r : figureRegions_) all.push_back(r.box);
  for (const FigureRegion& r : graphicRegions_) all.push_back(r.box);
  return all;
}

// Edges are swapped as well as negated so that x0 stays the smaller. At 90 the box 10, 20, 30, 60
// becomes -60, 10, -20, 30: 20 by 40 turns into 40 by 20.
GraphicBox BBoxConsumer::Turned(const GraphicBox& b) const {
  switch (rotation_) {
    case 90: return GraphicBox{-b.y1, b.x0, -b.y0, b.x1};
    case 180: return GraphicBox{-b.x1, -b.y1, -b.x0, -b.y0};
    case 270: return GraphicBox{b.y0, -b.x1, b.y1, -b.x0};
    default: return b;
  }
}

void BBoxConsumer::Contribute(const GraphicBox& box) {
  if (!regionStarted_) {
    regionStarted_ = true;
    region_.start = position();
    region_.box = box;
  } else {
    GraphicBox& r = region_.box;
    r.x0 = std::min(r.x0, box.x0), r.y0 = std::min(r.y0, box.y0);
    r.x1 = std::max(r.x1, box.x1), r.y1 = std::max(r.y1, box.y1);
  }
  region_.end = position();
  regionHasContent_ = true;
}

// The state is read to choose the list but not changed, so callers set the next state afterwards.
// A region that received no box was never started and leaves no entry.
void BBoxConsumer::CloseRegion() {
  if (regionStarted_) {
    if (regionState_ == kInFigure) {
      figureRegions_.push_back(region_);
    } else if (regionState_ == kInGraphics && regionHasContent_) {
      const GraphicBox t = Turned(region_.box);
      // Measured after turning: 10 wide by 190 high gives 19 and is kept, 10 by 200 gives 20 and
      // is dropped.
      const float w = t.x1 - t.x0, h = t.y1 - t.y0;
      // Tall narrow bands (vertical rules between columns) are not regions of their own.
      if (w > 0 && h > 0 && h / w < 20) graphicRegions_.push_back(FigureRegion{region_.start, region_.end, t});
    }
  }
  regionStarted_ = false;
  regionHasContent_ = false;
}

int32_t BBoxConsumer::BeginMarkedContent(bool hasMCID, bool figure, int32_t mcid, int32_t structParents,
                                         store::ObjectResolver* structureStore, const char* ocName) {
  TextDLConsumer::BeginMarkedContent(hasMCID, figure, mcid, structParents, structureStore, ocName);
  if (figure) {
    // The graphics gathered so far are filed before the state changes, otherwise CloseRegion would
    // take them for a figure. Sequences that are not figures leave an open region running.
    if (regionState_ == kInGraphics) CloseRegion();
    regionState_ = kInFigure;
    regionStarted_ = false;
    regionHasContent_ = false;
  }
  return 0;
}

int32_t BBoxConsumer::EndMarkedContent() {
  TextDLConsumer::EndMarkedContent();
  // Nesting is not tracked: any sequence's end closes the region.
  CloseRegion();
  regionState_ = kNoRegion;
  return 0;
}

// What cannot be judged, such as a pattern or an unreadable colour space, counts as visible; false
// is kept for paint found to be white or to leave no mark.
bool BBoxConsumer::ColourVisible(bool stroke) {
  const render::ColorOperands& ops = stroke ? state().strokeColor : state().fillColor;
  if (ops.hasPattern) return true;
  bool subtractive = false;
  uint32_t n = 0;
  try {
    const pdfcolor::ColorSpaceInfo& info = GetColorSpace(stroke);
    if (info.paints_nothing) return false;
    if (info.kind != 1 || !info.space) return true;  // indexed colours and patterns count
    subtractive = info.space->IsSubtractive();
    n = info.components > 0 ? static_cast<uint32_t>(info.components) : 0;
  } catch (const velloria::error& e) {
    RethrowIfNotDamage(e);
    return true;  // a colour space that cannot be made: take the paint as visible
  }
  if (ops.count == 0 || ops.count < n) return true;  // the initial colour: black
  const float white = subtractive ? 0.0f : 1.0f;
  // The last n operands are the ones compared: with four operands and n = 3, indexes 1 to 3. The
  // count test above keeps the subtraction from wrapping. White is 1 1 1 in RGB and 0 0 0 0 in
  // CMYK.
  for (uint32_t k = ops.count - n; k < ops.count; ++k)
    if (ops.values[k] != white) return true;
  return false;
}

int32_t BBoxConsumer::BeginPath(const float (&box)[4], int32_t) {
  std::copy(box, box + 4, pathBox_);
  return 0;
}

int32_t BBoxConsumer::PaintPath(content::DLReader&, int32_t, std::span<const content::PathPoint>, int32_t stroke,
                                int32_t fillRule, int32_t) {
  const bool counts = (stroke && ColourVisible(true)) || (fillRule != 2 && ColourVisible(false));
  if (!counts) return 0;
  if (regionState_ == kNoRegion) regionState_ = kInGraphics;
  // 0.707 of the line width is half the width times the square root of 2, the reach of a square
  // corner: width 2 gives 1.414. The floor below keeps a flat path from having a box without
  // height, which CloseRegion would discard.
  float reach = 0.707f * std::fabs(state().lineWidth);
  if (!(reach > 0)) reach = 0.0001f;
  auto clamp = [](float v) { return std::clamp(v, -FLT_MAX, FLT_MAX); };
  GraphicBox box;
  if (MapBox(state().deviceMatrix, clamp(pathBox_[0] - reach), clamp(pathBox_[1] - reach),
             clamp(pathBox_[2] + reach), clamp(pathBox_[3] + reach), box))
    Contribute(box);
  return 0;
}

// An image fills the unit square of its user space, so mapping 0, 0, 1, 1 gives its place on the
// page. When the mapping fails, no region is opened.
void BBoxConsumer::AddImageBox() {
  GraphicBox box;
  if (!MapBox(state().deviceMatrix, 0, 0, 1, 1, box)) return;
  graphicBoxes_.push_back(box);
  if (regionState_ == kNoRegion) regionState_ = kInGraphics;
  Contribute(box);
}

int32_t BBoxConsumer::DoImageXObject(const char* name) {
  // An image mask (a stencil in the fill colour) counts only inside a region.
  if (regionState_ != kNoRegion || !IsImageMaskXObject(*this, name)) AddImageBox();
  return TextDLConsumer::DoImageXObject(name);
}

int32_t BBoxConsumer::DrawInlineImage(const content::InlineImageDescription& d, content::InlineImagePipe& pipe) {
  if (regionState_ != kNoRegion || !d.imageMask) AddImageBox();
  return TextDLConsumer::DrawInlineImage(d, pipe);
}

bool BBoxConsumer::SameGlyphs(const Signature& a, const Signature& b) {
  if (a.codesFont == b.codesFont && std::equal(a.codes, a.codes + 16, b.codes)) return true;
  if (!a.codesFont && !b.codesFont) return false;
  // Codes of one simple font each: its glyph information maps a code byte to its glyph.
  auto glyphs = [](const Signature& s, int32_t (&out)[16]) {
    std::copy(s.codes, s.codes + 16, out);
    if (!s.codesFont) return;
    const text::GlyphInfo* info = s.codesFont->glyph_info();
    // Stops at the real glyph count so that unused slots stay zero on both sides.
    for (size_t i = 0; i < 16 && i < s.glyphCount; ++i) {
      const uint8_t code = static_cast<uint8_t>(s.codes[i]);
      const uint8_t* cursor = &code;
      text::GlyphRecord r;
      if (info) info->NextGlyph(cursor, &code + 1, r);
      out[i] = static_cast<int32_t>(r.glyph);
    }
  };
  int32_t ga[16], gb[16];
  try {
    glyphs(a, ga);
    glyphs(b, gb);
  } catch (const error& e) {
    // A program that cannot be read gives no glyphs to match.
    if (e.Is(kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr)) throw;
    return false;
  }
  return std::equal(ga, ga + 16, gb);
}

bool BBoxConsumer::BeginTextRun(int32_t, bool) {
  const render::GlyphGeometryInfo* run = currentRun();
  if (!run || run->glyphs().empty()) return false;
  // Closed before the overlap test below, so the region just ended can itself be removed by this
  // text.
  if (regionState_ == kInGraphics) {
    CloseRegion();
    regionState_ = kNoRegion;
  }
  float bounds[4];
  const_cast<render::GlyphGeometryInfo*>(run)->ComputeBounds(bounds);
  GraphicBox textBox;
  const bool haveBox = bounds[0] <= bounds[2] && bounds[1] <= bounds[3] &&
                       MapBox(run->runMatrix(), bounds[0], bounds[1], bounds[2], bounds[3], textBox);
  if (haveBox) {
    // Section breaks: a graphic region under this text is no region; when it is a wide band its
    // top edge is a rule that sections end at.
    const float qw = (textBox.x1 - textBox.x0) / 4, qh = (textBox.y1 - textBox.y0) / 4;
    // The middle half of the text box in each direction: 0 to 40 becomes 10 to 30. Text that only
    // brushes a region's edge therefore leaves it in place.
    const GraphicBox inner{textBox.x0 + qw, textBox.y0 + qh, textBox.x1 - qw, textBox.y1 - qh};
    for (size_t i = 0; i < graphicRegions_.size();) {
      const GraphicBox& g = graphicRegions_[i].box;
      const bool overlaps = !Degenerate(inner) && !Degenerate(g) && g.x0 < inner.x1 && inner.x0 < g.x1 &&
                            g.y0 < inner.y1 && inner.y0 < g.y1;
      if (!overlaps) {
        ++i;
        continue;
      }
      const GraphicBox t = Turned(g);
      const float w = t.x1 - t.x0, h = t.y1 - t.y0;
      // g refers into the vector, so the break is recorded before the erase. After it i is not
      // advanced, because the next region has moved into this slot.
      if (w > 0 && h > 0 && w / h > 2) sectionBreaks_.push_back(SectionBreakRect{g.x0, g.y1, g.x1});
      graphicRegions_.erase(graphicRegions_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (regionState_ == kInFigure) {
    if (haveBox) Contribute(textBox);
    // Forgetting the previous run keeps text after a figure from being paired with text before it.
    havePrevious_ = false;
    previousPosition_ = position();
    return false;
  }
  Signature sig;
  const auto& g = run->glyphs();
  sig.glyphCount = g.size();
  for (size_t i = 0; i < 16 && i < g.size(); ++i) sig.codes[i] = g[i].code;
  if (run->font().glyphs_are_codes()) sig.codesFont = run->state().font;
  const render::Matrix& m = run->runMatrix();
  float a[2], b[2];
  render::MapPoint(m, g.front().originX, g.front().originY, a[0], a[1]);
  render::MapPoint(m, g.back().endX, g.back().endY, b[0], b[1]);
  const float len = std::hypot(b[0] - a[0], b[1] - a[1]);
  // A run with no usable length keeps the direction 0, 0, which passes the parallel test below
  // against any direction.
  if (len > 0 && std::isfinite(len)) sig.dir[0] = (b[0] - a[0]) / len, sig.dir[1] = (b[1] - a[1]) / len;
  sig.origin[0] = a[0], sig.origin[1] = a[1];
  // A quarter of the font size, but never half the run's own length or more: two narrow glyphs
  // drawn one after the other ("tt") are not one glyph drawn twice.
  sig.tolerance = std::fabs(run->uniformScale()) / 4;
  // At a scale of 12 the tolerance is 3; a run only 4 long lowers it to 2.
  if (std::isfinite(len)) sig.tolerance = std::min(sig.tolerance, len / 2);
  content::ContentPoint here = position();
  here.stringIndex = 0, here.glyphIndex = 0, here.charIndex = 0, here.charCount = 0, here.isAfter = 0;
  // The cross product of two unit directions is the sine of their angle, so 0.01 allows about half
  // a degree. SameGlyphs comes last because it may have to read a font program.
  if (havePrevious_ && previous_.glyphCount == sig.glyphCount &&
      std::fabs(previous_.dir[0] * sig.dir[1] - sig.dir[0] * previous_.dir[1]) <= 0.01f &&
      std::fabs(previous_.origin[0] - sig.origin[0]) <= previous_.tolerance &&
      std::fabs(previous_.origin[1] - sig.origin[1]) <= previous_.tolerance &&
      previousPosition_.entryIndex != here.entryIndex && SameGlyphs(previous_, sig)) {
    repeatedRuns_.push_back(RepeatedRun{previousPosition_, here});
  }
  // Each run is compared just with the one before, so text drawn three times in a row gives two
  // pairs: first with second, second with third.
  previous_ = sig;
  previousPosition_ = here;
  havePrevious_ = true;
  return false;
}

}  // namespace velloria::pdf::textextract
