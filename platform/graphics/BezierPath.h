// Paths of lines, cubic curves and arcs in the user space of the context they are drawn in, with
// the stroke settings that travel with them. Arcs go clockwise as seen on a screen whose y axis
// points down.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace mira::platform {

class GraphicsContext;

enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Round, Bevel };

class BezierPath {
 public:
  struct Element {
    enum Kind : uint8_t { Move, Line, Curve, Arc, Close } kind;
    Point p[3];             // Move/Line: p[0]; Curve: control 1, control 2, end; Arc: centre
    double radius = 0, start = 0, end = 0;
    bool clockwise = true;
  };

  static BezierPath bezierPathWithRect(const Rect& r);
  static BezierPath bezierPathWithOvalInRect(const Rect& r);
  static BezierPath bezierPathWithRoundedRect(const Rect& r, double cornerRadius);
  static BezierPath bezierPathWithArcCenter(Point center, double radius, double startAngle, double endAngle,
                                            bool clockwise);

  void moveToPoint(Point p) { elements_.push_back({Element::Move, {p}}); }
  void addLineToPoint(Point p) { elements_.push_back({Element::Line, {p}}); }
  void addCurveToPoint(Point end, Point control1, Point control2) {
    elements_.push_back({Element::Curve, {control1, control2, end}});
  }
  void addArcWithCenter(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void closePath() { elements_.push_back({Element::Close, {}}); }
  void appendPath(const BezierPath& other);
  bool isEmpty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }

  double lineWidth = 1;
  LineCap lineCapStyle = LineCap::Butt;
  LineJoin lineJoinStyle = LineJoin::Miter;
  std::vector<double> dashPattern;
  double dashPhase = 0;
  bool usesEvenOddFillRule = false;

  // Drawn in the current context (GraphicsContext::current()); nothing happens without one.
  void fill() const;
  void stroke() const;
  void addClip() const;

 private:
  std::vector<Element> elements_;
};

}  // namespace mira::platform
