// The normal appearance of a push button that has none: its background (/MK /BG) and border
// (/MK /BC, the border width) filled and stroked, and its caption (/MK /CA) centred on one line in
// the default appearance's font, as the text layout places a single line.
#pragma once

#include "vellodoc/PDFTextBasedFieldLayout.h"

namespace vellodoc {

class PDFPushButtonLayout : public PDFTextBasedFieldLayout {
 public:
  explicit PDFPushButtonLayout(std::shared_ptr<PDFField> field);
  // The button's own background and border take the place of the old content.
  void readExistingAppearance() override;

 private:
  // The colour operator for a /MK colour array (gray, RGB or CMYK) with `fill`, or "" when the
  // array is missing or of another length.
  std::string colourOperator(const char* entry, bool fill);
};

}  // namespace vellodoc
