// Controls: the target-action base (states enabled, highlighted, selected; actions per control
// event) and the button with a title, image and colours per state.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/uikit/View.h"

namespace mira::ui {

enum ControlState : unsigned {
  ControlStateNormal = 0,
  ControlStateHighlighted = 1u << 0,
  ControlStateDisabled = 1u << 1,
  ControlStateSelected = 1u << 2,
};

enum ControlEvents : unsigned {
  ControlEventTouchDown = 1u << 0,
  // A tracked touch moving back into, or out of, the control.
  ControlEventTouchDragEnter = 1u << 4,
  ControlEventTouchDragExit = 1u << 5,
  ControlEventTouchUpInside = 1u << 6,
  ControlEventTouchUpOutside = 1u << 7,
  ControlEventTouchCancel = 1u << 8,
  ControlEventValueChanged = 1u << 12,
  ControlEventEditingDidBegin = 1u << 16,
  ControlEventEditingChanged = 1u << 17,
  ControlEventEditingDidEnd = 1u << 18,
  ControlEventEditingDidEndOnExit = 1u << 19,
};

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;
  using View::View;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  bool isSelected() const { return selected_; }
  void setSelected(bool s);
  unsigned state() const;

  // Answers a token for removeTarget.
  uint64_t addTarget(unsigned events, Action action);
  void removeTarget(uint64_t token);
  void sendActionsForControlEvents(unsigned events);

  // Touch tracking: highlighted while the touch is inside (leaving sends drag-exit, coming back
  // drag-enter); a lift inside sends touch-up-inside.
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

 protected:
  // Hooks for controls that track a value.
  virtual void beginTracking(Point) {}
  virtual void continueTracking(Point) {}
  virtual void endTracking(Point, bool /*inside*/) {}
  virtual void stateChanged() { setNeedsDisplay(); }
  bool tracking_ = false;

 private:
  bool enabled_ = true, highlighted_ = false, selected_ = false;
  std::vector<std::tuple<uint64_t, unsigned, Action>> targets_;
  uint64_t nextToken_ = 1;
};

enum class ButtonType : uint8_t { Custom, System };

class Button : public Control {
 public:
  // Buttons draw their title and image again when resized rather than stretching what they drew.
  Button() { contentMode = ContentMode::Redraw; }
  explicit Button(const Rect& frame) : Control(frame) { contentMode = ContentMode::Redraw; }
  static Ref<Button> buttonWithType(ButtonType type);

  ButtonType buttonType = ButtonType::Custom;
  // Values per state; a state without its own value shows the normal one.
  void setTitle(const std::string& title, unsigned state);
  std::string titleForState(unsigned state) const;
  void setTitleColor(const Color& c, unsigned state);
  Color titleColorForState(unsigned state) const;
  void setImage(Ref<Image> image, unsigned state);
  Ref<Image> imageForState(unsigned state) const;
  void setBackgroundImage(Ref<Image> image, unsigned state);
  Ref<Image> backgroundImageForState(unsigned state) const;
  std::string currentTitle() const { return titleForState(state()); }
  Ref<platform::Font> font;  // the system font of 15 points when null

  Size sizeThatFits(Size size) const override;
  void drawRect(const Rect& rect) override;

 private:
  template <class T>
  static T lookup(const std::map<unsigned, T>& m, unsigned state, T fallback);
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> colors_;
  std::map<unsigned, Ref<Image>> images_, backgrounds_;
};

}  // namespace mira::ui
