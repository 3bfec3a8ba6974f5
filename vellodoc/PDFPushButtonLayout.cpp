/*
 * Writes the drawing operators for a button's background and border from the field's /MK entries,
 * and leaves the caption to the text layout base class. The caption is read before the base is
 * built, and the background is put ahead of the border so that the border is painted over it.
 */
#include "vellodoc/PDFPushButtonLayout.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "vellodoc/FieldKeys.h"
#include "vellodoc/PDFField.h"

namespace vellodoc {

namespace {

zq::String buttonCaption(PDFField& field) { return field.getStringProperty(combineKeys({"MK", "CA"}), false); }

// Fixed notation keeps exponents out, which PDF number syntax does not allow. The four decimals
// are then trimmed: 0.5 goes from 0.5000 to 0.5, and 12 from 12.0000 to 12. A non-finite value is
// written as 0.
std::string buttonNumber(float v) {
  std::ostringstream out;
  out.precision(4);
  out << std::fixed << (std::isfinite(v) ? v : 0.0f);
  std::string s = out.str();
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

PDFPushButtonLayout::PDFPushButtonLayout(std::shared_ptr<PDFField> field)
    : PDFTextBasedFieldLayout(field, buttonCaption(*field), nullptr) {
  // A button's flags are not a text field's: its caption is one line, centred.
  fieldFlags_ = 0;
  setQuadding(1);
}

std::string PDFPushButtonLayout::colourOperator(const char* entry, bool fill) {
  const zq::String path = combineKeys({"MK", entry});
  const int n = field_->getArrayLength(path, false);
  if (n != 1 && n != 3 && n != 4) return {};
  std::string op;
  for (int i = 0; i < n; ++i) {
    const float c = field_->getNumberProperty(combineKeys({"MK", entry, std::to_string(i).c_str()}), 0, false);
    op += buttonNumber(std::clamp(c, 0.0f, 1.0f)) + " ";
  }
  // Indexed by the number of components, so 3 picks rg or RG.
  static constexpr const char* kFill[] = {"", "g", "", "rg", "k"};
  static constexpr const char* kStroke[] = {"", "G", "", "RG", "K"};
  return op + (fill ? kFill[n] : kStroke[n]);
}

void PDFPushButtonLayout::readExistingAppearance() {
  const std::string w = buttonNumber(boxWidth()), h = buttonNumber(boxHeight());
  const std::string background = colourOperator("BG", true);
  if (!background.empty()) writer_.put("q " + background + " 0 0 " + w + " " + h + " re f Q\n");
  const std::string border = colourOperator("BC", false);
  const float b = borderWidth();
  if (!border.empty() && b > 0 && 2 * b < boxWidth() && 2 * b < boxHeight()) {
    // A stroke straddles its path, so the rectangle is inset by half the width: b = 2 in a 100 by
    // 20 box gives 1 1 98 18.
    writer_.put("q " + border + " " + buttonNumber(b) + " w " + buttonNumber(b / 2) + " " + buttonNumber(b / 2) + " " +
                buttonNumber(boxWidth() - b) + " " + buttonNumber(boxHeight() - b) + " re S Q\n");
  }
}

}  // namespace vellodoc
