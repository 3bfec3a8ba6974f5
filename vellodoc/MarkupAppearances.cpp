// The generated appearances of highlight, underline, strike-out and ink comments, and the
// properties those comments add to the common ones.
#include "vellodoc/AppearanceWriter.h"
#include "vellodoc/CurveFitting.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFMarkupComments.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "zq/Date.h"
#include "zq/Dict.h"
#include "zq/String.h"
#include "zq/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;
using velloria::pdf::store::Rect;
using velloria::pdf::store::Reference;

namespace {

constexpr double kFitTolerance = 1.0;
// Paths of up to this many numbers are smoothed; longer ones are written as polylines.
constexpr size_t kMaxSmoothedNumbers = 1000;

[[noreturn]] void corrupt() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr); }

vqt::Value key(int id) { return vqt::Value::fromInt(id); }

// Throws on a non-number, an infinity or a NaN, so one bad entry abandons the caller's whole
// operation.
float number(const Object& o) {
  if (!o.IsNumber()) corrupt();
  const float v = o.NumberValue();
  if (!std::isfinite(v)) corrupt();
  return v;
}

struct QuadPoint {
  float x, y;
};

// The form as the comment's normal appearance, its box as /Rect.
void installAppearance(PDFComment& comment, const Rect& box, Reference form) {
  comment.setRect(box, 1);
  Dictionary ap = comment.dictionary().GetOrCreateDictionary("AP");
  ap.SetReference("N", form);
  // Rollover and down appearances fall back to /N when absent; left in place they would go on
  // showing the earlier drawing.
  ap.Remove("R");
  ap.Remove("D");
}

// The points of the outline a highlight would draw along one edge from `start` to `end`.
void addEdgeBounds(AppearanceWriter& w, QuadPoint start, QuadPoint end) {
  // Two control points lie a third of the edge's length from its ends, turned 45 degrees off the
  // edge to the same side. For an edge from (0,0) to (0,12), d is 4 and the points are about
  // (-2.83, 2.83) and (-2.83, 9.17).
  const double d = std::hypot(double(end.x) - start.x, double(end.y) - start.y) / 3;
  const double t1 = std::atan2(double(end.y) - start.y, double(end.x) - start.x);
  const double t2 = std::atan2(double(start.y) - end.y, double(start.x) - end.x);
  const double q = std::numbers::pi / 4;
  w.addBoundsPoint(static_cast<float>(start.x + d * std::cos(t1 + q)), static_cast<float>(start.y + d * std::sin(t1 + q)), true);
  w.addBoundsPoint(static_cast<float>(end.x + d * std::cos(t2 - q)), static_cast<float>(end.y + d * std::sin(t2 - q)), true);
  w.addBoundsPoint(end.x, end.y, true);
  w.addBoundsPoint(start.x, start.y, true);
}

}  // namespace

// The array's length picks the colour space: 1 gray, 3 RGB, 4 CMYK. A missing array or another
// length, the empty array included, gives kNone, on which both generators return and leave the
// present appearance alone. A bad component throws, so callers need a try block.
AppearanceColor readAnnotationColor(PDFComment& comment) {
  AppearanceColor color;
  color.kind = AppearanceColor::kNone;
  const Object c = comment.dictionary().Get("C");
  if (!c.IsArray()) return color;
  const Array a = c.AsArray();
  const size_t n = a.Count();
  if (n != 1 && n != 3 && n != 4) return color;
  for (size_t i = 0; i < n; ++i) color.components[i] = number(a.Get(i));
  color.kind = n == 1 ? AppearanceColor::kGray : n == 3 ? AppearanceColor::kRGB : AppearanceColor::kCMYK;
  return color;
}

// A missing or non-finite /CA means fully opaque; unlike a bad colour component it does not throw.
float readAnnotationOpacity(PDFComment& comment) {
  const Object ca = comment.dictionary().Get("CA");
  if (!ca.IsNumber()) return 1;
  const float v = ca.NumberValue();
  return std::isfinite(v) ? v : 1;
}

// --- Text markup ---

void PDFHighlightComment::generateAppearance(vqt::Dict&) {
  PDFDocument* doc = document();
  if (!doc || !doc->store()) return;
  try {
    EngineEntry entry;
    const AppearanceColor color = readAnnotationColor(*this);
    if (color.kind == AppearanceColor::kNone) return;
    const float opacity = readAnnotationOpacity(*this);
    const std::string subtype(dictionary().GetRequiredName("Subtype").bytes());
    const bool highlight = subtype == "Highlight";
    // A subtype other than Highlight and Underline is drawn as a strike-out.
    const bool underline = subtype == "Underline";
    AppearanceWriter w;
    // Strokes carry the opacity in their graphics state. A highlight gets it later, from the
    // transparency group around the finished form, so it must not be written here as well.
    if (highlight) {
      writeFillColor(w, color);
    } else {
      writeStrokeColor(w, color);
      writeGraphicsStateParams(w, opacity, opacity, 0, true);
    }
    const Object qp = dictionary().Get("QuadPoints");
    if (qp.IsArray()) {
      const Array quads = qp.AsArray();
      const size_t count = quads.Count();
      for (size_t k = 0; 8 * k < count; ++k) {
        // The loop also enters a trailing partial quad so that it is refused: with 12 numbers the
        // first quad is written, then 16 > 12 throws and nothing is installed.
        if (8 * k + 8 > count) corrupt();
        QuadPoint p[4];
        for (size_t i = 0; i < 4; ++i) p[i] = {number(quads.Get(8 * k + 2 * i)), number(quads.Get(8 * k + 2 * i + 1))};
        // The corners come in the order upper left, upper right, lower left, lower right, so p2 to
        // p4 is the right side and p3 to p1 the left.
        const QuadPoint &p1 = p[0], &p2 = p[1], &p3 = p[2], &p4 = p[3];
        writeLineWidth(w, (std::fabs(p2.y - p4.y) + std::fabs(p2.x - p4.x)) * 0.0625f);
        if (highlight) {
          // Up the left side with a bulge, along the top, and down the right side with a bulge;
          // the fill closes the bottom from p4 back to p3. addEdgeBounds repeats the third and the
          // 45 degrees used here, so the two must change together.
          writeMoveTo(w, p3.x, p3.y);
          writeBulgeCurveTo(w, p1.x, p1.y, 1.0 / 3, std::numbers::pi / 4);
          writeLineTo(w, p2.x, p2.y);
          writeBulgeCurveTo(w, p4.x, p4.y, 1.0 / 3, std::numbers::pi / 4);
          writeFill(w);
        } else {
          // Weights in sevenths between the bottom and top edges. With the bottom at 100 and the
          // top at 114, an underline lies at (6*100 + 114) / 7 = 102 and a strike-out at (4*100 +
          // 3*114) / 7 = 106.
          const double lower = underline ? 6 : 4, upper = underline ? 1 : 3;
          auto mix = [&](float a, float b) { return static_cast<float>((lower * a + upper * b) / 7); };
          writeMoveTo(w, mix(p3.x, p1.x), mix(p3.y, p1.y));
          writeLineTo(w, mix(p4.x, p2.x), mix(p4.y, p2.y));
          writeStroke(w);
          // The line alone would give a box about as thin as itself. These points widen the box
          // that becomes /Rect to what a highlight over the same quad would cover.
          addEdgeBounds(w, p3, p1);
          addEdgeBounds(w, p2, p4);
        }
      }
    }
    // Nothing drawn: the appearance the comment has is kept.
    if (!w.boundsTouched()) return;
    velloria::pdf::store::Store& store = *doc->store();
    Reference form = w.finishFormXObject(store, 0);
    // The quads inside were filled without any opacity set. Applying it once to the group keeps
    // overlapping quads from showing darker where they meet.
    if (highlight) form = wrapFormInTransparencyGroup(store, form, opacity, 1);
    installAppearance(*this, w.finalBox(), form);
  } catch (...) {
    // An exception raised while drawing lands here before installAppearance has run, so the
    // comment keeps its earlier appearance.
    reportCurrent("PDFHighlightComment::generateTextMarkupAppearance", kWarning);
  }
}

void PDFHighlightComment::setQuadPoints(vqt::Dict& properties, int create) {
  try {
    EngineEntry entry;
    Dictionary d = dictionary();
    Optional<Array> quads = d.GetOptionalArray("QuadPoints");
    if (!quads && create == 1) quads.Assign(d.GetOrCreateArray("QuadPoints"));
    if (!quads) return;
    // Null properties count as an empty list, and the trimming loop below then empties the array.
    const vqt::Vector list = properties.isNull() ? vqt::Vector() : vqt::Vector::cast(properties.get(key(zqdoc::kPropQuadPoints)));
    const size_t n = list.isNull() ? 0 : list.length();
    for (size_t i = 0; i < n; ++i) {
      float v = 0;
      if (!propertyNumber(list.get(i), v)) corrupt();
      // Existing slots are overwritten in place; once i reaches Count() the write adds a slot at
      // the end.
      quads->SetReal(std::min(i, quads->Count()), v);
    }
    while (quads->Count() > n) quads->Remove(quads->Count() - 1);
  } catch (...) {
    reportCurrent("PDFHighlightComment::setQuadPoints", kWarning);
  }
}

bool PDFHighlightComment::hitTest(zq::DocPoint point, double zoom) {
  // The quads only narrow the common test: a point it rejects is never a hit.
  if (!PDFComment::hitTest(point, zoom)) return false;
  try {
    EngineEntry entry;
    const Object qp = dictionary().Get("QuadPoints");
    if (!qp.IsArray()) return false;
    const Array quads = qp.AsArray();
    // The margin shrinks as the zoom grows, 5 units at zoom 1 and 2.5 at zoom 2, so it stays the
    // same size on screen.
    const double tolerance = 5.0 / zoom;
    // Each whole quad is tested by the box its upper-right and lower-left corners span.
    for (size_t k = 0; 8 * k + 8 <= quads.Count(); ++k) {
      // Numbers 2 to 5 are the second and third points, which are opposite corners; min and max
      // below put them in order whichever way the quad is turned.
      const float x2 = number(quads.Get(8 * k + 2)), y2 = number(quads.Get(8 * k + 3));
      const float x3 = number(quads.Get(8 * k + 4)), y3 = number(quads.Get(8 * k + 5));
      const Rect box = getCommentRectInPageSpace(
          {std::min(x2, x3), std::min(y2, y3), std::max(x2, x3), std::max(y2, y3)}, *this, static_cast<float>(zoom));
      if (box.x0 - tolerance < point.x && point.x < box.x1 + tolerance && box.y0 - tolerance < point.y &&
          point.y < box.y1 + tolerance)
        return true;
    }
  } catch (...) {
    reportCurrent("PDFHighlightComment::hitTest", kWarning);
  }
  // Also reached after an exception, so unreadable quads count as a miss.
  return false;
}

void PDFHighlightComment::setProperties(vqt::Dict& properties) {
  if (!document()) return;
  EngineEntry entry;
  PDFComment::setProperties(properties);
  // The quads must be stored before the appearance is generated, because generateAppearance reads
  // them from the comment's dictionary and ignores its argument; that is why an empty dictionary
  // is enough for it.
  setQuadPoints(properties, 1);
  vqt::Dict none(1);
  generateAppearance(none);
}

// --- Ink ---

BorderStyle readBorderStyle(PDFComment& comment) {
  // /BS wins over /Border, which is looked at only when /BS is not a dictionary. With neither, the
  // defaults of BorderStyle stand.
  BorderStyle style;
  const Dictionary d = comment.dictionary();
  const Object bs = d.Get("BS");
  if (bs.IsDictionary()) {
    const Dictionary b = bs.AsDictionary();
    const Object s = b.Get("S");
    style.dashed = s.IsName() && s.NameValue() == "D";
    const Object w = b.Get("W");
    if (w.IsNumber()) style.width = number(w);
    const Object dash = b.Get("D");
    if (style.dashed && dash.IsArray()) {
      const Array a = dash.AsArray();
      // The count is capped at 10, the number of entries the ink generator copies from style.dash;
      // further entries are dropped.
      style.dashCount = static_cast<int32_t>(std::min<size_t>(a.Count(), 10));
      for (int32_t i = 0; i < style.dashCount; ++i) style.dash[i] = number(a.Get(static_cast<size_t>(i)));
    }
    // An empty dash array has nothing to repeat, so the line is drawn solid.
    if (style.dashCount == 0) style.dashed = false;
  } else if (const Object border = d.Get("Border"); border.IsArray()) {
    const Array a = border.AsArray();
    // A fourth element turns dashing on with the single length 3, and its contents are not read:
    // [0 0 2 [5 1]] gives width 2 and dash 3.
    if (a.Count() > 3) {
      style.dashed = true;
      style.dashCount = 1;
      style.dash[0] = 3;
    }
    if (a.Count() < 3) corrupt();
    style.width = number(a.Get(2));
  }
  return style;
}

// The pen's state is written first, then each stroke as a path of its own. Everything collects in
// the writer and reaches the comment only at the end, so a corrupt path leaves the earlier
// appearance in place.
void PDFInkComment::generateAppearance(vqt::Dict&) {
  PDFDocument* doc = document();
  if (!doc || !doc->store()) return;
  try {
    EngineEntry entry;
    const AppearanceColor color = readAnnotationColor(*this);
    if (color.kind == AppearanceColor::kNone) return;
    AppearanceWriter w;
    writeStrokeColor(w, color);
    const BorderStyle border = readBorderStyle(*this);
    writeLineWidth(w, border.width);
    AppearanceDash dash;
    // All ten slots are copied, but only `count` of them matter; a count of 0 means a solid line.
    std::copy(border.dash, border.dash + 10, dash.values);
    dash.count = border.dashed ? border.dashCount : 0;
    writeDash(w, dash);
    // Cap style 1 is round. The dot for a single tap depends on it, since a zero-length line with
    // butt caps paints nothing.
    writeLineCap(w, 1);
    const float opacity = readAnnotationOpacity(*this);
    writeGraphicsStateParams(w, opacity, opacity, 0, true);
    const Object inkList = dictionary().Get("InkList");
    if (inkList.IsArray()) {
      const Array paths = inkList.AsArray();
      std::vector<FitPoint> points, curves;
      for (size_t i = 0; i < paths.Count(); ++i) {
        const Object pathObject = paths.Get(i);
        if (!pathObject.IsArray()) corrupt();
        const Array path = pathObject.AsArray();
        const size_t n = path.Count();
        // An empty path must be skipped before its first pair is read; an odd count cannot be
        // split into pairs and rejects the whole ink list.
        if (n == 0) continue;
        if (n % 2 != 0) corrupt();
        // The limit counts numbers, not points: 1000 numbers, or 500 points, are still smoothed,
        // and 1002 become a polyline.
        if (n > kMaxSmoothedNumbers) {
          writeMoveTo(w, number(path.Get(0)), number(path.Get(1)));
          for (size_t j = 2; j < n; j += 2) writeLineTo(w, number(path.Get(j)), number(path.Get(j + 1)));
          writeStroke(w);
          continue;
        }
        // A resting pen repeats its point: repeats count once.
        points.clear();
        float lastX = 0, lastY = 0;
        for (size_t j = 0; j < n; j += 2) {
          const float x = number(path.Get(j)), y = number(path.Get(j + 1));
          // The empty check keeps a first point at (0,0), which would otherwise equal the initial
          // lastX and lastY. Only neighbouring repeats are dropped: A A B A becomes A B A.
          if (!points.empty() && std::memcmp(&x, &lastX, sizeof x) == 0 && std::memcmp(&y, &lastY, sizeof y) == 0)
            continue;
          points.push_back({x, y});
          lastX = x, lastY = y;
        }
        curves.clear();
        // points[0] exists here, because the path holds at least one pair and the first pair is
        // always kept.
        if (fitBezierCurves(points, kFitTolerance, curves) == 0) {
          // A single point (a tap) shows as a round dot of the pen's width.
          writeMoveTo(w, static_cast<float>(points[0].x), static_cast<float>(points[0].y));
          writeLineTo(w, static_cast<float>(points[0].x), static_cast<float>(points[0].y));
        } else {
          writeMoveTo(w, static_cast<float>(curves[0].x), static_cast<float>(curves[0].y));
          // Each segment takes four entries: its start, two control points and its end. The start
          // is not written, as the pen already stands there. With 8 entries, s is 0 and then 4,
          // and the curves end at entries 3 and 7.
          for (size_t s = 0; s + 3 < curves.size(); s += 4)
            writeCurveTo(w, static_cast<float>(curves[s + 1].x), static_cast<float>(curves[s + 1].y),
                         static_cast<float>(curves[s + 2].x), static_cast<float>(curves[s + 2].y),
                         static_cast<float>(curves[s + 3].x), static_cast<float>(curves[s + 3].y));
        }
        writeStroke(w);
      }
    }
    if (!w.boundsTouched()) return;
    const Reference form = w.finishFormXObject(*doc->store(), 0);
    installAppearance(*this, w.finalBox(), form);
  } catch (...) {
    reportCurrent("PDFInkComment::generateAppearance", kWarning);
  }
}

void PDFInkComment::getInkList(vqt::Dict& properties) {
  if (properties.isNull()) return;
  try {
    EngineEntry entry;
    const Array paths = dictionary().GetRequiredArray("InkList");
    vqt::Vector out(0, paths.Count());
    for (size_t i = 0; i < paths.Count(); ++i) {
      const Object p = paths.Get(i);
      if (!p.IsArray()) corrupt();
      const Array path = p.AsArray();
      vqt::Vector coords(0, path.Count());
      for (size_t j = 0; j < path.Count(); ++j) coords.append(vqt::Value::fromFloat(number(path.Get(j))));
      out.append(coords);
    }
    // Set only after every path has been read, so a corrupt list leaves the caller's entry as it
    // was.
    properties.set(key(zqdoc::kPropInkList), out);
  } catch (...) {
    reportCurrent("PDFInkComment::getInkList", kWarning);
  }
}

void PDFInkComment::setInkList(vqt::Dict& properties, int create) {
  // A missing key means the ink is not being changed, and the stored strokes stay. A key that
  // holds an empty list does remove them.
  if (properties.isNull() || properties.lookup(key(zqdoc::kPropInkList), vqt::Dict::kFind) == nullptr) return;
  try {
    EngineEntry entry;
    Dictionary d = dictionary();
    Optional<Array> ink = d.GetOptionalArray("InkList");
    if (!ink && create == 1) ink.Assign(d.GetOrCreateArray("InkList"));
    if (!ink) return;
    const vqt::Vector paths = vqt::Vector::cast(properties.get(key(zqdoc::kPropInkList)));
    // Check every number before the list is touched, so that a bad list changes nothing.
    const size_t count = paths.isNull() ? 0 : paths.length();
    std::vector<std::vector<float>> read(count);
    for (size_t i = 0; i < count; ++i) {
      const vqt::Vector path = vqt::Vector::cast(paths.get(i));
      // A null path keeps its slot and is stored as an empty array, so later paths keep their
      // indexes; generateAppearance skips it.
      if (path.isNull()) continue;
      for (size_t j = 0; j < path.length(); ++j) {
        float v = 0;
        if (!propertyNumber(path.get(j), v)) corrupt();
        read[i].push_back(v);
      }
    }
    while (ink->Count() > 0) ink->Remove(ink->Count() - 1);
    for (size_t i = 0; i < count; ++i) {
      Array path = ink->InsertNewArray(i);
      for (size_t j = 0; j < read[i].size(); ++j) path.SetReal(j, read[i][j]);
    }
  } catch (...) {
    reportCurrent("PDFInkComment::setInkList", kWarning);
  }
}

void PDFInkComment::getProperties(vqt::Dict& properties) {
  if (properties.isNull() || !document()) return;
  EngineEntry entry;
  getRect(properties);
  getColor(properties);
  getInkList(properties);
  getFlags(properties);
  // Always reported, as 1 when the comment has no usable /CA.
  properties.set(key(zqdoc::kPropOpacity), vqt::Value::fromFloat(readAnnotationOpacity(*this)));
  getStrokeWidth(properties);
}

void PDFInkComment::setRect(vqt::Dict& properties, int create) {
  if (!document()) return;
  try {
    EngineEntry entry;
    const Object oldRect = dictionary().Get("Rect");
    const bool hadRect = oldRect.IsArray();
    // The old rectangle must be read before the base class overwrites it, as the scale is worked
    // out from both.
    const Rect old = hadRect ? getRect() : Rect{};
    PDFComment::setRect(properties, create);
    const Rect next = rectFromValue(properties);
    // Without an old rectangle there is nothing to scale from, and an all-zero new one counts as
    // none given.
    if (!hadRect || (next.x0 == 0 && next.y0 == 0 && next.x1 == 0 && next.y1 == 0)) return;
    // An unchanged rectangle leaves the strokes untouched instead of rewriting them.
    if (next.x0 == old.x0 && next.y0 == old.y0 && next.x1 == old.x1 && next.y1 == old.y1) return;
    const float oldWidth = std::fabs(old.x1 - old.x0), oldHeight = std::fabs(old.y1 - old.y0);
    // A flat old rectangle cannot be scaled from: the ink is only moved.
    const float sx = oldWidth > 0 ? std::fabs(next.x1 - next.x0) / oldWidth : 1;
    const float sy = oldHeight > 0 ? std::fabs(next.y1 - next.y0) / oldHeight : 1;
    vqt::Dict read(2);
    // The strokes come from the comment's dictionary, not from the caller's properties. If reading
    // them fails, no list is set and the method stops below.
    getInkList(read);
    const vqt::Vector paths = vqt::Vector::cast(read.get(key(zqdoc::kPropInkList)));
    if (paths.isNull()) return;
    vqt::Vector scaled(0, paths.length());
    for (size_t i = 0; i < paths.length(); ++i) {
      const vqt::Vector path = vqt::Vector::cast(paths.get(i));
      vqt::Vector out(0, path.isNull() ? 1 : path.length());
      // Works on whole pairs; an odd last number is dropped.
      for (size_t j = 0; !path.isNull() && j + 1 < path.length(); j += 2) {
        float x = 0, y = 0;
        propertyNumber(path.get(j), x);
        propertyNumber(path.get(j + 1), y);
        // With an old box from (10,10) to (30,20) and a new one from (100,50) to (140,70), both
        // scales are 2, and the point (15,12) moves to (110,54).
        out.append(vqt::Value::fromFloat(next.x0 + (x - old.x0) * sx));
        out.append(vqt::Value::fromFloat(next.y0 + (y - old.y0) * sy));
      }
      scaled.append(out);
    }
    // setInkList takes its input from this dictionary, so the scaled strokes replace any list the
    // caller had there. Another setInkList call with the same dictionary writes the same strokes
    // again.
    properties.set(key(zqdoc::kPropInkList), scaled);
    setInkList(properties, create);
  } catch (...) {
    reportCurrent("PDFInkComment::setRect", kWarning);
  }
}

void PDFInkComment::setProperties(vqt::Dict& properties) {
  if (!document()) return;
  EngineEntry entry;
  PDFComment::setProperties(properties);
  // Colour, strokes and width must all be stored before generateAppearance, which reads them back
  // from the comment rather than from `properties`.
  setColor(properties, 1);
  setInkList(properties, 1);
  setStrokeWidth(properties, 1);
  vqt::Dict none(1);
  generateAppearance(none);
  const vqt::Value mark = properties.isNull() ? vqt::Value() : properties.get(key(zqdoc::kPropFlattenMark));
  // Only the integer 1 sets the mark; a missing entry or any other value clears one set earlier.
  flattenMark_ = mark.isInt() && mark.toInt() == 1;
}

}  // namespace vellodoc
