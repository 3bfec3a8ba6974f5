/*
 * Implements the behaviour text-like form fields share: running their scripts, reading and
 * rewriting the default appearance string, fitting an automatic font size and passing the
 * resulting style to a platform view. Typing goes through onTextWillChange and onTextDidChange; a
 * finished value is checked by acceptValue, and commitText formats a text and draws the widgets
 * from it. The font name, size and automatic flag set by applyDefaultAppearance are state the
 * sizing methods reuse, so it has to run before them. Font, colour, alignment and keyboard setters
 * do nothing to the screen without a QorTextBasedView.
 */
#include "forms/QorTextBasedField.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "forms/QorFieldPango.h"
#include "forms/QorTextBasedFieldFonts.h"
#include "forms/QorWidgetHandler.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"

using talvoreader::QorFieldFormatType;
using talvoreader::utils::combineKeys;

namespace {

// The two helpers treat out-of-range input differently: 1.5 becomes 0 in unitOrZero, used for
// colours read from the appearance string, and 1 in clampUnit, used for colours passed to the
// setters.
float unitOrZero(double v) { return std::isfinite(v) && v >= 0 && v <= 1 ? float(v) : 0.0f; }
float clampUnit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
zq::String zqText(const std::string& s) { return zq::String(s.data(), s.size()); }

}  // namespace

QorTextBasedField::QorTextBasedField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                                     talvoreader::QorDocViewManager* docViewManager, QorWidgetHandler* widgetHandler)
    : QorField(std::move(field), point, docViewManager, widgetHandler) {}

QorTextBasedField::~QorTextBasedField() = default;

// --- Scripts ---

zq::String QorTextBasedField::getActionScript(const char* actionKey) const {
  return QorFormsEventHandler::getScript(*this, combineKeys(3, "AA", actionKey, "JS"));
}

QorFieldFormatType QorTextBasedField::getFormatType() const {
  zq::String script = getActionScript("F");
  // The "F" script decides the format; "K" is consulted only when "F" is null or empty.
  if (script.isNull() || script.length() == 0) script = getActionScript("K");
  return talvoreader::formatTypeOfScript(script.view());
}

std::string QorTextBasedField::getDateFormatString() const {
  std::string pattern = talvoreader::extractDateFormat(getActionScript("F").view(), "AFDate_FormatEx");
  if (pattern.empty()) pattern = talvoreader::extractDateFormat(getActionScript("K").view(), "AFDate_KeystrokeEx");
  return pattern;
}

bool QorTextBasedField::onTextWillChange(const zq::String& text, const zq::String& change, int selStart, int selEnd,
                                         zq::String& changeOut) {
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kKeystroke, getQorDocument());
  event.setValue(text);
  event.setChange(change);
  event.setSelection(selStart, selEnd);
  event.setTarget(shared_from_this());
  const bool rc = QorFormsEventHandler::runKeystrokeScript(event);
  changeOut = event.getChange();
  // The script may have rewritten the change, so the size is fitted to the event's version,
  // appended to the old text. Selected text about to be replaced is still counted here;
  // onTextDidChange fits again to the text it is given.
  setAutoFontSize(zqText(std::string(text.view()) + std::string(changeOut.view())));
  return rc;
}

void QorTextBasedField::onTextDidChange(const zq::String& text) { setAutoFontSize(text); }

bool QorTextBasedField::acceptPlatformValue() { return acceptValue(getPlatformValue()); }

// Two scripts can refuse the value, keystroke first and validate second, and either refusal
// returns before setPlatformText, so the refused value is not put into the view. The validate
// script sees the value as the keystroke script left it: if that turned "5" into "5.00",
// validation runs on "5.00".
bool QorTextBasedField::acceptValue(const zq::String& value) {
  zq::String working = value;
  QorJSEvent keystroke(QorJSEvent::kSourceField, QorJSEvent::kKeystroke, getQorDocument());
  keystroke.setWillCommit(true);
  keystroke.setValue(working);
  keystroke.setTarget(shared_from_this());
  if (!QorFormsEventHandler::runKeystrokeScript(keystroke)) return false;
  if (keystroke.isValueAssigned()) working = keystroke.getValue();
  QorJSEvent validate(QorJSEvent::kSourceField, QorJSEvent::kValidate, getQorDocument());
  validate.setValue(working);
  validate.setTarget(shared_from_this());
  if (!QorFormsEventHandler::runValidateScript(validate)) return false;
  if (validate.isValueAssigned()) {
    working = validate.getValue();
  } else if (!QorFormsEventHandler::getValidateScript(validate).isNull()) {
    // A validate script that accepts without assigning has checked the value passed in.
    working = value;
  }
  setPlatformText(working);
  return true;
}

void QorTextBasedField::commitText(const zq::String& text) {
  // Null means there is nothing to show and is skipped; an empty string still runs the format
  // script and redraws, so a cleared field does not keep its old text.
  if (text.isNull()) return;
  QorJSEvent format(QorJSEvent::kSourceField, QorJSEvent::kFormat, getQorDocument());
  format.setValue(text);
  format.setTarget(shared_from_this());
  const zq::String formatted = QorFormsEventHandler::runFormatScript(format);
  generateAppearances(formatted, UpdateSiblings);
}

// --- Default appearance ---

zq::String QorTextBasedField::lookUpFontBaseName(const std::string& resource) const {
  return getNameProperty(combineKeys(6, "/Catalog", "AcroForm", "DR", "Font", resource.c_str(), "BaseFont"), false);
}

void QorTextBasedField::applyDefaultAppearance() {
  const zq::String da = getStringProperty("DA", true);
  if (da.isNull()) {
    // Without an appearance string there is no font or size to follow, so the size is fitted to
    // the current value.
    mAutoFontSize = true;
    setAutoFontSize(getValue());
    return;
  }
  const std::vector<std::string> tokens = talvoreader::splitDefaultAppearance(da.view());
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    // Operands come before their operator: with Tf at index 2, tokens[1] is the size and tokens[0]
    // the font resource. The index tests keep a string that starts with an operator from reading
    // before the first token.
    if (startsWith(t, "Tf") && i >= 2) {
      mFontName = lookUpFontBaseName(tokens[i - 2]);
      mFontSize = float(std::max(0.0, std::min(talvoreader::leadingNumber(tokens[i - 1]), 1e4)));
      // A size of 0 asks for automatic sizing, by PDF convention; a negative size ends up here
      // too, after the clamp.
      if (mFontSize == 0) {
        mAutoFontSize = true;
        setAutoFontSize(getValue());
      } else if (mPlatformView) {
        setPlatformFont(mFontName, mFontSize);
      }
    }
    // Font name and size are recorded even without a view, because drawing an appearance needs
    // them; colours go only to the view.
    if (!mPlatformView) continue;
    if (startsWith(t, "rg") && i >= 3) {
      setPlatformTextColor(unitOrZero(talvoreader::leadingNumber(tokens[i - 3])),
                           unitOrZero(talvoreader::leadingNumber(tokens[i - 2])),
                           unitOrZero(talvoreader::leadingNumber(tokens[i - 1])));
    } else if (startsWith(t, "g") && i >= 1) {
      setPlatformTextGray(unitOrZero(talvoreader::leadingNumber(tokens[i - 1])));
    }
  }
}

void QorTextBasedField::replaceDefaultAppearanceColor(const std::string& color) {
  const zq::String da = getStringProperty("DA", true);
  std::optional<std::string> current;
  if (!da.isNull()) current = std::string(da.view());
  const std::string next = talvoreader::replaceColorInDefaultAppearance(current, color);
  // Outer white space is trimmed for the comparison, so a string differing only there does not
  // cause a write to the document.
  std::string was = current.value_or(std::string());
  while (!was.empty() && talvoreader::isPdfWhiteSpace(was.back())) was.pop_back();
  while (!was.empty() && talvoreader::isPdfWhiteSpace(was.front())) was.erase(was.begin());
  // Written only when the colour changes.
  if (!current || next != was) setStringProperty("DA", zqText(next));
}

void QorTextBasedField::setTextGray(float gray) {
  gray = clampUnit(gray);
  setPlatformTextGray(gray);
  replaceDefaultAppearanceColor(talvoreader::formatColorComponent(gray) + " g");
}

void QorTextBasedField::setTextColor(float red, float green, float blue) {
  red = clampUnit(red), green = clampUnit(green), blue = clampUnit(blue);
  setPlatformTextColor(red, green, blue);
  replaceDefaultAppearanceColor(talvoreader::formatColorComponent(red) + " " + talvoreader::formatColorComponent(green) +
                                " " + talvoreader::formatColorComponent(blue) + " rg");
}

void QorTextBasedField::applyTextAlignment() {
  const int q = getIntegerProperty("Q", 0, true);
  // Quadding 1 and 2 mean centred and right-aligned in PDF; anything else falls back to left.
  setPlatformTextAlignment(q == 1 || q == 2 ? q : 0);
}

void QorTextBasedField::applyKeyboardType() { setPlatformKeyboardType(getFormatType()); }

// --- Automatic size ---

float QorTextBasedField::getScaledFontSize(float size) const {
  if (!talvoreader::QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  // The negated comparison also catches NaN, so zero, negative and NaN sizes fall back to the
  // field's own size.
  if (!(size > 0)) size = mFontSize;
  if (!(size > 0)) return size;
  // Once the view is torn down there is no zoom to follow.
  if (!isDocumentLive()) return size;
  // Points become device pixels: 12 points at zoom 1.5 and a resolution of 144 give 12 * 1.5 * 144
  // / 72 = 36.
  return float(size * getDocViewManager()->getZoomLevel() * getRendererClient()->resolution() / 72.0);
}

void QorTextBasedField::setAutoFontSize(const zq::String& text) {
  if (!mAutoFontSize) return;
  mFontSize = computeAutoFontSize(mFontName, text);
  postAutoFontSize(mFontSize);
  setPlatformFont(mFontName, mFontSize);
}

float QorTextBasedField::computeAutoFontSize(const zq::String& fontName, const zq::String& text) {
  return computeAutoFontSize(fontName, text, false);
}

float QorTextBasedField::computeAutoFontSize(const zq::String& fontName, const zq::String& text, bool multiline) {
  const QorRealRect rect = getEditableFieldRect();
  const double width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
  // Bisection keeps low at a size that fits, or at the floor of 4 when no size tried did. A box 20
  // high starts with the range 4 to 20.02, tries 12.01 first and is within 0.02 after ten
  // halvings. A box lower than 4 skips the loop and gives 4, and multiline text tops out at 12.
  double low = 4, high = multiline ? 12 : height + 0.02;
  for (int i = 0; i < 32 && high - low >= 0.02; ++i) {
    const double mid = (low + high) * 0.5;
    const QorRealSize size = getPlatformTextMetrics(fontName, float(mid), text, multiline);
    if (size.width > width || size.height > height)
      high = mid;
    else
      low = mid;
  }
  return float(low);
}

QorRealSize QorTextBasedField::getPlatformTextMetrics(const zq::String& fontName, float size, const zq::String& text,
                                                      bool multiline) const {
  const zq::String platformName = talvoreader::getPlatformFontName(fontName);
  if (platformName.isNull() || !std::isfinite(size) || size <= 0) return {};
  const std::string desc = talvoreader::fieldtext::fontDescription(std::string(platformName.view()), size);
  PangoLayout* layout = pango_layout_new(talvoreader::fieldtext::threadContext());
  PangoFontDescription* fd = pango_font_description_from_string(desc.c_str());
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  const std::string bytes(text.view());
  gchar* valid = g_utf8_make_valid(bytes.c_str(), static_cast<gssize>(bytes.size()));
  pango_layout_set_text(layout, valid, -1);
  g_free(valid);
  // Multiline text wraps at the field's width, so a bigger font shows up mainly as extra height.
  // Single-line text is not wrapped, so its full width is measured, and its line breaks do not
  // start new paragraphs.
  if (multiline) {
    const QorRealRect rect = getEditableFieldRect();
    const double w = std::clamp(rect.x1 - rect.x0, 0.0, 1e6);
    pango_layout_set_width(layout, int(w * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_width(layout, -1);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
  }
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

// --- Initialisation and appearance ---

void QorTextBasedField::initializeFromField() {
  if (mPlatformView) {
    applyDefaultAppearance();
    applyTextAlignment();
    applyKeyboardType();
    setPlatformBorderWidth(int(getBorderWidth()));
  }
  QorField::initializeFromField();
}

void QorTextBasedField::generateAppearance(const zq::String& value) {
  // With a view, initializeFromField reads the appearance string; without one it does not, so font
  // and size are read here before sizing.
  if (!mPlatformView) applyDefaultAppearance();
  setAutoFontSize(value);
  QorField::generateAppearance(value);
}

// --- Platform view ---

QorTextBasedView* QorTextBasedField::getTextBasedView() const {
  return dynamic_cast<QorTextBasedView*>(mPlatformView.get());
}

zq::String QorTextBasedField::getPlatformValue() const { return {}; }
void QorTextBasedField::commitPlatformValue() {}

void QorTextBasedField::setPlatformFont(const zq::String& fontName, float size) {
  QorTextBasedView* view = getTextBasedView();
  if (!view) return;
  const zq::String name = talvoreader::getPlatformFontName(fontName);
  if (name.isNull()) return;
  // The scaled size is in device pixels and the view's font in points, so 36 on a screen of scale
  // 2 gives 18.
  const double points = double(getScaledFontSize(size)) / zqdev::mainScreenScale();
  if (!std::isfinite(points) || points <= 0) return;
  if (auto font = mira::platform::Font::fontWithName(name.view(), points)) view->setFieldFont(*font);
}

void QorTextBasedField::setPlatformTextColor(float red, float green, float blue) {
  if (QorTextBasedView* view = getTextBasedView()) view->setFieldTextColor(mira::platform::Color::rgba(red, green, blue));
}

void QorTextBasedField::setPlatformTextGray(float gray) {
  if (QorTextBasedView* view = getTextBasedView()) view->setFieldTextColor(mira::platform::Color::white(gray));
}

void QorTextBasedField::setPlatformTextAlignment(int quadding) {
  if (QorTextBasedView* view = getTextBasedView()) view->setFieldTextAlignment(quadding == 1 || quadding == 2 ? quadding : 0);
}

void QorTextBasedField::setPlatformBorderWidth(int) {}
void QorTextBasedField::setPlatformText(const zq::String&) {}

void QorTextBasedField::setPlatformKeyboardType(QorFieldFormatType type) {
  QorTextBasedView* view = getTextBasedView();
  if (!view) return;
  // The platform's keyboards: 2 numbers and punctuation, 4 number pad, 5 phone pad, 0 default.
  int keyboard = 0;
  // Percent fields share the number keyboard, while zip codes and social security numbers get the
  // number pad; a format not listed keeps the default.
  switch (type) {
    case talvoreader::kFormatNumber:
    case talvoreader::kFormatNumberWithDecimals:
    case talvoreader::kFormatPercent:
    case talvoreader::kFormatPercentWithDecimals: keyboard = 2; break;
    case talvoreader::kFormatZipCode:
    case talvoreader::kFormatZipCodePlus4:
    case talvoreader::kFormatSocialSecurityNumber: keyboard = 4; break;
    case talvoreader::kFormatPhoneNumber: keyboard = 5; break;
    default: break;
  }
  view->setFieldKeyboardType(keyboard);
}
