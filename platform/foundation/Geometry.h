// Geometry in points (doubles): points, sizes, rectangles, edge insets and affine transforms.
#pragma once

#include <algorithm>
#include <cmath>

namespace mira::platform {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Positive values move an edge inwards and negative ones outwards, as Rect::insetBy applies them.
struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// Width and height may be negative: the rectangle then extends left of or above its origin. minX
// to maxY allow for that, but == compares the stored fields, so two descriptions of one area can
// differ until both are standardized.
struct Rect {
  Point origin;
  Size size;

  static Rect make(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }
  // The same rectangle with a non-negative width and height.
  Rect standardized() const {
    Rect r = *this;
    // The origin has to move before the sign flips: x 10 with width -4 becomes x 6 with width 4.
    if (r.size.width < 0) r.origin.x += r.size.width, r.size.width = -r.size.width;
    if (r.size.height < 0) r.origin.y += r.size.height, r.size.height = -r.size.height;
    return r;
  }
  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  // Only an exact zero counts; a negative size still covers an area.
  bool isEmpty() const { return size.width == 0 || size.height == 0; }
  // The lower edges belong to the rectangle and the upper ones do not, so a point on the edge
  // shared by two neighbours lies in just one of them.
  bool containsPoint(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  // The overlap; an empty rectangle at the origin when there is none.
  Rect intersection(const Rect& o) const {
    const double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    const double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    // Rectangles that merely touch have x1 == x0 or y1 == y0, which counts as no overlap.
    if (x1 <= x0 || y1 <= y0) return Rect{};
    return make(x0, y0, x1 - x0, y1 - y0);
  }
  bool intersects(const Rect& o) const { return !intersection(o).isEmpty(); }
  Rect unionWith(const Rect& o) const {
    // An empty operand is left out, so its origin cannot stretch the result.
    if (isEmpty()) return o.standardized();
    if (o.isEmpty()) return standardized();
    const double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    return make(x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0);
  }
  // Not clamped: insetting a width of 10 by 6 gives -2, which reads as a flipped rectangle.
  Rect insetBy(double dx, double dy) const { return make(minX() + dx, minY() + dy, maxX() - minX() - 2 * dx, maxY() - minY() - 2 * dy); }
  // Starts from the stored origin and size, so `left` and `top` apply to the lesser edges only
  // when the size is non-negative.
  Rect insetBy(const EdgeInsets& e) const {
    return make(origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom);
  }
  Rect offsetBy(double dx, double dy) const { return make(origin.x + dx, origin.y + dy, size.width, size.height); }
  // The smallest rectangle of whole numbers that contains this one.
  Rect integral() const {
    // Edges are rounded, not the size: 0.5 to 2.2 becomes 0 to 3, so the width grows from 1.7 to
    // 3.
    const double x0 = std::floor(minX()), y0 = std::floor(minY());
    return make(x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0);
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
  // The defaults are the identity, which identity() and isIdentity() rely on.
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double radians) {
    const double cs = std::cos(radians), sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
  }
  // An exact comparison: transforms that only come close through rounding are not the identity.
  bool isIdentity() const { return *this == AffineTransform{}; }
  // This transform followed by `t`.
  AffineTransform concat(const AffineTransform& t) const {
    // Order matters: translation(10, 0).concat(scale(2, 2)) has tx 20, while scale(2,
    // 2).concat(translation(10, 0)) has tx 10.
    return {a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c, c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx,
            tx * t.b + ty * t.d + t.ty};
  }
  // The inverse, or this transform unchanged when it cannot be inverted.
  AffineTransform inverted() const {
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return *this;
    // With scale 2 and tx 10, det is 4 and the result has scale 0.5 and tx -5, so 3 goes to 16 and
    // back to 3.
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
  }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // A size has no position, so the translation is left out; a mirroring transform can make the
  // result negative.
  Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const {
    // All four corners are needed, since under rotation or shear any of them may be the outermost.
    // A quarter turn takes a 4 by 2 rectangle at the origin to x -2 to 0 and y 0 to 4.
    const Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    return Rect::make(x0, y0, x1 - x0, y1 - y0);
  }
  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace mira::platform
