// What the drawing of a page's annotations asks of the document's field manager: the temporary
// appearance that stands in for a widget's own while its field is edited, and the colours of the
// outlines drawn around fillable widgets. One is made on the stack for each paint.
#pragma once

#include "velloria/pdf/render/AnnotationDrawing.h"

namespace vellodoc {

class PDFFieldManager;

class FieldPaintHooks final : public velloria::pdf::render::FieldManager {
 public:
  explicit FieldPaintHooks(PDFFieldManager& manager) : manager_(manager) {}

  // The stored temporary appearance when it belongs to this widget.
  std::optional<velloria::pdf::store::Dictionary> SubstituteAppearance(
      const velloria::pdf::store::Dictionary& widget) override;
  // The field border and required-field border colours (negative: no outline).
  int32_t FieldHighlightColor() override;
  int32_t RequiredFieldHighlightColor() override;

 private:
  PDFFieldManager& manager_;
};

}  // namespace vellodoc
