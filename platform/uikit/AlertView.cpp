/*
 * Shows an alert with labels, buttons and up to two text fields in a window of its own, and edits
 * the fields' text in buffers that are zeroed before they are given up. A key or paste changes a
 * field through replaceRange, which moves the caret; the field then redraws and calls onChange,
 * and the alert asks its delegate whether the first other button is enabled. show() holds the
 * alert alive in Visible(), a tap leads through dismissWithClickedButtonIndex to finish(), and the
 * delegate can still read the fields in did-dismiss, just before they are wiped.
 */
#include "platform/uikit/AlertView.h"

#include <algorithm>

#include <cstring>

#include "platform/foundation/Pasteboard.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextEditing.h"

namespace mira::ui {

using platform::make;

namespace {

// Strong references, so an alert stays alive on screen without its caller. show() adds one and
// finish() removes it.
std::vector<Ref<AlertView>>& Visible() {
  static std::vector<Ref<AlertView>> alerts;
  return alerts;
}

// clear() alone would leave the characters in the buffer, and plain writes just before it could be
// dropped by the compiler as having no effect; volatile keeps them. Only the current size is
// zeroed, so code that shortens a string must zero the cut part itself.
void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;
constexpr double kFieldHeight = 28;

// Counts code points by leaving out UTF-8 continuation bytes, those of the form 10xxxxxx. "é€"
// takes 2 + 3 bytes and counts as 2.
size_t Utf8Length(const std::string& s) {
  return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// ---- text field ----

AlertTextField::AlertTextField() : View(Rect::make(0, 0, 200, kFieldHeight)) {
  // Short texts fit without a new buffer, so there is nothing to copy and zero while typing.
  text_.reserve(64);
  label_ = make<Label>(Rect::make(6, 0, 188, kFieldHeight));
  label_->opaque = false;
  label_->setBackgroundColor(Color::clearColor());
  label_->setFont(platform::Font::systemFontOfSize(13));
  addSubview(label_.get());
  opaque = false;
  setBackgroundColor(Color::clearColor());
}

AlertTextField::~AlertTextField() { wipe(); }

// Grows by hand, because std::string would free its old buffer with the text still in it. With 60
// bytes in a capacity of 64, adding 10 reserves max(128, 70) = 128, copies, zeroes the old buffer
// and swaps.
void AlertTextField::append(std::string_view s) {
  if (text_.size() + s.size() > text_.capacity()) {
    std::string bigger;
    bigger.reserve(std::max(text_.capacity() * 2, text_.size() + s.size()));
    bigger = text_;
    Wipe(text_);
    text_.swap(bigger);
  }
  text_.append(s);
}

// Splices s over the range within one buffer and leaves the caret after it. Replacing {1, 3} of
// "hello" with "a" moves the tail "o" to offset 2, giving "hao" and a caret at 2. s must not point
// into text_, whose bytes move before s is copied. Redrawing and onChange are left to the caller.
void AlertTextField::replaceRange(TextRange r, std::string_view s) {
  r = textediting::Clamp(text_, r);
  const size_t oldSize = text_.size(), newSize = oldSize - r.length + s.size();
  if (newSize > text_.capacity()) {
    std::string bigger;
    bigger.reserve(std::max(text_.capacity() * 2, newSize));
    bigger = text_;
    Wipe(text_);
    text_.swap(bigger);
  }
  // The string must be longer before the tail moves right, or the tail would be written past its
  // end.
  if (newSize > oldSize) text_.resize(newSize);  // within the capacity: in place
  // The old and new places of the tail can overlap, which memcpy does not allow.
  std::memmove(text_.data() + r.location + s.size(), text_.data() + r.end(), oldSize - r.end());
  std::memcpy(text_.data() + r.location, s.data(), s.size());
  // Shrinking would leave the old last bytes in the buffer beyond the new size, out of reach of a
  // later Wipe, so they are zeroed first.
  if (newSize < oldSize) {
    volatile char* p = text_.data();
    for (size_t i = newSize; i < oldSize; ++i) p[i] = 0;
    text_.resize(newSize);
  }
  selection_ = {r.location + s.size(), 0};
  caretAtStart_ = false;
}

void AlertTextField::setSelectedRange(TextRange r) {
  selection_ = textediting::Clamp(text_, r);
  caretAtStart_ = false;
  setNeedsDisplay();
}

void AlertTextField::show() {
  setNeedsDisplay();
  // One bullet for each code point, the same count that xOf measures, so the caret lines up with
  // the bullets.
  label_->setText(secure_ ? [&] {
    std::string bullets;
    for (size_t i = 0, n = Utf8Length(text_); i < n; ++i) bullets += "\u2022";
    return bullets;
  }() : text_);
}

// Text set by code also reaches onChange, so the alert's first other button follows it as it
// follows typing.
void AlertTextField::setText(const std::string& text) {
  Wipe(text_);
  append(text);
  selection_ = {text_.size(), 0};
  caretAtStart_ = false;
  show();
  if (onChange) onChange();
}

void AlertTextField::setSecureTextEntry(bool s) {
  secure_ = s;
  show();
}

// Empties the field and its label without calling onChange, so wiping at the end of an alert asks
// the delegate nothing.
void AlertTextField::wipe() {
  Wipe(text_);
  selection_ = {};
  if (label_) label_->setText({});
}

// Splits the text at line breaks, inserting each run and treating each break as a press of Return.
// With "ann\nbob" in the first of two fields, "ann" goes in, the delegate hears the Return, and if
// it moves the focus to the second field, "bob" goes there. If the focus stays, "bob" is inserted
// here.
void AlertTextField::insertText(const std::string& text) {
  // onChange and the delegate run in the loop and may close the alert, which could release this
  // field.
  Ref<AlertTextField> keep(this);
  size_t start = 0;
  while (start <= text.size()) {
    const size_t nl = text.find_first_of("\r\n", start);
    const std::string_view run = std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!run.empty()) {
      replaceRange(selection_, run);
      show();
      if (onChange) onChange();
    }
    if (nl == std::string::npos) break;
    if (delegate) delegate->textFieldShouldReturn(*this);
    start = nl + 1;
    // The Return may have moved to the next field (the rest of the text goes there) or closed the
    // alert.
    if (!isFirstResponder()) {
      Responder* next = Responder::currentFirstResponder();
      // Only a text input takes the rest; with any other responder, or none, the rest is dropped.
      if (next && next != this && next->isTextInput() && start < text.size()) next->insertText(text.substr(start));
      break;
    }
  }
}

// Removes the selection, or without one the text back to the previous boundary, so a character of
// several bytes goes as a whole. At the start of the text nothing changes and onChange is not
// called.
void AlertTextField::deleteBackward() {
  TextRange gone = selection_;
  if (gone.length == 0) {
    if (gone.location == 0) return;
    const size_t from = textediting::PreviousBoundary(text_, gone.location);
    gone = {from, gone.location - from};
  }
  replaceRange(gone, "");
  show();
  if (onChange) onChange();
}

bool AlertTextField::becomeFirstResponder() {
  const bool became = View::becomeFirstResponder();
  setNeedsDisplay();
  return became;
}

bool AlertTextField::keyDown(const KeyPress& key) {
  if (!isFirstResponder()) return View::keyDown(key);
  if (key.is(Key::Delete)) {
    TextRange gone = selection_;
    // This key deletes forwards: without a selection it takes the text up to the next boundary. At
    // the end of the text the key is still taken, so it does not travel on.
    if (gone.length == 0 && gone.location < text_.size())
      gone = {gone.location, textediting::NextBoundary(text_, gone.location) - gone.location};
    if (gone.length == 0) return true;
    replaceRange(gone, "");
    show();
    if (onChange) onChange();
    return true;
  }
  // selection_ stores only a range, and caretAtStart_ tells which end moves. A range from 2 to 5
  // with the flag set has its anchor at 5 and its caret at 2. The flag is worked out again from
  // the result, so the next key extends the same end.
  const textediting::Selection now = caretAtStart_ ? textediting::Selection{selection_.end(), selection_.location}
                                                   : textediting::Selection{selection_.location, selection_.end()};
  const auto moved = textediting::MoveCaret(text_, now, key, false);
  if (!moved) return View::keyDown(key);
  selection_ = moved->range();
  caretAtStart_ = moved->caret < moved->anchor;
  setNeedsDisplay();
  return true;
}

bool AlertTextField::canPerformAction(const std::string& action, platform::Object* sender) const {
  if (!isFirstResponder()) return View::canPerformAction(action, sender);
  if (action == "selectAll:") return !text_.empty();
  // Copy and cut are refused in a secure field, while paste stays possible.
  if (action == "copy:" || action == "cut:") return selection_.length > 0 && !secure_;
  if (action == "paste:") return platform::Pasteboard::generalPasteboard()->string().has_value();
  return View::canPerformAction(action, sender);
}

// Tests the selection and secure_ again, since it can be called without canPerformAction. A copy
// or cut that fails the test goes on to the base class.
void AlertTextField::performAction(const std::string& action, platform::Object* sender) {
  if (!isFirstResponder()) return View::performAction(action, sender);
  Ref<AlertTextField> keep(this);
  if (action == "selectAll:") {
    setSelectedRange({0, text_.size()});
  } else if ((action == "copy:" || action == "cut:") && selection_.length > 0 && !secure_) {
    platform::Pasteboard::generalPasteboard()->setString(text_.substr(selection_.location, selection_.length));
    if (action == "cut:") {
      replaceRange(selection_, "");
      show();
      if (onChange) onChange();
    }
  } else if (action == "paste:") {
    // Pasted lines join into the field's one line.
    if (auto text = platform::Pasteboard::generalPasteboard()->string()) {
      replaceRange(selection_, textediting::Sanitize(*text, false));
      show();
      if (onChange) onChange();
    }
  } else {
    View::performAction(action, sender);
  }
}

// Measures the shown form of the text before a byte offset. In a secure field, offset 2 after "é"
// measures one bullet. The label's origin is added because the text starts 6 points in.
double AlertTextField::xOf(size_t position) const {
  const std::string before = text_.substr(0, std::min(position, text_.size()));
  std::string shown = before;
  if (secure_) {
    shown.clear();
    for (size_t i = 0, n = Utf8Length(before); i < n; ++i) shown += "\u2022";
  }
  return label_->frame().origin.x + platform::measureTextAdvance(shown, *label_->font());
}

void AlertTextField::layoutSubviews() {
  View::layoutSubviews();
  label_->setFrame(Rect::make(6, 0, std::max(0.0, bounds().size.width - 12), bounds().size.height));
}

void AlertTextField::drawRect(const Rect&) {
  auto* ctx = platform::GraphicsContext::current();
  if (!ctx) return;
  ctx->setFillColor(Color::whiteColor());
  ctx->fillRect(bounds());
  ctx->setStrokeColor(Color::rgba(0.75, 0.75, 0.75, 1));
  ctx->setLineWidth(0.5);
  ctx->strokeRect(Rect::make(0.25, 0.25, bounds().size.width - 0.5, bounds().size.height - 0.5));
  if (!isFirstResponder()) return;
  // Under the label's text: the selection's light tint, or the caret.
  const double h = bounds().size.height, x0 = xOf(selection_.location);
  if (selection_.length > 0) {
    ctx->setFillColor(Color::rgba(0.70, 0.84, 1, 1));
    // A selection is drawn at least one point wide, so it stays visible when its text measures
    // nothing.
    ctx->fillRect(Rect::make(x0, 5, std::max(1.0, xOf(selection_.end()) - x0), h - 10));
  } else {
    ctx->setFillColor(Color::rgba(0.1, 0.35, 0.9, 1));
    ctx->fillRect(Rect::make(x0, 5, 1, h - 10));
  }
}

// ---- alert ----

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
                     const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : View(Rect::make(0, 0, kWidth, 100)), delegate(delegate), title_(std::move(title)), message_(std::move(message)) {
  opaque = false;
  setBackgroundColor(Color::clearColor());
  // The cancel button comes first and takes index 0, with the others from 1 on. Without a cancel
  // title the others start at 0.
  if (!cancelButtonTitle.empty()) cancelIndex_ = addButtonWithTitle(cancelButtonTitle);
  for (const std::string& t : otherButtonTitles) addButtonWithTitle(t);
}

AlertView::~AlertView() {
  for (const Ref<AlertTextField>& f : fields_) f->wipe();
}

int AlertView::addButtonWithTitle(const std::string& title) {
  auto b = Button::buttonWithType(ButtonType::System);
  b->setTitle(title, ControlStateNormal);
  b->accessibilityLabel = title;
  const int index = int(buttons_.size());
  // The alert owns its buttons and they own this handler, so a strong reference here would keep
  // the alert alive for good.
  platform::Weak<AlertView> weak(this);
  b->addTarget(ControlEventTouchUpInside, [weak, index](Control&) {
    if (auto self = weak.lock()) self->buttonTapped(index);
  });
  buttons_.push_back(b);
  addSubview(b.get());
  setNeedsLayout();
  return index;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
  if (index < 0 || index >= numberOfButtons()) return {};
  return buttons_[size_t(index)]->titleForState(ControlStateNormal);
}

Button* AlertView::buttonAtIndex(int index) const {
  if (index < 0 || index >= numberOfButtons()) return nullptr;
  return buttons_[size_t(index)].get();
}

// An index out of range means no cancel button. The new layout is needed because the cancel
// button's place depends on it.
void AlertView::setCancelButtonIndex(int index) {
  cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
  setNeedsLayout();
}

// With cancel at 0 of three buttons the answer is 1, and with cancel at 2 it is 0. An alert with
// only a cancel button has none, hence -1.
int AlertView::firstOtherButtonIndex() const {
  for (int i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_) return i;
  return -1;
}

bool AlertView::isFirstOtherButtonEnabled() const {
  const int i = firstOtherButtonIndex();
  return i >= 0 && buttons_[size_t(i)]->isEnabled();
}

// Replaces the fields, so earlier text is lost even when the style stays the same. Default has no
// field, login and password has two with the second one secure, and the other styles have one.
void AlertView::setAlertViewStyle(AlertViewStyle style) {
  for (const Ref<AlertTextField>& f : fields_) {
    f->wipe();
    f->removeFromSuperview();
  }
  fields_.clear();
  style_ = style;
  const int count = style == AlertViewStyle::Default ? 0 : style == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    auto f = make<AlertTextField>();
    const bool secure = style == AlertViewStyle::SecureTextInput || (style == AlertViewStyle::LoginAndPasswordInput && i == 1);
    f->setSecureTextEntry(secure);
    platform::Weak<AlertView> weak(this);
    f->onChange = [weak] {
      if (auto self = weak.lock()) self->refreshFirstOther();
    };
    fields_.push_back(f);
    addSubview(f.get());
  }
  setNeedsLayout();
}

AlertTextField* AlertView::textFieldAtIndex(size_t index) const { return index < fields_.size() ? fields_[index].get() : nullptr; }

void AlertView::refreshFirstOther() {
  const int i = firstOtherButtonIndex();
  // The delegate is not asked before the alert is up, so show() has to set visible_ before it
  // calls this.
  if (i < 0 || !visible_) return;
  const bool enable = delegate ? delegate->alertViewShouldEnableFirstOtherButton(*this) : true;
  buttons_[size_t(i)]->setEnabled(enable);
}

// The labels are made at the first showing and reused later. layoutSubviews does nothing until
// they exist.
void AlertView::build() {
  if (!titleLabel_) {
    titleLabel_ = make<Label>();
    titleLabel_->setFont(platform::Font::boldSystemFontOfSize(17));
    messageLabel_ = make<Label>();
    messageLabel_->setFont(platform::Font::systemFontOfSize(13));
    for (Label* l : {titleLabel_.get(), messageLabel_.get()}) {
      // Long titles and messages wrap onto as many lines as they need.
      l->setNumberOfLines(0);
      l->setLineBreakMode(platform::LineBreakMode::ByWordWrapping);
      l->opaque = false;
      l->setBackgroundColor(Color::clearColor());
      l->setTextAlignment(platform::TextAlignment::Center);
      addSubview(l);
    }
  }
  titleLabel_->setText(title_);
  messageLabel_->setText(message_);
}

// Stacks the parts downwards and takes the alert's height from the final y. A title of 21 and a
// message of 16 bring y from 20 to 45, 65 and, with the gap, 73; two fields and their gap make it
// 141, and one row of buttons ends at 185.
void AlertView::layoutSubviews() {
  View::layoutSubviews();
  if (!titleLabel_) return;
  const double inner = kWidth - 2 * kPadding;
  double y = kPadding + 4;
  for (Label* l : {titleLabel_.get(), messageLabel_.get()}) {
    if (l->text().empty()) {
      l->setFrame(Rect::make(kPadding, y, inner, 0));
      continue;
    }
    const Size s = l->sizeThatFits({inner, 0});
    l->setFrame(Rect::make(kPadding, y, inner, s.height));
    y += s.height + 4;
  }
  y += 8;
  for (const Ref<AlertTextField>& f : fields_) {
    f->setFrame(Rect::make(kPadding, y, inner, kFieldHeight));
    y += kFieldHeight;
  }
  if (!fields_.empty()) y += 12;
  // Two buttons side by side, otherwise stacked with the cancel button last.
  std::vector<Button*> order;
  for (int i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_) order.push_back(buttons_[size_t(i)].get());
  if (cancelIndex_ >= 0) {
    // In a pair the cancel button goes to the left, whatever its index.
    if (buttons_.size() == 2) order.insert(order.begin(), buttons_[size_t(cancelIndex_)].get());
    else order.push_back(buttons_[size_t(cancelIndex_)].get());
  }
  if (order.size() == 2) {
    order[0]->setFrame(Rect::make(0, y, kWidth / 2, kButtonHeight));
    order[1]->setFrame(Rect::make(kWidth / 2, y, kWidth / 2, kButtonHeight));
    y += kButtonHeight;
  } else {
    for (Button* b : order) {
      b->setFrame(Rect::make(0, y, kWidth, kButtonHeight));
      y += kButtonHeight;
    }
  }
  // The height changes about the centre, so an alert that grows stays centred on the screen.
  const Point c = center();
  setBounds(Rect::make(0, 0, kWidth, y));
  setCenter(c);
}

void AlertView::drawRect(const Rect&) {
  auto* ctx = platform::GraphicsContext::current();
  if (!ctx) return;
  const Rect b = bounds();
  ctx->setFillColor(Color::rgba(0.97, 0.97, 0.97, 0.98));
  ctx->addPath(platform::BezierPath::bezierPathWithRoundedRect(b, 7));
  ctx->fillPath();
  ctx->setFillColor(Color::rgba(0.8, 0.8, 0.8, 1));
  for (const Ref<Button>& btn : buttons_) {
    const Rect f = btn->frame();
    ctx->fillRect(Rect::make(f.origin.x, f.origin.y, f.size.width, 0.5));
    // Only the right-hand button of a pair starts away from the left edge, so only it gets a
    // dividing line.
    if (f.origin.x > 0) ctx->fillRect(Rect::make(f.origin.x, f.origin.y, 0.5, f.size.height));
  }
}

std::vector<AlertView*> AlertView::visibleAlerts() {
  std::vector<AlertView*> out;
  for (const Ref<AlertView>& a : Visible()) out.push_back(a.get());
  return out;
}

void AlertView::show() {
  if (visible_) return;
  Ref<AlertView> keep(this);
  Visible().push_back(keep);  // alive until dismissed
  build();
  if (delegate) delegate->willPresentAlertView(*this);
  // Must be read before the alert's window becomes key, or finish() would have no other window to
  // give the role back to.
  previousKey_ = Window::keyWindow();
  window_ = make<Window>(Screen::mainScreen().bounds());
  window_->windowLevel = WindowLevelAlert;
  window_->opaque = false;
  window_->setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
  window_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  setCenter({window_->bounds().size.width / 2, window_->bounds().size.height / 2});
  setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
  window_->addSubview(this);
  layoutIfNeeded();
  setCenter({window_->bounds().size.width / 2, window_->bounds().size.height / 2});
  window_->makeKeyAndVisible();
  // Comes before refreshFirstOther, which ignores an alert that is not visible.
  visible_ = true;
  refreshFirstOther();
  if (!fields_.empty()) fields_[0]->becomeFirstResponder();
  PerformWithoutAnimation([&] { window_->setAlpha(0); });
  platform::Weak<AlertView> weak(this);
  View::animateWithDuration(kFadeDuration, [&] { window_->setAlpha(1); }, [weak](bool) {
    // An alert dismissed during the fade-in, or already gone, is not reported as presented.
    if (auto self = weak.lock(); self && self->visible_ && !self->dismissing_ && self->delegate)
      self->delegate->didPresentAlertView(*self);
  });
}

// dismissing_ is still clear while the delegate hears the click, so the delegate may dismiss the
// alert itself, perhaps with another index; the call below then does nothing.
void AlertView::buttonTapped(int index) {
  if (!visible_ || dismissing_) return;
  Ref<AlertView> keep(this);
  if (delegate) delegate->clickedButtonAtIndex(*this, index);
  dismissWithClickedButtonIndex(index, true);
}

// Only the first dismissal of a showing counts: dismissing_ is set before the delegate is told.
// Editing ends after that and before the fade, and the completion block holds the alert until
// finish() has run.
void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
  if (!visible_ || dismissing_) return;
  Ref<AlertView> keep(this);
  dismissing_ = true;
  if (delegate) delegate->willDismissWithButtonIndex(*this, index);
  endEditing(true);
  if (!animated || !window_) return finish(index);
  View::animateWithDuration(kFadeDuration, [&] { window_->setAlpha(0); }, [keep, index](bool) { keep->finish(index); });
}

// Without animation finish() runs inside this call, so the delegate has heard did-dismiss when it
// returns.
void AlertView::forceDismiss() { dismissWithClickedButtonIndex(cancelIndex_, false); }

// keep holds the alert while its window and its entry in Visible() let go of it, since either
// could be the last reference.
void AlertView::finish(int index) {
  Ref<AlertView> keep(this);
  removeFromSuperview();
  window_ = nullptr;
  const std::vector<Window*> windows = Window::windows();
  // The earlier key window may have closed while the alert was up, so the bare pointer is looked
  // up among the current windows before it is used.
  if (previousKey_ && std::find(windows.begin(), windows.end(), previousKey_) != windows.end()) previousKey_->makeKeyWindow();
  previousKey_ = nullptr;
  visible_ = false;
  dismissing_ = false;
  // The delegate still reads what was typed; then the fields are wiped.
  if (delegate) delegate->didDismissWithButtonIndex(*this, index);
  for (const Ref<AlertTextField>& f : fields_) f->wipe();
  std::erase_if(Visible(), [this](const Ref<AlertView>& a) { return a.get() == this; });
}

}  // namespace mira::ui

namespace mira::ui {

// Escape presses the cancel button and is left to others when there is none. Return presses the
// first other button, or the cancel button when that is the only one; while the first other button
// is disabled, Return is taken but does nothing, and does not fall back to cancel.
bool AlertView::keyDown(const KeyPress& key) {
  if (!visible_ || dismissing_ || key.modifiers != 0) return false;
  if (key.key == Key::Escape) {
    if (cancelIndex_ < 0) return false;
    buttonTapped(cancelIndex_);
    return true;
  }
  if (key.key == Key::Return) {
    const int other = firstOtherButtonIndex();
    if (other >= 0 && isFirstOtherButtonEnabled()) buttonTapped(other);
    else if (other < 0 && cancelIndex_ >= 0) buttonTapped(cancelIndex_);
    return true;
  }
  return false;
}

}  // namespace mira::ui
