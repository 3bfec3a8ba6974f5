/*
 * Implements an editable, scrolling text view that keeps its text as a byte string and its
 * selection as a byte offset and length. Typing, deleting, cutting and pasting go through replace,
 * which asks the delegate, changes the text, puts the caret after it and reports the change.
 * Setters skip the delegate and just mark layout and drawing as stale. Layout sizes an inner view
 * to the text, and that view draws the text, placeholder, caret and selection with the same style
 * and width that measuring and hit testing use. Editing is on from gaining focus to losing it, and
 * keys and edit actions are handled here only in that time.
 */
#include "platform/uikit/TextView.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Touch.h"

namespace mira::ui {

// The laid-out text, as tall as its lines, drawn inside the scroll view.
class TextView::Content : public View {
 public:
  explicit Content(TextView* owner) : owner_(owner) {
    setBackgroundColor(Color::clearColor());
    opaque = false;
    userInteractionEnabled = false;
  }
  void drawRect(const Rect&) override {
    platform::GraphicsContext* ctx = platform::GraphicsContext::current();
    // The owner is a plain pointer that the text view clears when it is destroyed, so a content
    // view that outlives it draws nothing.
    if (!ctx || !owner_) return;
    const TextView& tv = *owner_;
    const EdgeInsets in = tv.textContainerInset;
    platform::TextStyle st = tv.layoutStyle();
    const Rect r = Rect::make(in.left, in.top, tv.layoutWidth(), std::max(0.0, bounds().size.height - in.top - in.bottom));
    if (tv.text_.empty()) {
      if (!tv.placeholder_.empty()) {
        st.color = Color::rgba(0.78, 0.78, 0.8, 1);
        // A placeholder stays readable even when the entered text is drawn as secure.
        st.secure = false;
        platform::drawText(*ctx, tv.placeholder_, r, st);
      }
    } else {
      platform::drawText(*ctx, tv.text_, r, st);
    }
    if (tv.editing_) {
      ctx->setFillColor(tv.tintColor());
      if (tv.selection_.length == 0) {
        ctx->fillRect(tv.caretRect());
      } else {
        const Rect a = tv.caretRectForPosition(tv.selection_.location), e = tv.caretRectForPosition(tv.selection_.end());
        // The selection is painted over text already drawn, so its fill has to be translucent.
        ctx->setFillColor(tv.tintColor().withAlphaComponent(0.25));
        // Both rectangles come from the same layout, so equal tops mean one line. Otherwise three
        // pieces are filled: the rest of the first line, the full width between, and the last line
        // up to the end. For a start line from 8 to 28 and an end line at 48, the middle piece is
        // 20 high; for neighbouring lines it is 0.
        if (a.minY() == e.minY()) ctx->fillRect(Rect::make(a.minX(), a.minY(), e.minX() - a.minX(), a.size.height));
        else {
          ctx->fillRect(Rect::make(a.minX(), a.minY(), r.maxX() - a.minX(), a.size.height));
          ctx->fillRect(Rect::make(r.minX(), a.maxY(), r.size.width, e.minY() - a.maxY()));
          ctx->fillRect(Rect::make(r.minX(), e.minY(), e.minX() - r.minX(), e.size.height));
        }
      }
    }
  }
  TextView* owner_;
};

TextView::TextView(const Rect& frame) : ScrollView(frame) {
  setBackgroundColor(Color::whiteColor());
  content_ = platform::make<Content>(this);
  insertSubviewAtIndex(content_.get(), 0);
  setShowsHorizontalScrollIndicator(false);
  alwaysBounceVertical = true;
}

TextView::~TextView() {
  // Something else may still hold the content view, so its way back to this object is cut first.
  content_->owner_ = nullptr;
  inputViews_.hide();
}

void TextView::setDelegate(TextViewDelegate* d) {
  delegate_ = d;
  // One object takes both the editing and the scrolling callbacks; the two pointers have to change
  // together.
  ScrollView::delegate = d;
}

// Drawing, measuring, caret placement and hit testing take their style from here. If one used
// another, the caret and taps would no longer line up with the drawn text.
platform::TextStyle TextView::layoutStyle() const {
  platform::TextStyle st = style_;
  st.font = font();
  st.numberOfLines = 0;
  st.lineBreakMode = platform::LineBreakMode::ByWordWrapping;
  return st;
}

double TextView::layoutWidth() const {
  // Insets can exceed a narrow view: a width of 10 with 8 on both sides gives -6, which is raised
  // to 1.
  return std::max(1.0, bounds().size.width - textContainerInset.left - textContainerInset.right);
}

void TextView::textChanged() {
  setNeedsLayout();
  // Layout repaints the content only when its frame changes, so an edit that keeps the same height
  // needs this explicit redraw.
  content_->setNeedsDisplay();
}

void TextView::setText(std::string text) {
  text_ = textediting::Sanitize(text, true);
  // The caret goes to the end, as old offsets may not fit the new text. Neither the delegate nor
  // observers are told, unlike in replace.
  selection_ = {text_.size(), 0};
  textChanged();
}
void TextView::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  textChanged();
}
void TextView::setFont(Ref<platform::Font> font) {
  style_.font = std::move(font);
  textChanged();
}
void TextView::setTextColor(const Color& c) {
  style_.color = c;
  textChanged();
}
void TextView::setTextAlignment(platform::TextAlignment a) {
  style_.alignment = a;
  textChanged();
}
void TextView::setSecureTextEntry(bool secure) {
  style_.secure = secure;
  textChanged();
}

void TextView::setSelectedRange(TextRange r) {
  selection_ = textediting::Clamp(text_, r);
  // A range alone has no direction, so the caret is taken to be at its end. keyDown sets the flag
  // again after calling this.
  caretAtStart_ = false;
  content_->setNeedsDisplay();
}

Rect TextView::caretRectForPosition(size_t position) const {
  const platform::TextStyle st = layoutStyle();
  Rect c = platform::caretRectForText(text_, st, layoutWidth(), position);
  // When the layout gives the caret no height, the font's line height keeps it visible.
  if (c.size.height <= 0) c.size.height = font()->lineHeight();
  return Rect::make(textContainerInset.left + c.minX(), textContainerInset.top + c.minY(), 2, c.size.height);
}

void TextView::scrollRangeToVisible(TextRange r) {
  // Edits only mark layout as needed, so it has to run now for the offset limits below to match
  // the new text.
  layoutIfNeeded();
  const Rect c = caretRectForPosition(textediting::Clamp(text_, r).end());
  const Rect b = bounds();
  Point o = contentOffset();
  if (c.minY() < b.minY()) o.y = c.minY();
  else if (c.maxY() > b.maxY()) o.y = c.maxY() - b.size.height;
  // std::clamp needs its upper limit to be no less than its lower one, and the inner max ensures
  // that.
  o.y = std::clamp(o.y, minimumContentOffset().y, std::max(minimumContentOffset().y, maximumContentOffset().y));
  setContentOffset(o);
}

void TextView::layoutSubviews() {
  ScrollView::layoutSubviews();
  const platform::TextStyle st = layoutStyle();
  const std::string& shown = text_.empty() ? placeholder_ : text_;
  const double th = std::max(platform::measureText(shown, st, {layoutWidth(), 0}).height, font()->lineHeight());
  // Short text still fills the view. In a view 200 tall with insets of 8 and 8, text 300 high
  // gives 316, and text 20 high gives 200.
  const double h = std::max(bounds().size.height, th + textContainerInset.top + textContainerInset.bottom);
  const Rect f = Rect::make(0, 0, bounds().size.width, h);
  if (content_->frame() != f) {
    content_->setFrame(f);
    content_->setNeedsDisplay();
  }
  setContentSize({bounds().size.width, h});
}

bool TextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  // The delegate and observers called below may drop the last outside reference; this one keeps
  // the view alive until the method returns.
  Ref<TextView> keep(this);
  if (delegate_ && !delegate_->shouldBeginEditing(*this)) return false;
  if (!ScrollView::becomeFirstResponder()) return false;
  // Set before the callbacks, so a delegate that inserts text from didBeginEditing is not turned
  // away by the editing check.
  editing_ = true;
  content_->setNeedsDisplay();
  if (delegate_) delegate_->didBeginEditing(*this);
  platform::NotificationCenter::defaultCenter().postNotificationName(kTextDidBeginEditingNotification, this);
  inputViews_.show(this, inputAccessoryView.get(), inputView.get());
  return true;
}

bool TextView::canResignFirstResponder() const {
  // The delegate is asked only during editing; otherwise there is nothing to end and focus may go.
  return !delegate_ || !editing_ || delegate_->shouldEndEditing(const_cast<TextView&>(*this));
}

void TextView::didResignFirstResponder() {
  if (!editing_) return;
  Ref<TextView> keep(this);
  // Cleared before the callbacks, so a nested call returns at the check above and the end is not
  // reported twice.
  editing_ = false;
  inputViews_.hide();
  content_->setNeedsDisplay();
  if (delegate_) delegate_->didEndEditing(*this);
  platform::NotificationCenter::defaultCenter().postNotificationName(kTextDidEndEditingNotification, this);
}

bool TextView::replace(TextRange range, const std::string& replacement) {
  range = textediting::Clamp(text_, range);
  Ref<TextView> keep(this);
  if (delegate_ && !delegate_->shouldChangeTextInRange(*this, range, replacement)) return false;
  // Clamped again because the delegate may have changed the text while being asked, leaving the
  // first range beyond its end.
  range = textediting::Clamp(text_, range);
  text_.replace(range.location, range.length, replacement);
  // The caret lands after the new text: replacing {1, 2} in "abcd" with "X" gives "aXd" and a
  // caret at 2.
  selection_ = {range.location + replacement.size(), 0};
  textChanged();
  if (delegate_) delegate_->didChange(*this);
  platform::NotificationCenter::defaultCenter().postNotificationName(kTextDidChangeNotification, this);
  if (delegate_) delegate_->didChangeSelection(*this);
  return true;
}

void TextView::insertText(const std::string& typed) {
  if (!editing_ || !editable) return;
  const std::string text = textediting::Sanitize(typed, true);
  // By the time of the scroll, replace has moved selection_ to the new caret, so that is what is
  // brought into view. A refused change does not scroll.
  if (!text.empty() && replace(selection_, text)) scrollRangeToVisible(selection_);
}

void TextView::deleteBackward() {
  if (!editing_ || !editable) return;
  TextRange r = selection_;
  if (r.length == 0) {
    if (r.location == 0) return;
    const size_t prev = textediting::PreviousBoundary(text_, r.location);
    // A character may take several bytes: with the caret at 3 and the previous boundary at 1, the
    // range is {1, 2}.
    r = {prev, r.location - prev};
  }
  replace(r, "");
}

void TextView::touchesEnded(const TouchSet& touches, const Event&) {
  if (touches.empty()) return;
  if (!isFirstResponder()) {
    if (editable) becomeFirstResponder();
    // The tap that gains focus goes on to place the caret too. A view that is not editable does
    // not take focus from a tap.
    if (!isFirstResponder()) return;
  }
  if (!selectable) return;
  const Point p = touches.front()->locationInView(this);
  // The insets are taken off because the index is looked up in text coordinates;
  // caretRectForPosition adds them back the other way.
  const size_t i = platform::characterIndexAtPoint(text_, layoutStyle(), layoutWidth(),
                                                   {p.x - textContainerInset.left, p.y - textContainerInset.top});
  // The length counts too: a tap at the very start of a selection keeps the location but must
  // still collapse it.
  if (i != selection_.location || selection_.length) {
    setSelectedRange({i, 0});
    if (delegate_) delegate_->didChangeSelection(*this);
  }
}

}  // namespace mira::ui

namespace mira::ui {

bool TextView::keyDown(const KeyPress& key) {
  if (editing_ && editable && key.modifiers == 0) {
    switch (key.key) {
      case Key::Return: insertText("\n"); return true;
      case Key::Backspace: deleteBackward(); return true;
      case Key::Space: insertText(" "); return true;
      default: break;
    }
  }
  if (editing_ && (key.key == Key::Left || key.key == Key::Right || key.key == Key::Home || key.key == Key::End)) {
    // The pair is the anchor, then the caret. For the range {2, 3} with the caret at its start
    // that is 5 and 2, so extending goes on from the side last moved.
    const textediting::Selection now = caretAtStart_ ? textediting::Selection{selection_.end(), selection_.location}
                                                     : textediting::Selection{selection_.location, selection_.end()};
    if (const auto moved = textediting::MoveCaret(text_, now, key, true)) {
      Ref<TextView> keep(this);
      setSelectedRange(moved->range());
      // This has to follow setSelectedRange, which resets the flag.
      caretAtStart_ = moved->caret < moved->anchor;
      // Passes the caret as an empty range because scrolling follows a range's end, which would be
      // the anchor when the caret is at the start.
      scrollRangeToVisible({moved->caret, 0});
      if (delegate_) delegate_->didChangeSelection(*this);
      return true;
    }
  }
  return ScrollView::keyDown(key);
}

bool TextView::canPerformAction(const std::string& action, platform::Object* sender) const {
  if (!editing_) return ScrollView::canPerformAction(action, sender);
  if (action == "selectAll:") return !text_.empty();
  if (action == "copy:") return selection_.length > 0;
  if (action == "cut:") return editable && selection_.length > 0;
  if (action == "paste:") return editable && platform::Pasteboard::generalPasteboard()->string().has_value();
  return ScrollView::canPerformAction(action, sender);
}

void TextView::performAction(const std::string& action, platform::Object* sender) {
  if (!editing_) return ScrollView::performAction(action, sender);
  Ref<TextView> keep(this);
  if (action == "selectAll:") {
    setSelectedRange({0, text_.size()});
    // setSelectedRange does not tell the delegate, so it is told here.
    if (delegate_) delegate_->didChangeSelection(*this);
  } else if (action == "copy:" || action == "cut:") {
    if (selection_.length == 0) return;
    platform::Pasteboard::generalPasteboard()->setString(text_.substr(selection_.location, selection_.length));
    // Deleting goes through replace, so the delegate can refuse it; the text is on the pasteboard
    // by then either way. In a view that is not editable, cut just copies.
    if (action == "cut:" && editable) replace(selection_, "");
  } else if (action == "paste:") {
    if (!editable) return;
    // Going through insertText gives pasted text the same cleaning, delegate check and scrolling
    // as typed text.
    if (auto text = platform::Pasteboard::generalPasteboard()->string()) insertText(*text);
  } else {
    ScrollView::performAction(action, sender);
  }
}

}  // namespace mira::ui
