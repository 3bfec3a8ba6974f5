// The common base of the field kinds whose widget shows editable text (text and choice fields):
// the default appearance's font, size and colour, the automatic font size, the keystroke, validate
// and format script steps around an edit and a commit, and what the format script says of the
// field (its format type and date pattern). The platform operations reach the text view shown
// while the field is edited; without a view they do nothing.
#pragma once

#include <string>

#include "forms/QorField.h"
#include "forms/QorTextBasedFieldScripts.h"

namespace mira::platform {
class Font;
struct Color;
}  // namespace mira::platform

// What a text field's editing view takes from its field's default appearance and format: the font
// (already at the page's zoom, in points), the text colour, the quadding (0 left, 1 centred,
// 2 right) and the keyboard (the platform's keyboard-type values).
class QorTextBasedView {
 public:
  virtual ~QorTextBasedView() = default;
  virtual void setFieldFont(mira::platform::Font& font) = 0;
  virtual void setFieldTextColor(const mira::platform::Color& color) = 0;
  virtual void setFieldTextAlignment(int quadding) = 0;
  virtual void setFieldKeyboardType(int keyboardType) = 0;
};

// Width and height of a measured text, in the units of the size it was measured at.
struct QorRealSize {
  double width = 0, height = 0;
};

class QorTextBasedField : public QorField {
 public:
  ~QorTextBasedField() override;

  bool acceptPlatformValue() override;
  bool acceptValue(const zq::String& value) override;
  zq::String getPlatformValue() const override;
  void initializeFromField() override;
  void generateAppearance(const zq::String& value) override;
  void commitPlatformValue() override;

  // Runs the format script over the text and generates the appearance of every widget of the field.
  virtual void commitText(const zq::String& text);
  // The format script's date pattern in the platform's letters; empty when there is none.
  virtual std::string getDateFormatString() const;
  // Before a keystroke: the keystroke script may refuse it (false) or rewrite the change.
  virtual bool onTextWillChange(const zq::String& text, const zq::String& change, int selStart, int selEnd,
                                zq::String& changeOut);
  virtual void onTextDidChange(const zq::String& text);
  virtual void applyDefaultAppearance();
  virtual void applyTextAlignment();
  virtual void applyKeyboardType();
  virtual float computeAutoFontSize(const zq::String& fontName, const zq::String& text);
  // The editing view as the text-based view it is; null without a view.
  QorTextBasedView* getTextBasedView() const;
  virtual void setPlatformFont(const zq::String& fontName, float size);
  virtual void setPlatformTextColor(float red, float green, float blue);
  virtual void setPlatformTextGray(float gray);
  virtual void setPlatformTextAlignment(int quadding);
  virtual void setPlatformBorderWidth(int width);
  virtual void setPlatformText(const zq::String& text);
  virtual void setPlatformKeyboardType(talvoreader::QorFieldFormatType type);

  // The size in device pixels at the current zoom (a size of 0 or less stands for the field's own);
  // an automatic size not yet fitted (0) comes back as it is. UI thread only.
  float getScaledFontSize(float size) const;
  void setAutoFontSize(const zq::String& text);
  // The largest size (bisection from 4 up to the editable height, or 12 when multi-line) at which
  // the text fits the editable rectangle; 4 when nothing fits.
  float computeAutoFontSize(const zq::String& fontName, const zq::String& text, bool multiline);
  talvoreader::QorFieldFormatType getFormatType() const;
  // Script colour changes: the view's colour and the default appearance's colour operator.
  void setTextGray(float gray);
  void setTextColor(float red, float green, float blue);

  // The text's size in a PDF font at a size: one line, or wrapped at the editable width.
  virtual QorRealSize getPlatformTextMetrics(const zq::String& fontName, float size, const zq::String& text,
                                             bool multiline) const;

  float fontSize() const { return mFontSize; }
  bool autoFontSize() const { return mAutoFontSize; }
  const zq::String& fontName() const { return mFontName; }

 protected:
  QorTextBasedField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                    talvoreader::QorDocViewManager* docViewManager, QorWidgetHandler* widgetHandler);

  zq::String getActionScript(const char* actionKey) const;
  zq::String lookUpFontBaseName(const std::string& resource) const;
  void replaceDefaultAppearanceColor(const std::string& color);

  float mFontSize = 0;
  bool mAutoFontSize = false;
  zq::String mFontName;
};
