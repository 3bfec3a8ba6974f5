/*
 * Draws annotations that need a built-in look straight from their dictionaries: note icons, text
 * markup, comment markers, link borders, shapes, combo box arrows and field highlights. The
 * drawing functions share one route: read entries from the annotation, build a point list with
 * PathBuilder, turn it into coverage over the group's bounds, and paint that coverage in one
 * colour. Paint order matters, since later fills and strokes land on top of earlier ones in the
 * same group. Malformed input is handled in two ways: some entries raise the corrupt-data error,
 * while others fall back to a default or draw nothing. The predicates only inspect dictionaries,
 * some of them climbing the /Parent chain for inherited field entries.
 */
#include "velloria/pdf/render/BuiltInAppearances.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "velloria/imaging_model/Blender.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/RendererServices.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render {

namespace {

using imaging_model::PathPoint;

// A /Parent chain can loop back on itself in a damaged file, so the climb needs a limit to be sure
// of ending.
constexpr int32_t kMaxParentDepth = 10000;
constexpr float kFloatMax = 3.4028235e38f;
constexpr int32_t kBlendMultiply = 1;

// Builds a flat point list in which a cubic is three consecutive records, two control points and
// then the end point. The calls return the builder so that outlines can be chained.
class PathBuilder {
 public:
  PathBuilder& Move(float x, float y) {
    start_ = {x, y};
    points_.push_back({x, y, imaging_model::kPathMove});
    return *this;
  }
  PathBuilder& Line(float x, float y) {
    points_.push_back({x, y, imaging_model::kPathLine});
    return *this;
  }
  PathBuilder& Curve(float x1, float y1, float x2, float y2, float x3, float y3) {
    points_.push_back({x1, y1, imaging_model::kPathCubic});
    points_.push_back({x2, y2, imaging_model::kPathCubic});
    points_.push_back({x3, y3, imaging_model::kPathCubic});
    return *this;
  }
  // The closing record carries the subpath's start point, so a Move or a non-empty Append must
  // have set start_ for the outline being closed.
  PathBuilder& Close() {
    points_.push_back({start_.x, start_.y, imaging_model::kPathClose});
    return *this;
  }
  // Copies the records unchanged, keeping the direction of the appended outlines, which
  // DrawNoteIcon depends on for its winding. An empty list leaves start_ as it was.
  PathBuilder& Append(const std::vector<PathPoint>& other) {
    points_.insert(points_.end(), other.begin(), other.end());
    if (!other.empty()) start_ = {other.front().x, other.front().y};
    return *this;
  }
  const std::vector<PathPoint>& points() const { return points_; }

 private:
  std::vector<PathPoint> points_;
  imaging_model::FloatPoint start_;
};

// The sum is taken in double, where two floats cannot overflow, and then held to the finite float
// range. Adding 3.4e38 to 3.4e38 gives kFloatMax rather than infinity, so rectangles with extreme
// coordinates keep finite edges.
float SaturatingAdd(float a, float b) {
  const double v = static_cast<double>(a) + b;
  return static_cast<float>(std::clamp(v, -static_cast<double>(kFloatMax), static_cast<double>(kFloatMax)));
}

// The strict way to read a number: anything else raises the corrupt-data error. Callers that
// prefer a default test IsNumber themselves.
float Number(const store::Object& o) {
  if (!o.IsNumber()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return o.NumberValue();
}

// An absent entry and one of another type both give an empty view, which matches none of the names
// it is compared with.
std::string_view OptionalName(const store::Dictionary& dict, std::string_view key) {
  const store::Object o = dict.Get(key);
  return o.IsName() ? o.NameValue() : std::string_view();
}

// Dash, cap and join stay at the StrokeParams defaults. Callers that want others set them on the
// returned copy.
StrokeParams Stroke(float width) {
  StrokeParams p;
  p.width = width;
  p.miter_limit = 10.0f;
  return p;
}

void Fill(TransparencyGroup& group, const std::vector<PathPoint>& path, const Matrix& matrix, float r, float g, float b,
          const imaging_model::Blender* blender = nullptr) {
  // The mark is taken before the coverage is built and stays in scope until the colour has been
  // applied, so the coverage is still there when FillRectWithColor reads it.
  TransientHeapMark mark(CurrentTransientHeap());
  const DeviceRegion region = group.bounds();
  FillRectWithColor(region, group, MakeFillCoverage(region, path, matrix, group.IsAccelerated()), r, g, b, blender);
}

void StrokeWith(TransparencyGroup& group, const std::vector<PathPoint>& path, const StrokeParams& params,
                const Matrix& matrix, float r, float g, float b) {
  TransientHeapMark mark(CurrentTransientHeap());
  const DeviceRegion region = group.bounds();
  FillRectWithColor(region, group, MakeStrokeCoverage(region, path, params, matrix, group.IsAccelerated()), r, g, b,
                    nullptr);
}

// Walks the annotation and its /Parent chain (bounded), calling `visit` until it returns true.
template <class F>
void WalkParents(const store::Dictionary& annot, F&& visit) {
  // The annotation itself is the first node visited, so its own entries are seen before inherited
  // ones.
  store::Dictionary node = annot;
  for (int32_t depth = 0;; ++depth) {
    // The test comes before the visit, so depths 0 to 10000 are visited, 10001 nodes in all,
    // before a longer or looping chain raises the error.
    if (depth > kMaxParentDepth) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    if (visit(node)) return;
    const store::Object parent = node.Get("Parent");
    if (!parent.IsDictionary()) return;
    node = parent.AsDictionary();
  }
}

// The rounded square of the note icon, counter-clockwise, inset 0.293 in its 18 x 18 box.
std::vector<PathPoint> NoteSquare() {
  PathBuilder p;
  // Starts at the right end of the top edge and runs left, down, right and up again. The corner
  // radius is 17.707 - 16.74 = 0.967. Reversing this order would break the hole that DrawNoteIcon
  // cuts with the same outline.
  p.Move(16.74f, 17.707f)
      .Line(1.26f, 17.707f)
      .Curve(0.726f, 17.707f, 0.293f, 17.275f, 0.293f, 16.74f)
      .Line(0.293f, 1.26f)
      .Curve(0.293f, 0.726f, 0.726f, 0.293f, 1.26f, 0.293f)
      .Line(16.74f, 0.293f)
      .Curve(17.275f, 0.293f, 17.707f, 0.726f, 17.707f, 1.26f)
      .Line(17.707f, 16.74f)
      .Curve(17.707f, 17.275f, 17.275f, 17.707f, 16.74f, 17.707f)
      .Close();
  return p.points();
}

// One highlighted quadrilateral: its top and bottom edges, and its left and right edges bowed
// outwards by three sixteenths of their length, the rounded ends readers draw.
void AddRoundedHighlight(PathBuilder& path, const float (&q)[8]) {
  // The mean of the four corners serves as an inside point, from which bow can tell which side of
  // an edge is outwards.
  const float cx = (q[0] + q[2] + q[4] + q[6]) / 4, cy = (q[1] + q[3] + q[5] + q[7]) / 4;
  // The control points of the bowed edge from (x0, y0) to (x1, y1): a quarter of its length out.
  auto bow = [&](float x0, float y0, float x1, float y1, float (&c)[4]) {
    float nx = y1 - y0, ny = x0 - x1;  // length of the edge, at right angles to it
    // A negative dot product means the normal points towards the centre, so it is flipped. This
    // makes the bow go outwards whichever way round the corners were stored.
    if ((x0 - cx) * nx + (y0 - cy) * ny < 0) {
      nx = -nx;
      ny = -ny;
    }
    // Control points a quarter of the length out make the curve itself reach 3/4 of that, hence
    // three sixteenths. An edge from (0, 0) to (0, 8) with the centre to its right has the normal
    // (-8, 0) after the flip, controls at x = -2 and a furthest point at x = -1.5.
    c[0] = x0 + nx / 4;
    c[1] = y0 + ny / 4;
    c[2] = x1 + nx / 4;
    c[3] = y1 + ny / 4;
  };
  float left[4], right[4];
  // The corners come as two pairs running in the same direction, the top edge in q[0..3] and the
  // bottom edge in q[4..7]. Going round without crossing therefore takes them in the order third,
  // first, second, fourth, and the two bowed edges are computed in that direction.
  bow(q[4], q[5], q[0], q[1], left);
  bow(q[2], q[3], q[6], q[7], right);
  path.Move(q[4], q[5])
      .Curve(left[0], left[1], left[2], left[3], q[0], q[1])
      .Line(q[2], q[3])
      .Curve(right[0], right[1], right[2], right[3], q[6], q[7])
      .Close();
}

}  // namespace

bool IsLinkLike(const store::Dictionary& annot) {
  const store::Object subtype = annot.Get("Subtype");
  // A /Subtype name settles the answer: any name but Link gives false, even when /S is present.
  if (subtype.IsName()) return subtype.NameValue() == "Link";
  // Without a usable /Subtype name the action type decides.
  return annot.Get("S").IsName();
}

void DrawNoteIcon(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group) {
  float rect[4];
  ReadRect(annot, "Rect", rect);
  const store::Object f = annot.Get("F");
  // A missing or non-integer /F counts as no flags set.
  const int32_t flags = f.IsInteger() ? f.IntegerValue() : 0;
  const float box[4] = {0, 0, 18, 18};
  Matrix a;
  // Maps the 18 x 18 icon box onto /Rect, taking the annotation flags into account. When no matrix
  // can be made, nothing is drawn.
  if (!ComputeAppearanceMatrix(a, rect, Matrix{}, box, paint.annotationSpace, paint.page, flags)) return;
  const Matrix m = ConcatMatrices(a, paint.page);
  const std::vector<PathPoint> square = NoteSquare();
  // The white square goes down first, so white is what shows through the bubble-shaped hole in the
  // yellow layer.
  Fill(group, square, m, 1, 1, 1);
  StrokeWith(group, square, Stroke(0.5f), m, 0, 0, 0);
  // A speech bubble traced clockwise, then the square again: with non-zero winding the bubble is
  // a hole in the yellow square.
  PathBuilder bubble;
  bubble.Move(9.0f, 5.091f)
      .Curve(7.9f, 5.091f, 6.801f, 4.4f, 6.801f, 3.122f)
      .Curve(5.6f, 3.3f, 4.4f, 3.0f, 3.445f, 2.849f)
      .Curve(3.9f, 3.2f, 4.2f, 3.45f, 4.358f, 3.671f)
      .Curve(2.9f, 4.9f, 2.228f, 7.3f, 2.228f, 9.93f)
      .Curve(2.228f, 12.6f, 5.26f, 14.765f, 9.0f, 14.765f)
      .Curve(12.74f, 14.765f, 15.772f, 12.6f, 15.772f, 9.93f)
      .Curve(15.772f, 7.26f, 12.74f, 5.091f, 9.0f, 5.091f)
      .Close()
      .Append(square);
  // Inside the bubble the two opposite directions add up to winding 0, and between bubble and
  // square the winding is not 0, so only that part turns yellow. The stroke that follows outlines
  // both shapes.
  Fill(group, bubble.points(), m, 1, 1, 0);
  StrokeWith(group, bubble.points(), Stroke(0.5f), m, 0, 0, 0);
}

// Returns the end points of a markup line, each placed on the way from a top corner to the bottom
// corner below it: 4/7 down for a strikeout, 6/7 down otherwise. With the top at y = 14 and the
// bottom at y = 0, a strikeout runs at (3 * 14 + 0) / 7 = 6 and an underline at (0 + 14) / 7 = 2.
// The weighted sums are done in double because they could overflow a float.
std::array<float, 4> MarkupLine(const float (&q)[8], bool strikeOut) {
  const double x1 = q[0], y1 = q[1], x2 = q[2], y2 = q[3], x3 = q[4], y3 = q[5], x4 = q[6], y4 = q[7];
  if (strikeOut) {
    return {static_cast<float>((3 * x1 + 4 * x3) / 7), static_cast<float>((3 * y1 + 4 * y3) / 7),
            static_cast<float>((3 * x2 + 4 * x4) / 7), static_cast<float>((3 * y2 + 4 * y4) / 7)};
  }
  return {static_cast<float>((6 * x3 + x1) / 7), static_cast<float>((6 * y3 + y1) / 7),
          static_cast<float>((6 * x4 + x2) / 7), static_cast<float>((6 * y4 + y2) / 7)};
}

void DrawTextMarkup(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group) {
  float colour[3] = {0, 0, 0};
  const store::Object c = annot.Get("C");
  // Without /C the markup is black. A /C that is present must be an array with at least three
  // numbers, or the error is raised before anything is painted.
  if (!c.IsNull()) {
    if (!c.IsArray() || c.AsArray().Count() < 3) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    for (size_t i = 0; i < 3; ++i) colour[i] = Number(c.AsArray().Get(i));
  }
  const std::string_view subtype = OptionalName(annot, "Subtype");
  const store::Object qp = annot.Get("QuadPoints");
  if (qp.IsArray()) {
    const store::Array quads = qp.AsArray();
    // Eight numbers make one quadrilateral, and a shorter remainder at the end is ignored.
    const size_t groups = quads.Count() / 8;
    // The quadrilaterals are gathered into one path and painted once, so the multiply blend is
    // applied in a single pass rather than once for each of them.
    PathBuilder path;
    float width = 0;
    for (size_t g = 0; g < groups; ++g) {
      float q[8];
      for (size_t k = 0; k < 8; ++k) q[k] = Number(quads.Get(g * 8 + k));
      if (subtype == "Highlight") {
        AddRoundedHighlight(path, q);
      } else {
        const std::array<float, 4> line = MarkupLine(q, subtype == "StrikeOut");
        path.Move(line[0], line[1]).Line(line[2], line[3]);
        // One sixteenth of the height of the quadrilateral, measured along its right edge. An
        // upright one 16 units high gives (16 + 0) * 0.0625 = 1. Adding both differences keeps the
        // width above zero when the text runs vertically.
        width = (std::fabs(q[3] - q[7]) + std::fabs(q[2] - q[6])) * 0.0625f;
      }
    }
    if (!path.points().empty()) {
      if (subtype == "Highlight") {
        // This outer mark is taken before the blender is made, so the blender lies outside the
        // mark that Fill sets for its own coverage and lasts through the call.
        TransientHeapMark mark(CurrentTransientHeap());
        Fill(group, path.points(), paint.page, colour[0], colour[1], colour[2],
             imaging_model::MakeBlender(kBlendMultiply));
      } else {
        StrokeWith(group, path.points(), Stroke(width), paint.page, colour[0], colour[1], colour[2]);
      }
    }
  }
  if (paint.decorations) DrawCommentMarker(paint, annot, group, FirstQuadRect(annot));
}

// Takes left from the first corner, bottom from the third, right from the second and top from the
// first. The numbers 10 20 50 20 10 8 50 8 give {10, 8, 50, 20}. A missing or empty /QuadPoints
// gives a zero rectangle.
std::array<float, 4> FirstQuadRect(const store::Dictionary& annot) {
  const store::Object qp = annot.Get("QuadPoints");
  if (!qp.IsArray() || qp.AsArray().Count() < 1) return {0, 0, 0, 0};
  const store::Array a = qp.AsArray();
  // Index 5 is the highest one read, so six numbers are enough here, although a full quadrilateral
  // has eight.
  if (a.Count() < 6) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return {Number(a.Get(0)), Number(a.Get(5)), Number(a.Get(2)), Number(a.Get(1))};
}

void DrawCommentMarker(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group,
                       const std::array<float, 4>& quad) {
  // The marker signals a comment, so it needs both a popup dictionary and a /Contents string.
  if (!annot.Get("Popup").IsDictionary() || !annot.Get("Contents").IsString()) return;
  // The 8 x 6 rectangle has its lower left corner on the top left corner of the quadrilateral:
  // {10, 8, 50, 20} puts it at 10, 20, 18, 26.
  const float rect[4] = {quad[0], quad[3], quad[0] + 8, quad[3] + 6};
  const float box[4] = {0, 0, 8, 6};
  Matrix a;
  // The flags are fixed here and the annotation's own /F is not consulted, so the marker gets
  // no-zoom and no-rotate treatment whatever the annotation says.
  if (!ComputeAppearanceMatrix(a, rect, Matrix{}, box, paint.annotationSpace, paint.page,
                               kAnnotNoZoom | kAnnotNoRotate))
    return;
  const Matrix m = ConcatMatrices(a, paint.page);
  float colour[3] = {1, 1, 0};
  const store::Object c = annot.Get("C");
  // Unlike the markup itself, an absent or differently sized /C is no error here and leaves the
  // marker yellow. In an array of three, a component that is not a number still raises the error.
  if (c.IsArray() && c.AsArray().Count() == 3) {
    for (size_t i = 0; i < 3; ++i) colour[i] = Number(c.AsArray().Get(i));
  }
  constexpr float r = 0.87f, k = 0.48f;  // corner radius and its control distance
  PathBuilder p;
  // A rounded box from y = 2 to y = 10, with a tail whose tip is at (3.97, -1.47), followed by two
  // open lines that suggest text. The lines enclose no area, so the fill ignores them and only the
  // stroke shows them.
  p.Move(1.69f, 2.0f)
      .Line(0.0f + r, 2.0f)
      .Curve(0.0f + r - k, 2.0f, 0.0f, 2.0f + r - k, 0.0f, 2.0f + r)
      .Line(0.0f, 10.0f - r)
      .Curve(0.0f, 10.0f - r + k, r - k, 10.0f, r, 10.0f)
      .Line(10.0f - r, 10.0f)
      .Curve(10.0f - r + k, 10.0f, 10.0f, 10.0f - r + k, 10.0f, 10.0f - r)
      .Line(10.0f, 2.0f + r)
      .Curve(10.0f, 2.0f + r - k, 10.0f - r + k, 2.0f, 10.0f - r, 2.0f)
      .Line(3.97f, 2.0f)
      .Line(3.97f, -1.47f)
      .Close()
      .Move(1.59f, 7.0f)
      .Line(8.47f, 7.0f)
      .Move(1.59f, 5.0f)
      .Line(7.53f, 5.0f);
  Fill(group, p.points(), m, colour[0], colour[1], colour[2]);
  StrokeWith(group, p.points(), Stroke(0.25f), m, 0, 0, 0);
}

void DrawLinkBorders(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group,
                     int32_t index) {
  (void)index;
  float rect[4];
  ReadRect(annot, "Rect", rect);
  DrawLinkBorder(annot, group, rect, paint.page);
  if (paint.client) paint.client->CheckProgress();
}

// Looks for the border style in a fixed order: a /BS dictionary, then a /Border array, then a
// solid border one unit wide. The first one found decides alone, so /Border is not read when /BS
// exists, even if /BS lacks a width.
void DrawLinkBorder(const store::Dictionary& annot, TransparencyGroup& group, const float (&r)[4],
                    const Matrix& pageMatrix) {
  float colour[3] = {0, 0, 0};
  const store::Object c = annot.Get("C");
  if (c.IsArray()) {
    const store::Array a = c.AsArray();
    // An array with fewer than three components, the empty one included, means no border at all,
    // while a /C that is not an array leaves it black.
    if (a.Count() < 3) return;
    // A component outside 0..1 is clamped: an out-of-range red stays red.
    for (size_t i = 0; i < 3; ++i) colour[i] = std::clamp(Number(a.Get(i)), 0.0f, 1.0f);
  }
  auto strokeRect = [&](float w, const std::vector<float>& dash) {
    StrokeParams p = Stroke(w);
    if (!dash.empty()) {
      p.dash_count = static_cast<uint32_t>(dash.size());
      // The parameters only point at the caller's numbers, so the vector has to live until
      // StrokeRectangle returns.
      p.dash_values = dash.data();
    }
    // A stroke is centred on its path, so moving each side in by half the width keeps the border
    // inside the rectangle. A width of 2 on sides at 0 and 100 strokes along 1 and 99.
    const float h = w / 2;
    const float inset[4] = {SaturatingAdd(r[0], h), SaturatingAdd(r[1], h), SaturatingAdd(r[2], -h),
                            SaturatingAdd(r[3], -h)};
    StrokeRectangle(inset, p, colour[0], colour[1], colour[2], group, pageMatrix);
  };
  auto dashOf = [](const store::Array& a) {
    std::vector<float> dash;
    const size_t n = a.Count();
    for (size_t i = 0; i < n; ++i) {
      const store::Object v = a.Get(i);
      if (v.IsNumber()) dash.push_back(v.NumberValue());
    }
    return dash;
  };
  const store::Object bs = annot.Get("BS");
  if (bs.IsDictionary()) {
    const store::Dictionary d = bs.AsDictionary();
    const store::Object wo = d.Get("W");
    const float w = wo.IsNumber() ? wo.NumberValue() : 1.0f;
    // Width zero asks for no border, so it must leave here rather than reach the stroker.
    if (w == 0) return;
    const std::string_view style = OptionalName(d, "S");
    if (style == "U") {
      // The underline style draws the bottom side only, raised by half the width so that the line
      // rests on the rectangle's lower edge.
      const float y = SaturatingAdd(r[1], w / 2);
      PathBuilder line;
      line.Move(SaturatingAdd(r[0], w / 2), y).Line(SaturatingAdd(r[2], -w / 2), y);
      StrokeWith(group, line.points(), Stroke(w), pageMatrix, colour[0], colour[1], colour[2]);
      return;
    }
    std::vector<float> dash;
    if (style == "D") {
      const store::Object da = d.Get("D");
      // The dashed style without a dash array uses 3 units on and 3 off. For other styles the list
      // stays empty, which strokes solid.
      dash = da.IsArray() ? dashOf(da.AsArray()) : std::vector<float>{3.0f};
    }
    strokeRect(w, dash);
    return;
  }
  const store::Object border = annot.Get("Border");
  if (border.IsArray()) {
    const store::Array b = border.AsArray();
    if (b.Count() < 3) return;
    const float w = Number(b.Get(2));
    if (w == 0) return;
    std::vector<float> dash;
    if (b.Count() >= 4) {
      const store::Object da = b.Get(3);
      // A fourth entry that is not an array suppresses the border instead of making it solid.
      if (!da.IsArray()) return;
      dash = dashOf(da.AsArray());
    }
    strokeRect(w, dash);
    return;
  }
  strokeRect(1.0f, {});
}

namespace {

// The most points a shape annotation's geometry may hold; more is not a drawing.
constexpr size_t kMaxShapePoints = 1u << 20;
// Bezier control distance of a quarter ellipse, as a fraction of its radius.
constexpr float kQuarterArc = 0.5523f;
// Line endings are sized by the border width: arrow sides of 9 widths at 30 degrees to the line,
// other endings 6 widths across.
constexpr float kArrowSide = 9.0f;
constexpr float kEndingSize = 6.0f;

// A colour that may be missing: with present false the fill or stroke is skipped, which is
// different from painting black.
struct ShapeColour {
  bool present = false;
  float rgb[3] = {0, 0, 0};
};

// An annotation colour array: none (empty, or not an array of 1, 3 or 4 numbers), gray, RGB or
// CMYK; components clamped to 0..1.
ShapeColour ReadShapeColour(const store::Dictionary& annot, std::string_view key, bool defaultBlack) {
  ShapeColour c;
  const store::Object o = annot.Get(key);
  if (!o.IsArray()) {
    // Only a truly absent entry can default to black. An entry of the wrong type gives no colour,
    // whatever defaultBlack says.
    c.present = defaultBlack && o.IsNull();
    return c;
  }
  const store::Array a = o.AsArray();
  const size_t n = a.Count();
  if (n != 1 && n != 3 && n != 4) return c;
  float v[4];
  for (size_t i = 0; i < n; ++i) {
    const store::Object e = a.Get(i);
    if (!e.IsNumber()) return c;
    v[i] = std::clamp(e.NumberValue(), 0.0f, 1.0f);
  }
  c.present = true;
  if (n == 1) {
    c.rgb[0] = c.rgb[1] = c.rgb[2] = v[0];
  } else if (n == 3) {
    for (size_t i = 0; i < 3; ++i) c.rgb[i] = v[i];
  } else {
    // Each ink is combined with black as (1 - ink) * (1 - black), so cyan 0.2 with black 0.5 gives
    // red 0.8 * 0.5 = 0.4.
    for (size_t i = 0; i < 3; ++i) c.rgb[i] = (1 - v[i]) * (1 - v[3]);
  }
  return c;
}

// The defaults describe a solid border one unit wide. An empty dash list means solid.
struct Border {
  float width = 1.0f;
  std::vector<float> dash;
};

std::vector<float> DashNumbers(const store::Array& a) {
  std::vector<float> dash;
  // Entries past the 64th are dropped, which bounds the pattern however long the array is.
  const size_t n = std::min<size_t>(a.Count(), 64);
  for (size_t i = 0; i < n; ++i) {
    const store::Object v = a.Get(i);
    if (v.IsNumber() && v.NumberValue() >= 0) dash.push_back(v.NumberValue());
  }
  // A pattern that never draws or never ends strokes solid.
  float total = 0;
  for (float d : dash) total += d;
  // Catches an empty list and one of zeros only, such as [0 0], which would never advance along
  // the path.
  if (!(total > 0)) dash.clear();
  return dash;
}

// More lenient than DrawLinkBorder: short arrays and values of the wrong type keep the defaults
// instead of raising an error or hiding the border. A /BS dictionary still takes precedence over
// /Border.
Border ReadBorder(const store::Dictionary& annot) {
  Border b;
  const store::Object bs = annot.Get("BS");
  if (bs.IsDictionary()) {
    const store::Dictionary d = bs.AsDictionary();
    const store::Object w = d.Get("W");
    if (w.IsNumber()) b.width = w.NumberValue();
    if (OptionalName(d, "S") == "D") {
      const store::Object da = d.Get("D");
      b.dash = da.IsArray() ? DashNumbers(da.AsArray()) : std::vector<float>{3.0f};
    }
  } else {
    const store::Object border = annot.Get("Border");
    if (border.IsArray() && border.AsArray().Count() >= 3) {
      const store::Array a = border.AsArray();
      const store::Object w = a.Get(2);
      if (w.IsNumber()) b.width = w.NumberValue();
      if (a.Count() >= 4 && a.Get(3).IsArray()) b.dash = DashNumbers(a.Get(3).AsArray());
    }
  }
  // The first test is written as a negation so that NaN fails it too. Negative and infinite widths
  // also become 1, while 0 is kept and makes StrokeBorder draw nothing.
  if (!(b.width >= 0) || !std::isfinite(b.width)) b.width = 1.0f;
  return b;
}

// Numbers of a flat array read as x y pairs (a trailing odd number is ignored).
std::vector<imaging_model::FloatPoint> ReadPoints(const store::Array& a) {
  std::vector<imaging_model::FloatPoint> points;
  const size_t n = a.Count() / 2;
  // Checked before the reserve, so an oversized array is refused before memory is requested for
  // it.
  if (n > kMaxShapePoints) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  points.reserve(n);
  // One pass with a cursor: indexed reads walk the array from its start each time.
  float x = 0;
  // The size test ends the loop once n pairs are stored, so a trailing odd entry is not even
  // checked for being a number: 1 2 3 4 5 gives (1, 2) and (3, 4).
  for (store::ArrayCursor cursor(a); !cursor.AtEnd() && points.size() < n; cursor.Next()) {
    const float v = Number(cursor.Get());
    if (cursor.index() % 2 == 0) {
      x = v;
    } else {
      points.push_back({x, v});
    }
  }
  return points;
}

// What the parts of one shape have in common, so that the body and its line endings get the same
// colours, border and opacity. It holds references to the paint and the group, which must outlive
// it.
struct ShapePaint {
  const AnnotationPaint& paint;
  TransparencyGroup& group;
  ShapeColour stroke, interior;
  Border border;
  float opacity;

  // One value sets both cap and join. The result points into border.dash, so it must not be used
  // after this object is gone.
  StrokeParams Params(int32_t capJoin) const {
    StrokeParams p = Stroke(border.width);
    p.cap = capJoin;
    p.join = capJoin;
    if (!border.dash.empty()) {
      p.dash_count = static_cast<uint32_t>(border.dash.size());
      p.dash_values = border.dash.data();
    }
    return p;
  }
  void FillInterior(const std::vector<PathPoint>& path) const {
    if (!interior.present || path.empty()) return;
    TransientHeapMark mark(CurrentTransientHeap());
    const DeviceRegion region = group.bounds();
    FillRectWithColor(region, group, MakeFillCoverage(region, path, paint.page, group.IsAccelerated()), interior.rgb[0],
                      interior.rgb[1], interior.rgb[2], nullptr, opacity);
  }
  // A missing colour, a zero width or an empty path draws nothing, so callers need not test for
  // these.
  void StrokeBorder(const std::vector<PathPoint>& path, int32_t capJoin = 0) const {
    if (!stroke.present || border.width == 0 || path.empty()) return;
    TransientHeapMark mark(CurrentTransientHeap());
    const DeviceRegion region = group.bounds();
    const StrokeParams params = Params(capJoin);
    FillRectWithColor(region, group, MakeStrokeCoverage(region, path, params, paint.page, group.IsAccelerated()),
                      stroke.rgb[0], stroke.rgb[1], stroke.rgb[2], nullptr, opacity);
  }
};

// Four cubic quarters, starting at the rightmost point and passing the y1 side first. With a
// radius of 10 each control point lies 5.523 from its end of the quarter.
void AddEllipse(PathBuilder& p, float x0, float y0, float x1, float y1) {
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
  const float kx = rx * kQuarterArc, ky = ry * kQuarterArc;
  p.Move(cx + rx, cy)
      .Curve(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry)
      .Curve(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy)
      .Curve(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry)
      .Curve(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy)
      .Close();
}

// Draws the line ending `style` at `tip`, the line arriving from `from`.
void DrawLineEnding(const ShapePaint& s, std::string_view style, imaging_model::FloatPoint from,
                    imaging_model::FloatPoint tip) {
  const double dx = tip.x - from.x, dy = tip.y - from.y, len = std::hypot(dx, dy);
  // Two coinciding points give no direction to align the ending with, and dividing by the length
  // would produce NaN.
  if (!(len > 0) || !std::isfinite(len)) return;
  // Endings of very wide borders are held to a size whose corners stay finite.
  const float w = std::clamp(s.border.width, 1.0f, 1.0e6f);
  const float ux = static_cast<float>(dx / len), uy = static_cast<float>(dy / len);  // along the line, outwards
  const float nx = -uy, ny = ux;                                                    // across it
  // Places a point in the line's own frame, where positive along lies beyond the tip. For a line
  // running in +x, at(-2, 1) is 2 before the tip and 1 above it.
  auto at = [&](float along, float across) {
    return imaging_model::FloatPoint{tip.x + ux * along + nx * across, tip.y + uy * along + ny * across};
  };
  PathBuilder p;
  bool closed = true;
  if (style == "OpenArrow" || style == "ClosedArrow" || style == "ROpenArrow" || style == "RClosedArrow") {
    const bool reversed = style[0] == 'R';
    // The cosine and sine of 30 degrees times the side length. A border of width 1 gives back =
    // 7.794 and half = 4.5.
    const float back = kArrowSide * w * 0.8660254f, half = kArrowSide * w * 0.5f;
    // A normal arrow has its barbs behind the tip, over the line. A reversed one has them beyond
    // the tip, so it opens outwards.
    const float sign = reversed ? 1.0f : -1.0f;
    const imaging_model::FloatPoint a = at(sign * back, half), b = at(sign * back, -half);
    closed = style.find("Closed") != std::string_view::npos;
    p.Move(a.x, a.y).Line(tip.x, tip.y).Line(b.x, b.y);
    if (closed) p.Close();
  } else if (style == "Square" || style == "Circle" || style == "Diamond") {
    const float h = kEndingSize * w / 2;
    // A circle looks the same from each direction, so it skips the line's frame that the square
    // and diamond are turned with.
    if (style == "Circle") {
      AddEllipse(p, tip.x - h, tip.y - h, tip.x + h, tip.y + h);
    } else if (style == "Square") {
      const imaging_model::FloatPoint a = at(-h, -h), b = at(h, -h), c = at(h, h), d = at(-h, h);
      p.Move(a.x, a.y).Line(b.x, b.y).Line(c.x, c.y).Line(d.x, d.y).Close();
    } else {
      const imaging_model::FloatPoint a = at(-h, 0), b = at(0, -h), c = at(h, 0), d = at(0, h);
      p.Move(a.x, a.y).Line(b.x, b.y).Line(c.x, c.y).Line(d.x, d.y).Close();
    }
  } else if (style == "Butt" || style == "Slash") {
    const float h = kEndingSize * w / 2;
    // A slash leans 30 degrees from the butt's perpendicular.
    const float lean = style == "Slash" ? h * 0.5773503f : 0.0f;
    const imaging_model::FloatPoint a = at(lean, h), b = at(-lean, -h);
    p.Move(a.x, a.y).Line(b.x, b.y);
    closed = false;
  } else {
    return;  // None and unknown names draw no ending
  }
  // Only closed endings take the interior colour; open arrows, butts and slashes are just stroked.
  if (closed) s.FillInterior(p.points());
  s.StrokeBorder(p.points());
}

// The two names of /LE (None when absent or not names).
std::array<std::string_view, 2> LineEndings(const store::Dictionary& annot) {
  std::array<std::string_view, 2> le = {"None", "None"};
  const store::Object o = annot.Get("LE");
  if (!o.IsArray()) return le;
  const store::Array a = o.AsArray();
  // A shorter array leaves the remaining endings at None.
  for (size_t i = 0; i < 2 && i < a.Count(); ++i) {
    const store::Object e = a.Get(i);
    if (e.IsName()) le[i] = e.NameValue();
  }
  return le;
}

void DrawOpenPolyline(const ShapePaint& s, const store::Dictionary& annot,
                      const std::vector<imaging_model::FloatPoint>& points) {
  if (points.size() < 2) return;
  PathBuilder p;
  p.Move(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) p.Line(points[i].x, points[i].y);
  s.StrokeBorder(p.points());
  const std::array<std::string_view, 2> le = LineEndings(annot);
  // The neighbouring vertex is passed as the origin, so both endings face away from the line. With
  // only two points each one is the other's origin. The endings come after the line and so cover
  // its ends.
  DrawLineEnding(s, le[0], points[1], points[0]);
  DrawLineEnding(s, le[1], points[points.size() - 2], points.back());
}

}  // namespace

// Also the gate for DrawShapeAnnotation, whose last branch treats whatever is left as Ink. A name
// added here needs its own branch there.
bool IsShapeAnnotation(std::string_view subtype) {
  return subtype == "Square" || subtype == "Circle" || subtype == "Line" || subtype == "PolyLine" ||
         subtype == "Polygon" || subtype == "Ink";
}

void DrawShapeAnnotation(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group) {
  const std::string_view subtype = OptionalName(annot, "Subtype");
  if (!IsShapeAnnotation(subtype)) return;
  const store::Object ca = annot.Get("CA");
  const float opacity = ca.IsNumber() ? std::clamp(ca.NumberValue(), 0.0f, 1.0f) : 1.0f;
  // Without /C the outline is black, but without /IC the shape stays unfilled.
  ShapePaint s{paint, group, ReadShapeColour(annot, "C", true), ReadShapeColour(annot, "IC", false), ReadBorder(annot),
               opacity};
  if (subtype == "Square" || subtype == "Circle") {
    float r[4];
    ReadRect(annot, "Rect", r);
    const store::Object rd = annot.Get("RD");
    if (rd.IsArray() && rd.AsArray().Count() >= 4) {
      const store::Array a = rd.AsArray();
      float d[4];
      for (size_t i = 0; i < 4; ++i) {
        const store::Object v = a.Get(i);
        d[i] = v.IsNumber() ? std::max(v.NumberValue(), 0.0f) : 0.0f;
      }
      // /RD lists left, top, right and bottom, while r holds left, bottom, right and top, hence
      // the crossed indices. With 1 2 3 4, the rectangle 0 0 100 50 becomes 1 4 97 48. Negative
      // differences were set to 0 above, so the shape cannot grow past /Rect.
      r[0] += d[0];
      r[1] += d[3];
      r[2] -= d[2];
      r[3] -= d[1];
    }
    // Half the border width comes off each side, so the outer edge of the stroke stays within the
    // rectangle.
    const float h = s.border.width / 2;
    r[0] += h;
    r[1] += h;
    r[2] -= h;
    r[3] -= h;
    // The insets can use up the whole rectangle. Such a shape is dropped, and the negated tests
    // drop NaN sides as well.
    if (!(r[2] > r[0]) || !(r[3] > r[1])) return;
    PathBuilder p;
    if (subtype == "Square") {
      p.Move(r[0], r[1]).Line(r[2], r[1]).Line(r[2], r[3]).Line(r[0], r[3]).Close();
    } else {
      AddEllipse(p, r[0], r[1], r[2], r[3]);
    }
    // The interior is painted first so that the inner half of the border lies over it.
    s.FillInterior(p.points());
    s.StrokeBorder(p.points());
  } else if (subtype == "Line") {
    const store::Object l = annot.Get("L");
    // Two points are the least a line needs, and a missing or shorter /L is treated as damage
    // rather than skipped.
    if (!l.IsArray() || l.AsArray().Count() < 4) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    DrawOpenPolyline(s, annot, ReadPoints(l.AsArray()));
  } else if (subtype == "PolyLine" || subtype == "Polygon") {
    const store::Object v = annot.Get("Vertices");
    if (!v.IsArray()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    const std::vector<imaging_model::FloatPoint> points = ReadPoints(v.AsArray());
    if (subtype == "PolyLine") {
      DrawOpenPolyline(s, annot, points);
      return;
    }
    if (points.size() < 2) return;
    PathBuilder p;
    p.Move(points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) p.Line(points[i].x, points[i].y);
    p.Close();
    s.FillInterior(p.points());
    s.StrokeBorder(p.points());
  } else {
    const store::Object ink = annot.Get("InkList");
    if (!ink.IsArray()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    const store::Array paths = ink.AsArray();
    PathBuilder p;
    size_t total = 0;
    for (store::ArrayCursor cursor(paths); !cursor.AtEnd(); cursor.Next()) {
      const store::Object one = cursor.Get();
      // An entry that is not an array is passed over, but a non-number inside a stroke still
      // raises the error in ReadPoints.
      if (!one.IsArray()) continue;
      const std::vector<imaging_model::FloatPoint> points = ReadPoints(one.AsArray());
      if (points.empty()) continue;
      total += points.size();
      // ReadPoints limits each stroke by itself; this running total limits the whole drawing,
      // which may have many strokes.
      if (total > kMaxShapePoints) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
      p.Move(points[0].x, points[0].y);
      // A single point draws a dot: the round cap of a zero-length segment.
      if (points.size() == 1) p.Line(points[0].x, points[0].y);
      for (size_t i = 1; i < points.size(); ++i) p.Line(points[i].x, points[i].y);
    }
    // The strokes share one path and are painted once, so an opacity below 1 is not applied again
    // where they cross.
    s.StrokeBorder(p.points(), 1);
  }
}

bool IsComboBoxWidget(const store::Dictionary& annot) {
  if (OptionalName(annot, "Subtype") != "Widget") return false;
  std::string_view ft;
  bool haveFf = false;
  int32_t ff = 0;
  // /FT and /Ff are looked up separately, and for each the node nearest the annotation wins. The
  // climb stops as soon as both are known.
  WalkParents(annot, [&](const store::Dictionary& node) {
    if (ft.empty()) {
      const store::Object o = node.Get("FT");
      if (o.IsName()) ft = o.NameValue();
    }
    if (!haveFf) {
      const store::Object o = node.Get("Ff");
      if (o.IsInteger()) {
        ff = o.IntegerValue();
        haveFf = true;
      }
    }
    return !ft.empty() && haveFf;
  });
  // An absent /Ff leaves ff at 0, so the answer is then false.
  return ft == "Ch" && (ff & 0x20000) != 0;
}

void DrawComboArrow(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group) {
  float rect[4];
  ReadRect(annot, "Rect", rect);
  // The arrow has to look upright on a rotated page, so the page is needed for its rotation, which
  // may be inherited from the page tree.
  const store::Object pageObject = annot.Get("P");
  if (!pageObject.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  store::Dictionary node = pageObject.AsDictionary();
  store::Object rotateObject;
  document::GetInheritedAttribute(rotateObject, node, "Rotate", 0);
  int32_t rotate = 0;
  if (!rotateObject.IsNull()) {
    if (!rotateObject.IsInteger()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    // The remainder keeps the sign of the value, so negative angles are moved up: -90 becomes 270,
    // and 450 becomes 90.
    rotate = rotateObject.IntegerValue() % 360;
    if (rotate < 0) rotate += 360;
  }
  const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
  const float cy = y1 - (y1 - y0) / 2, cx = x1 - (x1 - x0) / 2;
  PathBuilder p;
  // The triangle is 10 long and 5 high, and lies 5 to 15 units in from the side that appears on
  // the right once the page is turned: x1 at 0, y1 at 90, x0 at 180 and y0 at 270. Its tip points
  // to what is then down. Angles that are not multiples of 90 use the unrotated form.
  switch (rotate) {
    case 90: p.Move(cx - 2.5f, y1 - 15).Line(cx - 2.5f, y1 - 5).Line(cx + 2.5f, y1 - 10); break;
    case 180: p.Move(x0 + 15, cy - 2.5f).Line(x0 + 5, cy - 2.5f).Line(x0 + 10, cy + 2.5f); break;
    case 270: p.Move(cx + 2.5f, y0 + 15).Line(cx + 2.5f, y0 + 5).Line(cx - 2.5f, y0 + 10); break;
    default: p.Move(x1 - 15, cy + 2.5f).Line(x1 - 5, cy + 2.5f).Line(x1 - 10, cy - 2.5f); break;
  }
  p.Close();
  Fill(group, p.points(), paint.page, 0, 0, 0);
}

// Returns false for anything but a widget and leaves both outputs untouched, so callers may read
// them only after true. A missing /Subtype name is an error.
bool GetWidgetHighlightState(const store::Dictionary& annot, bool& required, bool& editable) {
  const store::Object subtype = annot.Get("Subtype");
  if (!subtype.IsName()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  if (subtype.NameValue() != "Widget") return false;
  // -1 stands for not found yet, which lets a nearer value, even 0, win over one further up.
  int32_t f = -1, ff = -1;
  WalkParents(annot, [&](const store::Dictionary& node) {
    if (f < 0) {
      const store::Object o = node.Get("F");
      if (o.IsInteger()) f = o.IntegerValue();
    }
    if (ff < 0) {
      const store::Object o = node.Get("Ff");
      if (o.IsInteger()) ff = o.IntegerValue();
    }
    return f >= 0 && ff >= 0;
  });
  const int32_t ffBits = ff < 0 ? 0 : ff;
  bool blocked;
  // Without /F the value is still -1, which has each bit set, so testing the hidden and no-view
  // bits on it would wrongly block the field.
  if (f < 0) {
    blocked = (ffBits & 1) != 0;
  } else {
    blocked = (ffBits & 1) != 0 || (f & kAnnotHidden) != 0 || (f & kAnnotNoView) != 0;
  }
  editable = !blocked;
  // A blocked field is not reported as required. With /Ff 3 both outputs are false, and with /Ff 2
  // on a visible widget both are true.
  required = (ffBits & 2) != 0 && !blocked;
  return true;
}

// The climb goes on past nodes with another /FT or none, so a Btn anywhere up the chain is enough.
bool IsButtonField(const store::Dictionary& annot) {
  bool button = false;
  WalkParents(annot, [&](const store::Dictionary& node) {
    button = OptionalName(node, "FT") == "Btn";
    return button;
  });
  return button;
}

void DrawFieldHighlight(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group,
                        int32_t colour) {
  // A negative colour means that no highlight is wanted.
  if (colour < 0) return;
  float rect[4];
  ReadRect(annot, "Rect", rect);
  // The rectangle grows by half of the 1.375 stroke width, so the frame's inner edge falls on
  // /Rect and the field's content stays uncovered.
  const float grown[4] = {SaturatingAdd(rect[0], -0.6875f), SaturatingAdd(rect[1], -0.6875f),
                          SaturatingAdd(rect[2], 0.6875f), SaturatingAdd(rect[3], 0.6875f)};
  // The colour is packed with red in the highest of three bytes: 0xFF8000 gives 1, 0.502 and 0.
  StrokeRectangle(grown, Stroke(1.375f), ((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                  (colour & 0xFF) / 255.0f, group, paint.page);
}

}  // namespace velloria::pdf::render
