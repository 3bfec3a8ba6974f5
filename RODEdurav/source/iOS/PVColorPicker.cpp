/*
 * Builds the colour and opacity pickers in code. Each registers a layout builder under its layout
 * name, and loadView then loads that layout with the picker as owner, which lets the builder wire
 * the items to it. Touching an item places a border view behind it, dragging off releases that
 * view, and lifting inside reports the choice to the weakly held handler and takes the picker's
 * view away. The layout must be registered before the view is first read, because a missing root
 * is a consistency failure.
 */
#include "RODEdurav/source/iOS/PVColorPicker.h"

#include <iterator>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Nib.h"
#include "strings/LocalizedString.h"

namespace talvoreader {

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Object;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::Button;
using mira::ui::Control;

namespace {

// The grid of both layouts: square items with even gaps around them.
constexpr double kPickerItem = 36;
constexpr double kPickerGap = 12;
constexpr int kPickerColumns = 4;

// Items fill rows from the left at a pitch of 36 + 12 = 48. Index 5 is column 1, row 1, so its
// origin is (60, 60).
Rect PickerItemFrame(int index) {
  const int column = index % kPickerColumns, row = index / kPickerColumns;
  return Rect::make(kPickerGap + column * (kPickerItem + kPickerGap), kPickerGap + row * (kPickerItem + kPickerGap), kPickerItem, kPickerItem);
}

Ref<mira::ui::View> PickerLayoutRoot(int items) {
  // Rounds up so that a part-filled row still gets its height: 5 items need 2 rows.
  const int rows = (items + kPickerColumns - 1) / kPickerColumns;
  // One leading gap plus a trailing gap after each item: 12 colours give 204 by 156, four opacity
  // swatches 204 by 60.
  auto root = make<mira::ui::View>(
      Rect::make(0, 0, kPickerGap + kPickerColumns * (kPickerItem + kPickerGap), kPickerGap + rows * (kPickerItem + kPickerGap)));
  root->setBackgroundColor(PVCommentsPickerProperties::backgroundColor());
  return root;
}

Ref<Button> PickerItem(int index, const std::string& label) {
  auto button = make<Button>(PickerItemFrame(index));
  button->accessibilityLabel = label;
  button->isAccessibilityElement = true;
  return button;
}

// Wires `action` of `owner` (a T, held weakly) to `events` of `button`.
template <class T>
void WirePickerItem(Button& button, Object* owner, unsigned events, void (T::*action)(Button*)) {
  // An owner of another class, or none, leaves the button unwired, and the layout is still built.
  auto* target = dynamic_cast<T*>(owner);
  if (!target) return;
  // The picker owns the view that holds the button, so a strong reference here would form a cycle
  // and keep the picker alive.
  Weak<T> weak(target);
  button.addTarget(events, [weak, action](Control& sender) {
    if (Ref<T> self = weak.lock()) ((*self).*action)(dynamic_cast<Button*>(&sender));
  });
}

// Loads `name` for `owner`: its first top-level object must be the root view.
Ref<mira::ui::View> LoadPickerRoot(const char* name, Object* owner) {
  const auto objects = mira::ui::Nib::loadNibNamed(name, owner);
  Ref<mira::ui::View> root = objects.empty() ? nullptr : mira::platform::cast<mira::ui::View>(objects[0]);
  if (!root) MIRA_CONSISTENCY_FAILURE();
  return root;
}

// The items of a picker's view rounded; every direct subview must be a `T`.
template <class T>
void RoundPickerItems(mira::ui::View& root) {
  for (const Ref<mira::ui::View>& item : root.subviews()) {
    if (!dynamic_cast<T*>(item.get())) MIRA_CONSISTENCY_FAILURE();
    item->layer()->setCornerRadius(PVCommentsPickerProperties::widgetItemCornerRadius());
  }
}

}  // namespace

// The order is the grid order, four to a row: Black to Brown fill the first row and Red starts the
// second. The names become the items' accessibility labels.
const std::vector<PVPaletteColor>& PVColorPickerPalette() {
  static const std::vector<PVPaletteColor> palette = {
      {"Black", 0, 0, 0},        {"Grey", 0.5, 0.5, 0.5},    {"White", 1, 1, 1},         {"Brown", 0.6, 0.35, 0.1},
      {"Red", 1, 0, 0},          {"Orange", 1, 0.5, 0},      {"Yellow", 1, 1, 0},        {"Green", 0, 1, 0},
      {"Dark green", 0, 0.5, 0.25}, {"Sky blue", 0, 0.75, 1}, {"Blue", 0, 0, 1},         {"Purple", 0.6, 0.2, 0.8},
  };
  return palette;
}

void PVPressedStateItems::style(mira::ui::View& pressed) {
  pressed.setBackgroundColor(Color::clearColor());
  pressed.layer()->borderColor = Color::whiteColor();
  pressed.layer()->borderWidth = PVCommentsPickerProperties::widgetItemSelectionWidth();
  pressed.layer()->setCornerRadius(PVCommentsPickerProperties::widgetItemCornerRadius());
  // The border view reaches past the item by the padding, and that rim must not take touches.
  pressed.userInteractionEnabled = false;
}

void PVPressedStateItems::press(mira::ui::View& pressed, mira::ui::View& item) {
  mira::ui::View* parent = item.superview();
  if (!parent) return;
  const double p = PVColorPickerConstants::selectionPadding();
  const Rect f = item.frame();
  // Grows the item's frame by the padding on each side: an item at (60, 60) of size 36 with
  // padding 4 gives (56, 56) and size 44.
  pressed.setFrame(Rect::make(f.origin.x - p, f.origin.y - p, f.size.width + 2 * p, f.size.height + 2 * p));
  pressed.removeFromSuperview();
  // Going below the item keeps the item's face uncovered, with the border showing around it.
  parent->insertSubviewBelowSubview(&pressed, &item);
}

// ---- colour picker ----

std::vector<Ref<Object>> PVColorPicker::buildLayout(Object* owner) {
  const auto& palette = PVColorPickerPalette();
  Ref<mira::ui::View> root = PickerLayoutRoot(int(palette.size()));
  for (size_t i = 0; i < palette.size(); ++i) {
    const PVPaletteColor& c = palette[i];
    Ref<Button> button = PickerItem(int(i), c.name);
    button->setBackgroundColor(Color::rgba(c.red, c.green, c.blue, 1));
    // Leaving the item before lifting the finger hides the border and makes no choice; only a lift
    // inside chooses.
    WirePickerItem(*button, owner, mira::ui::ControlEventTouchDown, &PVColorPicker::colorTouchDown);
    WirePickerItem(*button, owner, mira::ui::ControlEventTouchDragExit, &PVColorPicker::colorDragExit);
    WirePickerItem(*button, owner, mira::ui::ControlEventTouchUpInside, &PVColorPicker::colorTouchUpInside);
    root->addSubview(button.get());
  }
  // The root must come first in the list, as LoadPickerRoot looks at no other entry.
  return {root};
}

void PVColorPicker::registerLayouts() {
  // Each new picker calls this, so a layout already registered under the name is kept.
  if (mira::ui::Nib::hasNibNamed(kLayoutName)) return;
  mira::ui::Nib::registerBuilder(kLayoutName, [](Object* owner, mira::platform::UserInterfaceIdiom) {
    return buildLayout(owner);
  });
}

Ref<PVColorPicker> PVColorPicker::initWithHandler(PVCommentsPropertiesProtocol* handler) {
  registerLayouts();
  auto picker = make<PVColorPicker>();
  picker->handler_ = PVWeakPropertiesHandler(handler);
  picker->pressedStateView_ = make<mira::ui::View>();
  // Reading view() loads the layout and runs viewDidLoad, so the handler and border view are set
  // before it. The popover takes the size of the layout's root.
  picker->popoverContentSize_ = picker->view()->frame().size;
  return picker;
}

// The temporary reference keeps the root alive until setView has returned.
void PVColorPicker::loadView() { setView(LoadPickerRoot(kLayoutName, this).get()); }

void PVColorPicker::viewDidLoad() {
  // Not the base's set-up: the picker goes with its popover, not with forced dismissals.
  mira::ui::ViewController::viewDidLoad();
  RoundPickerItems<Button>(*view());
  // Covers a picker that was not made through initWithHandler.
  if (!pressedStateView_) pressedStateView_ = make<mira::ui::View>();
  PVPressedStateItems::style(*pressedStateView_);
}

void PVColorPicker::colorTouchDown(Button* button) {
  if (button && pressedStateView_) PVPressedStateItems::press(*pressedStateView_, *button);
}

void PVColorPicker::colorDragExit(Button*) {
  if (pressedStateView_) PVPressedStateItems::release(*pressedStateView_);
}

void PVColorPicker::colorTouchUpInside(Button* button) {
  if (!button) return;
  // The handler may let the picker go during the call, for instance by closing its popover, and
  // the view is still used afterwards.
  Ref<PVColorPicker> keep(this);
  Ref<Object> keepHandler;
  // The item's background colour is the value reported, so restyling that background would change
  // the choice. When the handler has gone, nothing is reported but the view is still removed.
  if (PVCommentsPropertiesProtocol* handler = handler_.lock(keepHandler)) handler->colorChanged(button->backgroundColor());
  if (isViewLoaded()) view()->removeFromSuperview();
}

// ---- opacity picker ----

std::vector<Ref<Object>> PVOpacityPicker::buildLayout(Object* owner) {
  // The alpha serves both as the look of the swatch and as the value that choose reports.
  struct Swatch {
    double alpha;
    const char* label;
    void (PVOpacityPicker::*action)(Button*);
  };
  const Swatch swatches[] = {
      {1.0, "IDS_OPACITY_100_COMMAND_LABEL", &PVOpacityPicker::opacity100TouchUpInside},
      {0.75, "IDS_OPACITY_75_COMMAND_LABEL", &PVOpacityPicker::opacity75TouchUpInside},
      {0.5, "IDS_OPACITY_50_COMMAND_LABEL", &PVOpacityPicker::opacity50TouchUpInside},
      {0.25, "IDS_OPACITY_25_COMMAND_LABEL", &PVOpacityPicker::opacity25TouchUpInside},
  };
  Ref<mira::ui::View> root = PickerLayoutRoot(int(std::size(swatches)));
  auto* picker = dynamic_cast<PVOpacityPicker*>(owner);
  for (size_t i = 0; i < std::size(swatches); ++i) {
    Ref<Button> swatch = PickerItem(int(i), PVGetLocalizedString(swatches[i].label));
    swatch->setAlpha(swatches[i].alpha);
    WirePickerItem(*swatch, owner, mira::ui::ControlEventTouchDown, &PVOpacityPicker::opacityTouchDown);
    WirePickerItem(*swatch, owner, mira::ui::ControlEventTouchDragExit, &PVOpacityPicker::opacityDragExit);
    WirePickerItem(*swatch, owner, mira::ui::ControlEventTouchUpInside, swatches[i].action);
    root->addSubview(swatch.get());
    if (!picker) continue;
    // Exact comparison works because the values come from the same literals, and 1, 0.75, 0.5 and
    // 0.25 are exact in binary.
    if (swatches[i].alpha == 1.0) picker->opacity100_ = swatch.get();
    else if (swatches[i].alpha == 0.75) picker->opacity75_ = swatch.get();
    else if (swatches[i].alpha == 0.5) picker->opacity50_ = swatch.get();
    else picker->opacity25_ = swatch.get();
  }
  return {root};
}

void PVOpacityPicker::registerLayouts() {
  if (mira::ui::Nib::hasNibNamed(kLayoutName)) return;
  mira::ui::Nib::registerBuilder(kLayoutName, [](Object* owner, mira::platform::UserInterfaceIdiom) {
    return buildLayout(owner);
  });
}

Ref<PVOpacityPicker> PVOpacityPicker::initWithHandler(PVCommentsPropertiesProtocol* handler,
                                                      const Color& currentColor) {
  registerLayouts();
  auto picker = make<PVOpacityPicker>();
  picker->handler_ = PVWeakPropertiesHandler(handler);
  // Must be set before view() is read below, because viewDidLoad paints the swatches with it.
  picker->color_ = currentColor;
  picker->pressedStateView_ = make<mira::ui::View>();
  picker->popoverContentSize_ = picker->view()->frame().size;
  return picker;
}

void PVOpacityPicker::loadView() { setView(LoadPickerRoot(kLayoutName, this).get()); }

void PVOpacityPicker::viewDidLoad() {
  mira::ui::ViewController::viewDidLoad();
  // Accepts any view as an item, where the colour picker insists on buttons.
  RoundPickerItems<mira::ui::View>(*view());
  // Every swatch gets the same colour; the alpha set by the builder makes them differ. The cast
  // gives the list a single element type.
  for (mira::ui::View* swatch : {opacity25(), opacity50(), opacity75(), static_cast<mira::ui::View*>(opacity100())})
    if (swatch) swatch->setBackgroundColor(color_);
  if (!pressedStateView_) pressedStateView_ = make<mira::ui::View>();
  PVPressedStateItems::style(*pressedStateView_);
}

void PVOpacityPicker::opacityTouchDown(Button* swatch) {
  if (swatch && pressedStateView_) PVPressedStateItems::press(*pressedStateView_, *swatch);
}

void PVOpacityPicker::opacityDragExit(Button*) {
  if (pressedStateView_) PVPressedStateItems::release(*pressedStateView_);
}

// The four actions ignore the sender and choose the stored swatch for their level.
void PVOpacityPicker::opacity25TouchUpInside(Button*) { choose(opacity25()); }
void PVOpacityPicker::opacity50TouchUpInside(Button*) { choose(opacity50()); }
void PVOpacityPicker::opacity75TouchUpInside(Button*) { choose(opacity75()); }
void PVOpacityPicker::opacity100TouchUpInside(Button*) { choose(opacity100()); }

void PVOpacityPicker::choose(mira::ui::View* swatch) {
  // Without a stored swatch nothing is reported and the picker stays up.
  if (!swatch) return;
  // Held for the same reason as in colorTouchUpInside: the handler's reaction may release the
  // picker.
  Ref<PVOpacityPicker> keep(this);
  Ref<Object> keepHandler;
  // The opacity is read back from the swatch, so the 75% one reports 0.75; narrowing to float
  // loses nothing for these four values.
  if (PVCommentsPropertiesProtocol* handler = handler_.lock(keepHandler)) handler->opacityChanged(float(swatch->alpha()));
  if (isViewLoaded()) view()->removeFromSuperview();
}

}  // namespace talvoreader
