// The field object behind a text widget ("Tx"): it reads the field's flags and maximum length,
// asks for the editing view of its kind (comb, multi-line or single-line), moves the value between
// "V" and that view, commits typed values (writing "V", running the calculation pass and drawing
// the appearance anew) and resets to "DV". A password field never writes its value into the
// document and never draws an appearance from it.
#pragma once

#include <functional>
#include <string>

#include "forms/QorTextBasedField.h"
#include "platform/foundation/Geometry.h"

// What a text field asks of the view shown over it while it is edited.
class QorTextView : public QorTextBasedView {
 public:
  virtual ~QorTextView() = default;
  virtual void setSecureTextEntry(bool secure) = 0;
  virtual void setMaxLen(int maxLen) = 0;
  // The platform's spell-checking types: 2 on, 1 off.
  virtual void setSpellCheckingType(int type) = 0;
  virtual void setDoNotScroll(bool doNotScroll) = 0;
  virtual void setText(const std::string& text) = 0;
  virtual std::string text() const = 0;
  // Hands the view's text back to the field (its commit).
  virtual void commit() = 0;
};

class QorTextField : public QorTextBasedField {
 public:
  static constexpr int kFlagRequired = 0x2;
  static constexpr int kFlagMultiline = 0x1000;
  static constexpr int kFlagPassword = 0x2000;
  static constexpr int kFlagDoNotSpellCheck = 0x400000;
  static constexpr int kFlagDoNotScroll = 0x800000;
  static constexpr int kFlagComb = 0x1000000;

  enum class ViewKind { SingleLine, MultiLine, Comb };
  // What the editing view is made from: its kind, its frame and the touch point in points ((-1, -1)
  // when the field was opened without a tap), the field it calls back and whether it is required.
  struct ViewRequest {
    ViewKind kind = ViewKind::SingleLine;
    mira::platform::Rect frame;
    mira::platform::Point hitPoint;
    QorTextField* field = nullptr;
    bool required = false;
  };
  // Makes the view; the object it answers must be a QorTextView.
  using ViewMaker = std::function<QorPlatformView(const ViewRequest&)>;
  // Installed by the widget views; without one a text field is edited without a view.
  static void setViewMaker(ViewMaker maker);

  // UI or script thread only.
  static std::shared_ptr<QorTextField> create(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                                              talvoreader::QorDocViewManager* docViewManager,
                                              QorWidgetHandler* widgetHandler);
  QorTextField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
               talvoreader::QorDocViewManager* docViewManager, QorWidgetHandler* widgetHandler);
  ~QorTextField() override;

  void resetValue() override;
  void commit(const zq::String& value) override;
  zq::String getValue() const override;
  bool isEditable() const override;
  QorPlatformView createPlatformView() override;
  void initializeFromField() override;
  void readFieldFlags() override;
  void initializePlatformValue() override;
  zq::String getPlatformValue() const override;
  void commitPlatformValue() override;
  void setPlatformText(const zq::String& text) override;
  void commitText(const zq::String& text) override;

  // Writes a value into "V" (or the parent's when the value lives there) unless it is the stored
  // one up to the form of its line breaks; the empty value removes the entry. Starts the
  // calculation pass after a write. UI or script thread only.
  void commitV(const zq::String& value);

  int fieldFlags() const { return mFieldFlags; }
  bool isPassword() const { return (mFieldFlags & kFlagPassword) != 0; }

 private:
  QorTextView* getTextView() const;
  void readMaxLen();
  void setPassword(bool password);
  void setSpellCheck(bool spellCheck);
  void setMaxLen(int maxLen);
  void setMultiline(bool) {}
  void setDoNotScroll(bool doNotScroll);

  int mFieldFlags = 0;
  bool mTextDirty = false;
};
