// Display-list entries held by pointer: text, marked content, ExtGState settings (inline images in
// InlineImage.h). They live in the list's heap and are never destroyed one by one.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "velloria/content/DLConsumer.h"
#include "velloria/objectstore/Value.h"

namespace velloria::pdf::store {
class ObjectResolver;
}

namespace velloria::pdf::content {

class DLEntry {
 public:
  // Entries are destroyed only by their heap's clean-up when the list goes.
  virtual ~DLEntry() = default;
  virtual void Play(DLConsumer& consumer, DLReader& reader) = 0;
  virtual int32_t Kind() const = 0;
};

// Scratch area consumers keep results about a string in, across playbacks.
struct TextBounds {
  float box[4] = {-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX};
  uint32_t extra[2] = {0, 0};  // a renderer's key of the state the box was computed in, and 1 once set
  float end[2] = {0, 0};       // the text position after the run, in that state
};

class TextShowDLEntry : public DLEntry {
 public:
  TextShowDLEntry(const uint8_t* bytes, uint32_t length, bool nextLine)
      : bytes_(bytes), length_(length), nextLine_(nextLine) {}
  void Play(DLConsumer& consumer, DLReader& reader) override;
  int32_t Kind() const override { return 39; }
  const uint8_t* bytes() const { return bytes_; }
  uint32_t length() const { return length_; }

 protected:
  const uint8_t* bytes_;
  uint32_t length_;
  bool nextLine_;
  TextBounds bounds_;
};

class TextNextLineAndShowWithSpacingDLEntry final : public TextShowDLEntry {
 public:
  TextNextLineAndShowWithSpacingDLEntry(const uint8_t* bytes, uint32_t length, float wordSpacing, float charSpacing)
      : TextShowDLEntry(bytes, length, true), wordSpacing_(wordSpacing), charSpacing_(charSpacing) {}
  void Play(DLConsumer& consumer, DLReader& reader) override;
  int32_t Kind() const override { return 41; }

 private:
  float wordSpacing_;
  float charSpacing_;
};

// A TJ element: tag 3 with a number, or tag 5 with a string copy.
struct TextArrayItem {
  uint32_t tag;
  float number;
  uint32_t length;
  uint8_t hexForm;
  const uint8_t* bytes;
};

class TextArrayShowDLEntry final : public DLEntry {
 public:
  TextArrayShowDLEntry(TextArrayItem** items, uint32_t count) : items_(items), count_(count) {}
  void Play(DLConsumer& consumer, DLReader& reader) override;
  int32_t Kind() const override { return 40; }

 private:
  TextArrayItem** items_;
  uint32_t count_;
  TextBounds bounds_;
};

class BeginMarkedContentDLEntry final : public DLEntry {
 public:
  void Play(DLConsumer& consumer, DLReader& reader) override;
  int32_t Kind() const override { return 42; }

  bool hasMCID = false;
  int32_t mcid = 0;
  int32_t structParents = 0;
  store::ObjectResolver* structureStore = nullptr;
  bool figure = false;
  const char* ocName = nullptr;
};

// Blend modes by code.
int32_t BlendModeCode(std::string_view name);  // -1 when unrecognised
// "AbsoluteColorimetric" 3, "Saturation" 2, "Perceptual" 0, anything else 1.
uint8_t RenderingIntentCode(std::string_view name);

struct ExtGStateSettings {
  const char* name = nullptr;
  bool hasLineWidth = false, hasLineCap = false, hasLineJoin = false, hasMiterLimit = false, hasDash = false;
  bool hasAlphaIsShape = false, hasFillAlpha = false, hasStrokeAlpha = false, hasFont = false;
  bool hasTextKnockout = false, hasBlendMode = false, hasStrokeOverprint = false, hasFillOverprint = false;
  bool hasRenderingIntent = false, hasSoftMask = false;
  float lineWidth = 0;
  int32_t lineCap = 0;
  int32_t lineJoin = 0;
  float miterLimit = 0;
  float dashPhase = 0;
  uint32_t dashCount = 0;
  const float* dash = nullptr;
  bool alphaIsShape = false;
  float fillAlpha = 1;
  float strokeAlpha = 1;
  store::Reference font;
  store::ObjectResolver* fontDocument = nullptr;
  float fontSize = 0;
  bool textKnockout = false;
  int32_t blendMode = 0;
  bool strokeOverprint = false;
  bool fillOverprint = false;
  uint8_t renderingIntent = 1;
  bool softMask = false;
};

class SetFromExtGStateDLEntry final : public DLEntry {
 public:
  void Play(DLConsumer& consumer, DLReader& reader) override;
  int32_t Kind() const override { return 11; }
  // True when the settings change alpha or the blend mode (a transparent text object).
  bool ChangesTransparency() const;
  ExtGStateSettings settings;
};

}  // namespace velloria::pdf::content
