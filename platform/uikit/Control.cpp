/*
 * Turns touches into control state and actions, and draws a button from its per-state values. The
 * touch handlers share `tracking_`: touchesBegan opens it on an enabled control, an end or cancel
 * closes it, and the later handlers ignore touches without it. The highlight changes before the
 * tracking hook runs, and the hook runs before the handler's own event, so actions see the new
 * state. Button setters only store a value and ask for a redraw; drawing resolves the values
 * through one fallback lookup.
 */
#include "platform/uikit/Control.h"

#include <algorithm>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Touch.h"

namespace mira::ui {

using platform::make;

namespace {
// With the slack, a 100 × 40 control counts x from -70 to 170 and y from -70 to 110 as inside. An
// empty set is outside.
bool Inside(const View& v, const TouchSet& touches) {
  if (touches.empty()) return false;
  // A little slack around the control, as on the platform.
  const Point p = touches[0]->locationInView(&v);
  const Rect b = v.bounds();
  return p.x >= -70 && p.y >= -70 && p.x <= b.size.width + 70 && p.y <= b.size.height + 70;
}
Point Location(const View& v, const TouchSet& touches) { return touches.empty() ? Point{} : touches[0]->locationInView(&v); }
}  // namespace

void Control::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  userInteractionEnabled = e;
  stateChanged();
}

void Control::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  stateChanged();
}

void Control::setSelected(bool s) {
  if (selected_ == s) return;
  selected_ = s;
  stateChanged();
}

unsigned Control::state() const {
  unsigned s = ControlStateNormal;
  if (highlighted_) s |= ControlStateHighlighted;
  if (!enabled_) s |= ControlStateDisabled;
  if (selected_) s |= ControlStateSelected;
  return s;
}

uint64_t Control::addTarget(unsigned events, Action action) {
  // Tokens count up from 1 and are not reused, so removing an old token twice cannot hit a newer
  // target.
  targets_.emplace_back(nextToken_, events, std::move(action));
  return nextToken_++;
}

void Control::removeTarget(uint64_t token) {
  std::erase_if(targets_, [token](const auto& t) { return std::get<0>(t) == token; });
}

void Control::sendActionsForControlEvents(unsigned events) {
  // An action may drop the last reference to this control, while later actions still receive
  // *this.
  Ref<Control> keep(this);
  // A copy: an action may add or remove targets.
  auto targets = targets_;
  // A target removed by an earlier action therefore still runs in this round, and an added one
  // waits for the next.
  for (auto& [token, mask, action] : targets)
    if ((mask & events) && action) action(*this);
}

void Control::touchesBegan(const TouchSet& touches, const Event&) {
  if (!enabled_) return;
  tracking_ = true;
  setHighlighted(true);
  beginTracking(Location(*this, touches));
  sendActionsForControlEvents(ControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event&) {
  if (!tracking_) return;
  const bool inside = Inside(*this, touches);
  // The highlight doubles as the memory of whether the touch was inside, so it must be read before
  // setHighlighted changes it.
  const bool wasInside = highlighted_;
  setHighlighted(inside);
  continueTracking(Location(*this, touches));
  if (inside != wasInside) sendActionsForControlEvents(inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit);
}

void Control::touchesEnded(const TouchSet& touches, const Event&) {
  if (!tracking_) return;
  // endTracking may itself send actions that release the control, which is used again below.
  Ref<Control> keep(this);
  tracking_ = false;
  const bool inside = Inside(*this, touches);
  setHighlighted(false);
  endTracking(Location(*this, touches), inside);
  sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

// No endTracking hook runs here, so a cancelled touch does not flip a switch, and a slider keeps
// the value it was dragged to.
void Control::touchesCancelled(const TouchSet&, const Event&) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(ControlEventTouchCancel);
}

// ---- button ----

Ref<Button> Button::buttonWithType(ButtonType type) {
  auto b = make<Button>();
  b->buttonType = type;
  b->opaque = false;
  b->setBackgroundColor(Color::clearColor());
  return b;
}

template <class T>
T Button::lookup(const std::map<unsigned, T>& m, unsigned state, T fallback) {
  // The exact state, then highlighted or disabled or selected alone, then normal.
  if (auto it = m.find(state); it != m.end()) return it->second;
  // For highlighted and selected together (1 | 4 = 5) with values stored for selected and normal
  // only, 5 and 1 miss and 4 answers.
  for (unsigned bit : {ControlStateHighlighted, ControlStateDisabled, ControlStateSelected})
    if (state & bit)
      if (auto it = m.find(bit); it != m.end()) return it->second;
  if (auto it = m.find(ControlStateNormal); it != m.end()) return it->second;
  return fallback;
}

void Button::setTitle(const std::string& title, unsigned state) {
  titles_[state] = title;
  setNeedsDisplay();
}
std::string Button::titleForState(unsigned state) const { return lookup<std::string>(titles_, state, {}); }

void Button::setTitleColor(const Color& c, unsigned state) {
  colors_[state] = c;
  setNeedsDisplay();
}

Color Button::titleColorForState(unsigned state) const {
  // These defaults count only when lookup finds nothing: a colour set for the normal state also
  // replaces the grey of a disabled button and the dimming of a highlighted one.
  Color fallback = buttonType == ButtonType::System ? tintColor() : Color::whiteColor();
  if (state & ControlStateDisabled) fallback = Color::lightGrayColor();
  else if ((state & ControlStateHighlighted) && buttonType == ButtonType::System) fallback = fallback.withAlphaComponent(0.3);
  return lookup<Color>(colors_, state, fallback);
}

void Button::setImage(Ref<Image> image, unsigned state) {
  images_[state] = std::move(image);
  setNeedsDisplay();
}
Ref<Image> Button::imageForState(unsigned state) const { return lookup<Ref<Image>>(images_, state, nullptr); }

void Button::setBackgroundImage(Ref<Image> image, unsigned state) {
  backgrounds_[state] = std::move(image);
  setNeedsDisplay();
}
Ref<Image> Button::backgroundImageForState(unsigned state) const { return lookup<Ref<Image>>(backgrounds_, state, nullptr); }

Size Button::sizeThatFits(Size) const {
  platform::TextStyle style{font ? font : platform::Font::systemFontOfSize(15), Color::blackColor(),
                            platform::TextAlignment::Center, platform::LineBreakMode::ByTruncatingTail, 1, false};
  Size s = measureText(titleForState(ControlStateNormal), style);
  if (Ref<Image> img = imageForState(ControlStateNormal)) {
    // A 40 × 18 title with a 20 × 20 image gives 40 + 20 + 4 = 64 wide, then 76 × 32 with the
    // padding.
    s.width += img->size().width + (s.width > 0 ? 4 : 0);
    s.height = std::max(s.height, img->size().height);
  }
  return {s.width + 12, std::max(s.height + 12, 30.0)};
}

void Button::drawRect(const Rect&) {
  auto* ctx = platform::GraphicsContext::current();
  if (!ctx) return;
  const unsigned st = state();
  const Rect b = bounds();
  if (Ref<Image> bg = backgroundImageForState(st)) ctx->drawImageInRect(b, *bg);
  platform::TextStyle style{font ? font : platform::Font::systemFontOfSize(15), titleColorForState(st),
                            platform::TextAlignment::Center, platform::LineBreakMode::ByTruncatingTail, 1, false};
  const std::string title = titleForState(st);
  const Size ts = title.empty() ? Size{} : measureText(title, style);
  Ref<Image> img = imageForState(st);
  const Size is = img ? img->size() : Size{};
  const double gap = (img && !title.empty()) ? 4 : 0;
  // Image, gap and title are centred as one group: in 100 points, a 40 point title and a 20 point
  // image start at 18, and the title follows at 42.
  double x = (b.size.width - ts.width - is.width - gap) / 2;
  if (img) {
    ctx->drawImageInRect(Rect::make(x, (b.size.height - is.height) / 2, is.width, is.height), *img,
                         (st & ControlStateHighlighted) ? 0.5 : 1);
    x += is.width + gap;
  }
  if (!title.empty()) drawText(*ctx, title, Rect::make(x, (b.size.height - ts.height) / 2, ts.width + 1, ts.height), style);
}

}  // namespace mira::ui
