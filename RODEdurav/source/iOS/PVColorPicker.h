// The colour and opacity pickers of a tablet, each a small grid of rounded items shown in a popover
// by its handler. Touching an item outlines it in white (the pressed-state frame, selectionPadding
// beyond the item); dragging off it takes the outline away and reports nothing; lifting on it
// tells the handler the colour, or the opacity, once and takes the picker's view away.
//
// The colour picker's items are our own palette of RGB colours ("PVColorPicker_iPad"); the
// opacity picker's are four swatches of the comment's colour at alphas 1.0, 0.75, 0.5 and 0.25
// ("PVOpacityPicker_iPad").
#pragma once

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "RODEdurav/source/iOS/PVCommentsProperties.h"
#include "platform/uikit/Control.h"

namespace talvoreader {

// One colour of the palette: its name (the item's accessibility label) and RGB components.
struct PVPaletteColor {
  const char* name;
  double red, green, blue;
};
// The palette, row by row of the grid.
const std::vector<PVPaletteColor>& PVColorPickerPalette();

// The pressed-state frame of both pickers: an empty view with a white rounded border.
class PVPressedStateItems {
 public:
  // The white border of widgetItemSelectionWidth with the items' corner radius.
  static void style(mira::ui::View& pressed);
  // Puts the frame around `item`, directly below it in the item's superview.
  static void press(mira::ui::View& pressed, mira::ui::View& item);
  static void release(mira::ui::View& pressed) { pressed.removeFromSuperview(); }
};

class PVColorPicker : public MiraBaseUIViewController {
 public:
  static constexpr const char* kLayoutName = "PVColorPicker_iPad";

  // initWithHandler: loads the layout and sizes the popover content to it.
  static mira::platform::Ref<PVColorPicker> initWithHandler(PVCommentsPropertiesProtocol* handler);
  static void registerLayouts();

  void loadView() override;
  // Rounds the colour buttons (every direct subview must be a button) and styles the frame.
  void viewDidLoad() override;
  bool canBecomeFirstResponder() const override { return true; }

  // The button actions the layout wires.
  void colorTouchDown(mira::ui::Button* button);
  void colorDragExit(mira::ui::Button* button);
  void colorTouchUpInside(mira::ui::Button* button);

  mira::ui::View* pressedStateView() const { return pressedStateView_.get(); }
  mira::platform::Size popoverContentSize() const { return popoverContentSize_; }

  PVColorPicker() = default;

 private:
  static std::vector<mira::platform::Ref<mira::platform::Object>> buildLayout(mira::platform::Object* owner);

  PVWeakPropertiesHandler handler_;
  mira::platform::Ref<mira::ui::View> pressedStateView_;
  mira::platform::Size popoverContentSize_;
};

class PVOpacityPicker : public MiraBaseUIViewController {
 public:
  static constexpr const char* kLayoutName = "PVOpacityPicker_iPad";

  // initWithHandler:currentColor: loads the layout, keeps the colour, sizes the popover content.
  static mira::platform::Ref<PVOpacityPicker> initWithHandler(PVCommentsPropertiesProtocol* handler,
                                                              const mira::platform::Color& currentColor);
  static void registerLayouts();

  void loadView() override;
  // Rounds the swatches, paints all four in the current colour (each at its own alpha) and styles
  // the frame.
  void viewDidLoad() override;
  bool canBecomeFirstResponder() const override { return true; }

  // The swatch actions the layout wires.
  void opacityTouchDown(mira::ui::Button* swatch);
  void opacityDragExit(mira::ui::Button* swatch);
  void opacity25TouchUpInside(mira::ui::Button* swatch);
  void opacity50TouchUpInside(mira::ui::Button* swatch);
  void opacity75TouchUpInside(mira::ui::Button* swatch);
  void opacity100TouchUpInside(mira::ui::Button* swatch);

  // The swatches (outlets of the layout).
  mira::ui::View* opacity25() const { return opacity25_.lock().get(); }
  mira::ui::View* opacity50() const { return opacity50_.lock().get(); }
  mira::ui::View* opacity75() const { return opacity75_.lock().get(); }
  mira::ui::Button* opacity100() const { return opacity100_.lock().get(); }
  const mira::platform::Color& color() const { return color_; }
  mira::ui::View* pressedStateView() const { return pressedStateView_.get(); }
  mira::platform::Size popoverContentSize() const { return popoverContentSize_; }

  PVOpacityPicker() = default;

 private:
  static std::vector<mira::platform::Ref<mira::platform::Object>> buildLayout(mira::platform::Object* owner);
  void choose(mira::ui::View* swatch);

  PVWeakPropertiesHandler handler_;
  mira::platform::Color color_;
  mira::platform::Ref<mira::ui::View> pressedStateView_;
  mira::platform::Weak<mira::ui::View> opacity25_, opacity50_, opacity75_;
  mira::platform::Weak<mira::ui::Button> opacity100_;
  mira::platform::Size popoverContentSize_;
};

}  // namespace talvoreader
