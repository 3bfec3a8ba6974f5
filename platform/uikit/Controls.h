// The value controls and indicators: switch, slider, segmented control, activity indicator and
// progress view. Changes made by touch send value-changed; changes made by code send nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Timer.h"
#include "platform/uikit/Control.h"

namespace mira::ui {

class Switch : public Control {
 public:
  static constexpr Size kSize{51, 31};
  Switch();
  explicit Switch(const Rect& frame);
  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  Color onTintColor = Color::rgba(0.3, 0.85, 0.39, 1);
  Size sizeThatFits(Size) const override { return kSize; }
  void drawRect(const Rect& rect) override;

 protected:
  void endTracking(Point p, bool inside) override;

 private:
  bool on_ = false;
};

class Slider : public Control {
 public:
  using Control::Control;
  double value() const { return value_; }
  // Clamped to the range.
  void setValue(double v, bool animated = false);
  double minimumValue = 0, maximumValue = 1;
  // Value-changed while dragging (else once at the end).
  bool continuous = true;
  void drawRect(const Rect& rect) override;

 protected:
  void beginTracking(Point p) override;
  void continueTracking(Point p) override;
  void endTracking(Point p, bool inside) override;

 private:
  double valueAt(Point p) const;
  void track(Point p, bool send);
  double value_ = 0;
};

class SegmentedControl : public Control {
 public:
  static constexpr int kNoSegment = -1;
  explicit SegmentedControl(std::vector<std::string> items = {});
  size_t numberOfSegments() const { return titles_.size(); }
  void insertSegmentWithTitle(const std::string& title, size_t index);
  void removeSegmentAtIndex(size_t index);
  std::string titleForSegmentAtIndex(size_t index) const { return index < titles_.size() ? titles_[index] : std::string(); }
  void setTitle(const std::string& title, size_t index);
  int selectedSegmentIndex() const { return selected_; }
  // kNoSegment or a valid index; others are ignored.
  void setSelectedSegmentIndex(int index);
  // A momentary control does not keep the selection after the touch.
  bool momentary = false;
  void setEnabledForSegment(bool enabled, size_t index);
  bool isEnabledForSegment(size_t index) const;
  Size sizeThatFits(Size) const override;
  void drawRect(const Rect& rect) override;

 protected:
  void endTracking(Point p, bool inside) override;

 private:
  std::vector<std::string> titles_;
  std::vector<bool> enabled_;
  int selected_ = kNoSegment;
};

enum class ActivityIndicatorViewStyle : uint8_t { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
  ~ActivityIndicatorView() override;
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return timer_ != nullptr; }
  // The style sets the colour; the frame stays as it is.
  ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
  bool hidesWhenStopped = true;
  Color color;
  // The spoke drawn brightest (turns every 1/12 s while animating).
  int phase() const { return phase_; }
  void drawRect(const Rect& rect) override;

 private:
  Ref<platform::Timer> timer_;
  int phase_ = 0;
  ActivityIndicatorViewStyle style_;
};

class ProgressView : public View {
 public:
  static constexpr double kHeight = 2;
  ProgressView();
  explicit ProgressView(const Rect& frame);
  double progress() const { return progress_; }
  // Clamped to 0…1.
  void setProgress(double p, bool animated = false);
  Color progressTintColor = Color::rgba(0, 0.478, 1, 1);
  Color trackTintColor = Color::rgba(0.72, 0.72, 0.72, 1);
  void drawRect(const Rect& rect) override;

 private:
  double progress_ = 0;
  Ref<View> bar_;
  void layoutBar();
};

}  // namespace mira::ui
