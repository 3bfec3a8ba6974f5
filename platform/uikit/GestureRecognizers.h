// The concrete recognizers: tap (number of taps and touches), long press, pan (translation and
// velocity), pinch (scale and velocity) and swipe (direction). Distances and durations default to
// the device profile's gesture metrics.
#pragma once

#include <deque>

#include "platform/uikit/GestureRecognizer.h"

namespace mira::ui {

class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  unsigned numberOfTapsRequired = 1;
  unsigned numberOfTouchesRequired = 1;

  void touchesBegan(const TouchSet&, const Event&) override;
  void touchesMoved(const TouchSet&, const Event&) override;
  void touchesEnded(const TouchSet&, const Event&) override;
  void reset() override;

 private:
  unsigned taps_ = 0;
  unsigned touchesThisTap_ = 0;
  Point tapStart_;
  std::vector<std::pair<const Touch*, Point>> starts_;  // where each finger of this tap came down
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  LongPressGestureRecognizer();
  LongPressGestureRecognizer(platform::Object* target, Action action);
  double minimumPressDuration;  // seconds
  double allowableMovement;     // points
  unsigned numberOfTouchesRequired = 1;

  void touchesBegan(const TouchSet&, const Event&) override;
  void touchesMoved(const TouchSet&, const Event&) override;
  void touchesEnded(const TouchSet&, const Event&) override;

 private:
  Point start_;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  size_t minimumNumberOfTouches = 1;
  size_t maximumNumberOfTouches = 1000;

  // The movement of the touches' centroid since the gesture began, in `view`'s coordinates.
  Point translationInView(const View* view) const;
  void setTranslation(Point translation, const View* view);
  // Points per second over the last tenth of a second, in `view`'s coordinates.
  Point velocityInView(const View* view) const;

  void touchesBegan(const TouchSet&, const Event&) override;
  void touchesMoved(const TouchSet&, const Event&) override;
  void touchesEnded(const TouchSet&, const Event&) override;
  void reset() override;

 private:
  Point centroid() const;  // window coordinates
  void rebase();
  Point start_;            // window coordinates of the centroid at translation zero
  Point last_;
  std::deque<std::pair<double, Point>> samples_;
};

class PinchGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  // The distance between the two touches relative to the distance when scale was last 1.
  double scale() const { return scale_; }
  void setScale(double s);
  double velocity() const { return velocity_; }  // scale per second

  void touchesBegan(const TouchSet&, const Event&) override;
  void touchesMoved(const TouchSet&, const Event&) override;
  void touchesEnded(const TouchSet&, const Event&) override;
  void reset() override;

 private:
  double distance() const;
  double base_ = 0, scale_ = 1, velocity_ = 0, lastTime_ = 0;
};

enum SwipeGestureRecognizerDirection : unsigned {
  SwipeDirectionRight = 1u << 0,
  SwipeDirectionLeft = 1u << 1,
  SwipeDirectionUp = 1u << 2,
  SwipeDirectionDown = 1u << 3,
};

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  unsigned direction = SwipeDirectionRight;
  unsigned numberOfTouchesRequired = 1;
  double minimumDistance = 50;  // points along the direction
  double maximumDuration = 0.5;  // seconds

  void touchesBegan(const TouchSet&, const Event&) override;
  void touchesMoved(const TouchSet&, const Event&) override;
  void touchesEnded(const TouchSet&, const Event&) override;

 private:
  Point start_;
};

}  // namespace mira::ui
