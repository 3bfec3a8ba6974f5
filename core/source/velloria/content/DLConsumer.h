// The interface display lists are played into: one operation per entry. Every operation has a
// do-nothing default so that a consumer overrides only what it uses; the three block operations
// play their range by default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "velloria/content/DLTypes.h"

namespace velloria::pdf::store {
class ObjectResolver;
}

namespace velloria::pdf::content {

struct ExtGStateSettings;
struct InlineImageDescription;
struct TextBounds;
struct TextArrayItem;
class InlineImagePipe;

class DLConsumer {
 public:
  virtual int32_t SetFromExtGState(const ExtGStateSettings&) { return 0; }
  // Plays the block with a saved graphics state (default: checks the stack budget and plays it).
  virtual int32_t PlayGStateBlock(Range& range, DLReader& reader);
  virtual int32_t BeginMarkedContent(bool /*hasMCID*/, bool /*figure*/, int32_t /*mcid*/, int32_t /*structParents*/,
                                     store::ObjectResolver* /*structureStore*/, const char* /*ocName*/) {
    return 0;
  }
  virtual int32_t EndMarkedContent() { return 0; }
  virtual int32_t SetRenderingIntent(int32_t) { return 0; }
  // Family 0 gray, 1 RGB, 2 CMYK, 3 a named resource (`name`).
  virtual int32_t SetColorSpace(int32_t /*family*/, int32_t /*stroke*/, std::optional<std::string_view> /*name*/) {
    return 0;
  }
  virtual int32_t SetColor(int32_t /*stroke*/, std::span<const float> /*components*/,
                           std::optional<std::string_view> /*pattern*/) {
    return 0;
  }
  virtual int32_t ConcatMatrix(const float (&)[6]) { return 0; }
  virtual int32_t Translate(float, float) { return 0; }
  virtual int32_t SetLineWidth(float) { return 0; }
  virtual int32_t SetLineCap(uint8_t) { return 0; }
  virtual int32_t SetLineJoin(uint8_t) { return 0; }
  virtual int32_t SetMiterLimit(float) { return 0; }
  virtual int32_t SetDash(std::span<const float> /*elements*/, float /*phase*/) { return 0; }
  virtual int32_t SetFlatness(float) { return 0; }
  // Nonzero when the path is to be drawn.
  virtual int32_t BeginPath(const float (&)[4], int32_t /*stroke*/) { return 1; }
  virtual int32_t PaintPath(DLReader&, int32_t /*begin*/, std::span<const PathPoint>, int32_t /*stroke*/,
                            int32_t /*fillRule*/, int32_t /*clipRule*/) {
    return 0;
  }
  virtual int32_t DoFormXObject(const char* /*name*/, const float (&)[6], const float (&)[4], DLReader&) { return 0; }
  virtual int32_t DoImageXObject(const char*) { return 0; }
  virtual int32_t DrawInlineImage(const InlineImageDescription&, InlineImagePipe&) { return 0; }
  virtual int32_t DoShading(const char*) { return 0; }
  virtual int32_t SetCharSpacing(float) { return 0; }
  virtual int32_t SetWordSpacing(float) { return 0; }
  virtual int32_t SetHorizontalScaling(float) { return 0; }
  virtual int32_t SetLeading(float) { return 0; }
  virtual int32_t SetTextRenderMode(uint8_t) { return 0; }
  virtual int32_t SetTextRise(float) { return 0; }
  virtual int32_t MoveTextLine(float, float, int32_t /*setLeading*/) { return 0; }
  virtual int32_t SetTextMatrix(const float (&)[6]) { return 0; }
  virtual int32_t NextLine() { return 0; }
  virtual int32_t SetFont(float /*size*/, const char* /*name*/) { return 0; }
  virtual int32_t ShowText(const uint8_t*, size_t, TextBounds&) { return 0; }
  virtual int32_t ShowTextArray(TextArrayItem* const*, size_t, TextBounds&) { return 0; }
  // Default: BeginTextObject, the range, EndTextObject.
  virtual int32_t PlayTextObject(Range& range, DLReader& reader, bool transparency);
  // Default: plays the whole list with a fresh reader.
  virtual int32_t PlayNestedDisplayList(document::PageDisplayList& list);
  virtual int32_t OnEntry() { return 0; }
  virtual LargePathStore* GetLargePathStore() { return nullptr; }
  virtual int32_t BeginTextObject() { return 0; }
  virtual int32_t EndTextObject(Range&, DLReader&) { return 0; }

 protected:
  ~DLConsumer() = default;
};

}  // namespace velloria::pdf::content
