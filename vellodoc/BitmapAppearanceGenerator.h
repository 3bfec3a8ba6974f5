// The host's bitmap appearance generator: draws field or free text the built-in fonts cannot show
// into an RGB bitmap, which the layout then stores as the appearance's image. The reader's forms
// model supplies it; the document layer only calls it. Free texts reach theirs through the value
// under property 49 (BitmapGeneratorValue).
#pragma once

#include "zq/Handles.h"
#include "zq/String.h"
#include "zq/Value.h"

#include <cstddef>
#include <cstdint>

namespace zqdoc {

class BitmapAppearanceGenerator {
 public:
  virtual ~BitmapAppearanceGenerator() = default;
  virtual void setText(const zq::String& text) = 0;
  // The font's PostScript name and its size in points.
  virtual void setFont(const zq::String& postScriptName, float size) = 0;
  // 0 left, 1 centred, 2 right.
  virtual void setAlignment(int quadding) = 0;
  // Components from 0 to 1.
  virtual void setColor(float red, float green, float blue) = 0;
  // In points.
  virtual void setInsets(float left, float top, float right, float bottom) = 0;
  // One character a cell, `cells` cells across.
  virtual void setCombCount(int cells) = 0;
  virtual void generateBitmap(int32_t width, int32_t height, int32_t dpi, bool transparentBackground,
                              bool singleLine) = 0;
  // After generateBitmap: width × height pixels of 3 bytes (red, green, blue), rows from the top.
  virtual const uint8_t* getBitmapData() = 0;
  virtual size_t getBitmapDataLength() = 0;
  // After generateBitmap: width × height coverage bytes when the background was transparent (the
  // colour samples are then blended over white); none from a generator that draws opaque only.
  virtual const uint8_t* getAlphaData() { return nullptr; }
  virtual size_t getAlphaDataLength() { return 0; }
};

}  // namespace zqdoc

namespace vellodoc {

// The value a host puts under property 49 for the length of one call: a struct kind of its own,
// whose descriptor is the type tag, holding the generator's address while the holder lives. When
// the holder goes the value is emptied, so a dictionary that kept it finds no generator. Nothing
// else under property 49 (a number, another struct kind, a copy of the value) names a generator.
class BitmapGeneratorValue {
 public:
  explicit BitmapGeneratorValue(zqdoc::BitmapAppearanceGenerator* generator);
  ~BitmapGeneratorValue();
  BitmapGeneratorValue(const BitmapGeneratorValue&) = delete;
  BitmapGeneratorValue& operator=(const BitmapGeneratorValue&) = delete;

  const vqt::Value& value() const { return value_; }
  // The generator a property value names; null for any other value or once its holder is gone.
  static zqdoc::BitmapAppearanceGenerator* generatorOf(const vqt::Value& value);

 private:
  vqt::Value value_;
};

}  // namespace vellodoc
