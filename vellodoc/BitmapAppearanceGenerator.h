// The host's renderer of text into a bitmap, used where a generated appearance cannot write its
// text with the built-in fonts, and the document's registry that hands out handles for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace zqdoc {

class BitmapAppearanceGenerator {
 public:
  virtual ~BitmapAppearanceGenerator() = default;
  virtual void setText(const std::string& utf8) = 0;
  virtual void setFont(const std::string& name, float size) = 0;
  // 0 left, 1 centre, 2 right.
  virtual void setAlignment(int alignment) = 0;
  virtual void setColor(float r, float g, float b) = 0;
  virtual void setInsets(float left, float top, float right, float bottom) = 0;
  // Renders width × height pixels at `dpi`: RGB samples blended over white and alpha samples, rows
  // from the top. False when nothing could be rendered.
  virtual bool generateBitmap(int32_t width, int32_t height, float dpi, bool transparentBackground, bool flag) = 0;
  virtual const uint8_t* getColorData() const = 0;
  virtual size_t getColorDataLength() const = 0;
  virtual const uint8_t* getAlphaData() const = 0;
  virtual size_t getAlphaDataLength() const = 0;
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
