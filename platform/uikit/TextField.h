// The one-line text field: text or a placeholder in a border, a caret placed by the pango layout,
// a clear button, secure entry drawn as bullets, and the keyboard values kept for the screens.
//
// Editing order. A tap (or becomeFirstResponder) asks shouldBeginEditing; when it answers yes the
// field becomes first responder, then didBeginEditing, the did-begin notification and the
// editing-did-begin event. Every user edit (typed text, deleteBackward, the clear button) asks
// shouldChangeCharactersInRange (the clear button asks shouldClear instead); a refused edit
// changes nothing. An applied edit sends the editing-changed event and then
// "UITextFieldTextDidChangeNotification". setText changes the text without asking and without
// the notification. A typed newline asks shouldReturn and is never inserted. Resigning asks
// shouldEndEditing (a forced endEditing does not), then didEndEditing, the did-end notification
// and the editing-did-end event.
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/Text.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/TextEditing.h"

namespace mira::ui {

class TextField;

enum class TextBorderStyle : uint8_t { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode : uint8_t { Never, WhileEditing, UnlessEditing, Always };

// Every method has the answer of a field without a delegate.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool shouldBeginEditing(TextField&) { return true; }
  virtual void didBeginEditing(TextField&) {}
  virtual bool shouldEndEditing(TextField&) { return true; }
  virtual void didEndEditing(TextField&) {}
  virtual bool shouldChangeCharactersInRange(TextField&, TextRange, const std::string& /*replacement*/) { return true; }
  virtual bool shouldClear(TextField&) { return true; }
  virtual bool shouldReturn(TextField&) { return true; }
};

class TextField : public Control {
 public:
  static constexpr const char* kTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
  static constexpr const char* kTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
  static constexpr const char* kTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

  TextField();
  explicit TextField(const Rect& frame);
  ~TextField() override;

  // Not owned.
  TextFieldDelegate* delegate = nullptr;

  const std::string& text() const { return text_; }
  // Replaces the text without asking the delegate or posting a change; the caret goes to the end.
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder);
  // The placeholder drawn in this colour (an attributed placeholder's foreground); the platform's
  // grey when none is set.
  void setPlaceholderColor(std::optional<Color> color);
  const std::optional<Color>& placeholderColor() const { return placeholderColor_; }
  // Overwrites every byte the text held (a typed secret), then empties the field.
  void wipeText();
  Ref<platform::Font> font() const { return style_.font ? style_.font : platform::Font::systemFontOfSize(17); }
  void setFont(Ref<platform::Font> font);
  Color textColor() const { return style_.color; }
  void setTextColor(const Color& c);
  platform::TextAlignment textAlignment() const { return style_.alignment; }
  void setTextAlignment(platform::TextAlignment a);
  bool isSecureTextEntry() const { return style_.secure; }
  void setSecureTextEntry(bool secure);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle s);
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode m);
  bool clearsOnBeginEditing = false;

  KeyboardType keyboardType = KeyboardType::Default;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  TextAutocapitalizationType autocapitalizationType = TextAutocapitalizationType::Sentences;
  bool enablesReturnKeyAutomatically = false;
  // Shown with the keyboard band while the field is first responder (held strongly).
  Ref<View> inputAccessoryView;
  Ref<View> inputView;

  bool isEditing() const { return editing_; }
  TextRange selectedRange() const { return selection_; }
  void setSelectedRange(TextRange r);

  // Geometry, overridable as the platform's are: the text's rectangle, while editing, the clear button.
  virtual Rect textRectForBounds(const Rect& bounds) const;
  virtual Rect editingRectForBounds(const Rect& bounds) const;
  virtual Rect placeholderRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
  virtual Rect clearButtonRectForBounds(const Rect& bounds) const;
  // The caret before the byte `position` of the text, in the field's coordinates.
  Rect caretRectForPosition(size_t position) const;
  // The caret at the end of the selection.
  Rect caretRect() const { return caretRectForPosition(selection_.end()); }

  // Responder.
  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool canResignFirstResponder() const override;
  bool isTextInput() const override { return true; }
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  // Return ends editing as a typed newline does; Delete removes forward; Left, Right, Home and End
  // move the caret (with Control by a word, with Shift they select); Tab moves to the next field of
  // the window (Shift+Tab: the previous).
  bool keyDown(const KeyPress& key) override;
  // While editing: select all ("selectAll:"), and "copy:", "cut:" and "paste:" through the general
  // pasteboard (no copying out of a secure field).
  bool canPerformAction(const std::string& action, platform::Object* sender) const override;
  void performAction(const std::string& action, platform::Object* sender) override;
  void didResignFirstResponder() override;

  void drawRect(const Rect& rect) override;
  Size sizeThatFits(Size size) const override;

 protected:
  void endTracking(Point p, bool inside) override;

 private:
  // A user edit of `range` (asks the delegate first). Answers whether it was applied.
  bool replace(TextRange range, const std::string& replacement);
  bool showsClearButton() const;
  // How far the text is moved left to keep the caret in the field while editing.
  double scrollOffset() const;
  Rect textArea() const { return editing_ ? editingRectForBounds(bounds()) : textRectForBounds(bounds()); }

  std::string text_, placeholder_;
  std::optional<Color> placeholderColor_;
  platform::TextStyle style_{nullptr, Color::blackColor(), platform::TextAlignment::Natural,
                             platform::LineBreakMode::ByClipping, 1, false};
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  TextRange selection_;
  bool caretAtStart_ = false;  // Shift+Left has moved the selection's start: the keys move that end
  bool editing_ = false;
  textediting::InputViews inputViews_;
};

}  // namespace mira::ui
