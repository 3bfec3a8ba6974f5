#include "vellodoc/FieldPaintHooks.h"

#include "vellodoc/PDFFieldManager.h"

namespace vellodoc {

std::optional<velloria::pdf::store::Dictionary> FieldPaintHooks::SubstituteAppearance(
    const velloria::pdf::store::Dictionary& widget) {
  const std::optional<velloria::pdf::store::Object> stream = manager_.getTemporaryAppearance(widget);
  // Only a stream can be drawn in place of the widget's appearance.
  if (!stream || !stream->IsDictionary() || !stream->IsStream()) return std::nullopt;
  return stream->AsDictionary();
}

int32_t FieldPaintHooks::FieldHighlightColor() { return manager_.getFieldBorderColor(); }

int32_t FieldPaintHooks::RequiredFieldHighlightColor() { return manager_.getRequiredFieldBorderColor(); }

}  // namespace vellodoc
