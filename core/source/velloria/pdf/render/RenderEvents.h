// Rendering events: triples (a, b, c) reported to the drawing's listener for what was not drawn
// as the content asked.
#pragma once

#include <cstdint>

namespace velloria::pdf::render {

inline constexpr int32_t kEventUnsupportedImage[3] = {0, 1, 2};
inline constexpr int32_t kEventIccColorSpace[3] = {0, 3, 0};
inline constexpr int32_t kEventShadingNotDrawn[3] = {0, 3, 3};
inline constexpr int32_t kEventJpeg2000ColorSpace[3] = {0, 3, 4};
inline constexpr int32_t kEventUnusableFont[3] = {0, 2, 1};
inline constexpr int32_t kEventBlendMode[3] = {1, 4, 1};
// A form, pattern, soft mask or glyph procedure that draws itself (directly or through a chain),
// or a chain nested deeper than allowed: skipped.
inline constexpr int32_t kEventSelfDrawing[3] = {0, 5, 1};
// A form XObject that is not a stream (or an XObject entry that is no dictionary): skipped.
inline constexpr int32_t kEventUnusableXObject[3] = {0, 5, 2};
// Text shown before any font was set: skipped.
inline constexpr int32_t kEventTextWithoutFont[3] = {0, 2, 2};
// A PostScript calculator function that could not run for some input: its range's lower bounds
// were used for that evaluation.
inline constexpr int32_t kEventFunctionFailed[3] = {0, 5, 3};

class DisplayEventListenerBase {
 public:
  virtual ~DisplayEventListenerBase() = default;
  virtual void ReportEvent(int32_t a, int32_t b, int32_t c) = 0;
};

// Ignores every event.
class DisplayEventIgnorer final : public DisplayEventListenerBase {
 public:
  void ReportEvent(int32_t, int32_t, int32_t) override {}
};

}  // namespace velloria::pdf::render
