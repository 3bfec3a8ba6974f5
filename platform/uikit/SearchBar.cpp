/*
 * Lays out a rounded text field with an optional cancel button beside it and an optional row of
 * scope segments below, and turns what they report into calls on one delegate. The field reports
 * through a private adapter, the other controls through closures that hold the bar weakly. The
 * delegate is read at the moment of each call, so it may be set or replaced at any time. Setters
 * that change what is on the bar ask for a new layout, and layoutSubviews places the parts from
 * the current bounds.
 */
#include "platform/uikit/SearchBar.h"

#include <algorithm>

namespace mira::ui {

struct SearchBar::FieldDelegate : TextFieldDelegate {
  explicit FieldDelegate(SearchBar* b) : bar(b) {}
  bool shouldBeginEditing(TextField&) override { return !bar->delegate || bar->delegate->shouldBeginEditing(*bar); }
  void didBeginEditing(TextField&) override {
    if (bar->delegate) bar->delegate->textDidBeginEditing(*bar);
  }
  bool shouldEndEditing(TextField&) override { return !bar->delegate || bar->delegate->shouldEndEditing(*bar); }
  void didEndEditing(TextField&) override {
    if (bar->delegate) bar->delegate->textDidEndEditing(*bar);
  }
  bool shouldChangeCharactersInRange(TextField&, TextRange r, const std::string& s) override {
    return !bar->delegate || bar->delegate->shouldChangeTextInRange(*bar, r, s);
  }
  bool shouldReturn(TextField&) override {
    if (bar->delegate) bar->delegate->searchButtonClicked(*bar);
    return true;
  }
  SearchBar* bar;
};

SearchBar::SearchBar() : SearchBar(Rect::make(0, 0, 320, kBarHeight)) {}

SearchBar::SearchBar(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::rgba(0.79, 0.79, 0.81, 1));
  field_ = platform::make<TextField>();
  field_->setBorderStyle(TextBorderStyle::RoundedRect);
  field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  field_->setFont(platform::Font::systemFontOfSize(14));
  field_->returnKeyType = ReturnKeyType::Search;
  fieldDelegate_ = std::make_unique<FieldDelegate>(this);
  field_->delegate = fieldDelegate_.get();
  // The bar owns the field and the field owns this closure, so a strong reference here would be a
  // cycle. The lock also keeps the bar alive while its delegate runs.
  Weak<SearchBar> self(this);
  field_->addTarget(ControlEventEditingChanged, [self](Control&) {
    Ref<SearchBar> b = self.lock();
    if (b && b->delegate) b->delegate->textDidChange(*b, b->text());
  });
  addSubview(field_.get());
}

// The field is reference counted and may outlive the bar, while its delegate points at the adapter
// that goes with the bar.
SearchBar::~SearchBar() { field_->delegate = nullptr; }

void SearchBar::setShowsCancelButton(bool shows, bool animated) {
  // Showing twice would leave the first button on the bar without an owner in cancel_; hiding
  // twice would call through a null cancel_.
  if (shows == showsCancelButton()) return;
  if (shows) {
    cancel_ = Button::buttonWithType(ButtonType::System);
    cancel_->setTitle("Cancel", ControlStateNormal);
    cancel_->accessibilityLabel = "Cancel";
    cancel_->setTitleColor(tintColor(), ControlStateNormal);
    Weak<SearchBar> self(this);
    cancel_->addTarget(ControlEventTouchUpInside, [self](Control&) {
      Ref<SearchBar> b = self.lock();
      if (b && b->delegate) b->delegate->cancelButtonClicked(*b);
    });
    addSubview(cancel_.get());
  } else {
    cancel_->removeFromSuperview();
    cancel_ = nullptr;
  }
  if (animated) {
    // The layout runs inside the block so that the field's new frame is part of the animation
    // instead of coming with a later layout pass.
    View::animateWithDuration(0.25, [this] {
      setNeedsLayout();
      layoutIfNeeded();
    });
  } else {
    setNeedsLayout();
  }
}

void SearchBar::setScopeButtonTitles(std::vector<std::string> titles) {
  scopeTitles_ = std::move(titles);
  if (scope_) scope_->removeFromSuperview();
  scope_ = nullptr;
  if (!scopeTitles_.empty()) {
    scope_ = platform::make<SegmentedControl>(scopeTitles_);
    // The selection survives a change of titles as far as it fits: index 3 with two new titles
    // becomes 1. The list is not empty here, so the upper bound is at least 0, as std::clamp
    // requires.
    selectedScope_ = std::clamp(selectedScope_, 0, int(scopeTitles_.size()) - 1);
    scope_->setSelectedSegmentIndex(selectedScope_);
    Weak<SearchBar> self(this);
    scope_->addTarget(ControlEventValueChanged, [self](Control&) {
      Ref<SearchBar> b = self.lock();
      if (!b) return;
      b->selectedScope_ = b->scope_->selectedSegmentIndex();
      if (b->delegate) b->delegate->selectedScopeButtonIndexDidChange(*b, b->selectedScope_);
    });
    scope_->setHidden(!showsScopeBar_);
    addSubview(scope_.get());
  }
  setNeedsLayout();
}

void SearchBar::setSelectedScopeButtonIndex(int index) {
  if (index < 0 || index >= int(scopeTitles_.size())) return;
  selectedScope_ = index;
  if (scope_) scope_->setSelectedSegmentIndex(index);
}

void SearchBar::setShowsScopeBar(bool shows) {
  showsScopeBar_ = shows;
  if (scope_) scope_->setHidden(!shows);
  setNeedsLayout();
}

Size SearchBar::sizeThatFits(Size size) const {
  const bool scope = showsScopeBar_ && !scopeTitles_.empty();
  return {size.width > 0 ? size.width : bounds().size.width, kBarHeight * (scope ? 2 : 1)};
}

void SearchBar::layoutSubviews() {
  View::layoutSubviews();
  const double w = bounds().size.width;
  double fieldW = w - 16;
  if (cancel_) {
    // With a width of 320 and a button that fits in 48, cw is 60, the button starts at 256 and the
    // field spans 8 to 252.
    const double cw = cancel_->sizeThatFits({}).width + 12;
    cancel_->setFrame(Rect::make(w - cw - 4, 0, cw, kBarHeight));
    fieldW -= cw;
  }
  field_->setFrame(Rect::make(8, 8, std::max(0.0, fieldW), kBarHeight - 16));
  if (scope_) scope_->setFrame(Rect::make(8, kBarHeight + 8, std::max(0.0, w - 16), kBarHeight - 16));
}

}  // namespace mira::ui
