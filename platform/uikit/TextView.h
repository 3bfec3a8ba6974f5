// The multi-line text view: a scroll view whose content is the text laid out in its width by pango,
// editable or read-only, with a caret and selection, a placeholder, and the same keyboard values as
// the text field. Its caret rectangle is what scroll-to-visible reads (caretRect).
//
// Editing order as in the field: shouldBeginEditing, didBeginEditing, the did-begin notification;
// every user edit asks shouldChangeTextInRange and, applied, calls didChange and then posts
// "UITextViewTextDidChangeNotification" (setText does neither); a moved selection calls
// didChangeSelection; resigning asks shouldEndEditing, then didEndEditing and the did-end
// notification. A typed newline is text.
#pragma once

#include <string>

#include "platform/graphics/Text.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextEditing.h"

namespace mira::ui {

class TextView;

// Every method has the answer of a view without a delegate.
class TextViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool shouldBeginEditing(TextView&) { return true; }
  virtual void didBeginEditing(TextView&) {}
  virtual bool shouldEndEditing(TextView&) { return true; }
  virtual void didEndEditing(TextView&) {}
  virtual bool shouldChangeTextInRange(TextView&, TextRange, const std::string& /*replacement*/) { return true; }
  virtual void didChange(TextView&) {}
  virtual void didChangeSelection(TextView&) {}
};

class TextView : public ScrollView {
 public:
  static constexpr const char* kTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
  static constexpr const char* kTextDidChangeNotification = "UITextViewTextDidChangeNotification";
  static constexpr const char* kTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

  explicit TextView(const Rect& frame);
  ~TextView() override;

  // Not owned.
  TextViewDelegate* delegate() const { return delegate_; }
  void setDelegate(TextViewDelegate* d);

  const std::string& text() const { return text_; }
  // Replaces the text without asking the delegate or posting a change; the caret goes to the end.
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder);
  Ref<platform::Font> font() const { return style_.font ? style_.font : platform::Font::systemFontOfSize(17); }
  void setFont(Ref<platform::Font> font);
  Color textColor() const { return style_.color; }
  void setTextColor(const Color& c);
  platform::TextAlignment textAlignment() const { return style_.alignment; }
  void setTextAlignment(platform::TextAlignment a);
  bool isSecureTextEntry() const { return style_.secure; }
  void setSecureTextEntry(bool secure);
  bool editable = true;
  bool selectable = true;
  EdgeInsets textContainerInset{8, 5, 8, 5};

  KeyboardType keyboardType = KeyboardType::Default;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  TextAutocapitalizationType autocapitalizationType = TextAutocapitalizationType::Sentences;
  Ref<View> inputAccessoryView;
  Ref<View> inputView;

  bool isEditing() const { return editing_; }
  TextRange selectedRange() const { return selection_; }
  // A change of the selection by code calls no delegate method.
  void setSelectedRange(TextRange r);
  // The caret before the byte `position`, in the view's content coordinates.
  Rect caretRectForPosition(size_t position) const;
  Rect caretRect() const { return caretRectForPosition(selection_.end()); }
  // Scrolls the least that shows the range's caret.
  void scrollRangeToVisible(TextRange r);

  // Responder.
  bool canBecomeFirstResponder() const override { return editable; }
  bool becomeFirstResponder() override;
  bool canResignFirstResponder() const override;
  bool isTextInput() const override { return true; }
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  // While editing, Return starts a new line and Backspace deletes; Left, Right, Home and End move
  // the caret (Home and End within its line, with Control to the text's ends; with Control Left and
  // Right go by a word; with Shift they select); other keys scroll.
  bool keyDown(const KeyPress& key) override;
  // While editing: select all ("selectAll:"), and "copy:", "cut:" (editable) and "paste:" (editable)
  // through the general pasteboard.
  bool canPerformAction(const std::string& action, platform::Object* sender) const override;
  void performAction(const std::string& action, platform::Object* sender) override;
  void didResignFirstResponder() override;

  void layoutSubviews() override;
  void touchesBegan(const TouchSet&, const Event&) override {}
  void touchesMoved(const TouchSet&, const Event&) override {}
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet&, const Event&) override {}

 private:
  class Content;
  bool replace(TextRange range, const std::string& replacement);
  void textChanged();
  platform::TextStyle layoutStyle() const;
  double layoutWidth() const;

  TextViewDelegate* delegate_ = nullptr;
  std::string text_, placeholder_;
  platform::TextStyle style_{nullptr, Color::blackColor(), platform::TextAlignment::Natural,
                             platform::LineBreakMode::ByWordWrapping, 0, false};
  TextRange selection_;
  bool caretAtStart_ = false;  // Shift+Left has moved the selection's start: the keys move that end
  bool editing_ = false;
  Ref<Content> content_;
  textediting::InputViews inputViews_;
};

}  // namespace mira::ui
