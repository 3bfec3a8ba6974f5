// The search bar: a rounded text field with a placeholder, an optional cancel button and an
// optional scope bar of segments under it. The field's edits reach the bar's delegate as text
// changes (user edits only); the return key is the search button.
#pragma once

#include <string>
#include <vector>

#include "platform/uikit/Controls.h"
#include "platform/uikit/TextField.h"

namespace mira::ui {

class SearchBar;

// Every method has the answer of a bar without a delegate.
class SearchBarDelegate {
 public:
  virtual ~SearchBarDelegate() = default;
  virtual bool shouldBeginEditing(SearchBar&) { return true; }
  virtual void textDidBeginEditing(SearchBar&) {}
  virtual bool shouldEndEditing(SearchBar&) { return true; }
  virtual void textDidEndEditing(SearchBar&) {}
  virtual bool shouldChangeTextInRange(SearchBar&, TextRange, const std::string&) { return true; }
  virtual void textDidChange(SearchBar&, const std::string& /*text*/) {}
  virtual void searchButtonClicked(SearchBar&) {}
  virtual void bookmarkButtonClicked(SearchBar&) {}
  virtual void cancelButtonClicked(SearchBar&) {}
  virtual void resultsListButtonClicked(SearchBar&) {}
  virtual void selectedScopeButtonIndexDidChange(SearchBar&, int /*index*/) {}
};

class SearchBar : public View {
 public:
  static constexpr double kBarHeight = 44;

  SearchBar();
  explicit SearchBar(const Rect& frame);
  ~SearchBar() override;

  // Not owned.
  SearchBarDelegate* delegate = nullptr;

  const std::string& text() const { return field_->text(); }
  // Sets the text without telling the delegate.
  void setText(std::string text) { field_->setText(std::move(text)); }
  const std::string& placeholder() const { return field_->placeholder(); }
  void setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }
  TextField* searchField() const { return field_.get(); }

  bool showsCancelButton() const { return cancel_ != nullptr; }
  void setShowsCancelButton(bool shows, bool animated = false);
  Button* cancelButton() const { return cancel_.get(); }

  const std::vector<std::string>& scopeButtonTitles() const { return scopeTitles_; }
  void setScopeButtonTitles(std::vector<std::string> titles);
  int selectedScopeButtonIndex() const { return selectedScope_; }
  // By code: the delegate is not told.
  void setSelectedScopeButtonIndex(int index);
  bool showsScopeBar() const { return showsScopeBar_; }
  void setShowsScopeBar(bool shows);
  SegmentedControl* scopeBar() const { return scope_.get(); }

  bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
  bool resignFirstResponder() override { return field_->resignFirstResponder(); }
  bool isFirstResponder() const { return field_->isFirstResponder(); }

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;

 private:
  struct FieldDelegate;
  Ref<TextField> field_;
  std::unique_ptr<FieldDelegate> fieldDelegate_;
  Ref<Button> cancel_;
  Ref<SegmentedControl> scope_;
  std::vector<std::string> scopeTitles_;
  int selectedScope_ = 0;
  bool showsScopeBar_ = false;
};

}  // namespace mira::ui
