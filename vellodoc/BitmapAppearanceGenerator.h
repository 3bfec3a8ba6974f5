// The host's bitmap appearance generator: draws field or free text the built-in fonts cannot show
// into an RGB bitmap, which the layout then stores as the appearance's image. The reader's forms
// model supplies it; the document layer only calls it. Free texts reach theirs through the
// document's registry.
#pragma once

#include "zq/Handles.h"
#include "zq/String.h"

#include <cstddef>
#include <cstdint>
#include <map>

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

// The generators a document's host registered. Property values carry the handle, never an
// address: an unknown handle finds nothing. The host keeps each generator alive while registered.
class BitmapGeneratorRegistry {
 public:
  int64_t add(zqdoc::BitmapAppearanceGenerator* generator) {
    if (!generator) return 0;
    generators_[++last_] = generator;
    return last_;
  }
  void remove(int64_t handle) { generators_.erase(handle); }
  zqdoc::BitmapAppearanceGenerator* find(int64_t handle) const {
    const auto it = generators_.find(handle);
    return it == generators_.end() ? nullptr : it->second;
  }

 private:
  std::map<int64_t, zqdoc::BitmapAppearanceGenerator*> generators_;
  int64_t last_ = 0;
};

}  // namespace vellodoc
