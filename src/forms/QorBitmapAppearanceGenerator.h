// The platform's bitmap appearance generator: the document layer hands it a field's or a free
// text's text, font, alignment, colour and margins and has it drawn, once, into an RGB colour plane
// and, for a transparent generation, a coverage mask plane, which it stores as the appearance's
// image and soft mask. Used on one thread at a time (the document thread); the creator owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vellodoc/BitmapAppearanceGenerator.h"

namespace talvoreader {

class QorBitmapAppearanceGeneratorImpl;

class QorBitmapAppearanceGenerator final : public zqdoc::BitmapAppearanceGenerator {
 public:
  QorBitmapAppearanceGenerator();
  ~QorBitmapAppearanceGenerator() override;
  QorBitmapAppearanceGenerator(const QorBitmapAppearanceGenerator&) = delete;
  QorBitmapAppearanceGenerator& operator=(const QorBitmapAppearanceGenerator&) = delete;

  void setText(const zq::String& text) override;
  // A name the font lookup cannot map leaves the font as it was (12-point system face at first).
  void setFont(const zq::String& pdfFontName, float size) override;
  // 0 left, 1 centred, 2 right; any other value is ignored.
  void setAlignment(int quadding) override;
  void setColor(float red, float green, float blue) override;
  void setInsets(float left, float top, float right, float bottom) override;
  // 0 (or less): no comb.
  void setCombCount(int cells) override;
  // Draws once: a second call keeps the first result. A size the platform cannot draw (none, too
  // large, no memory) leaves both planes empty.
  void generateBitmap(int32_t width, int32_t height, int32_t dpi, bool transparentBackground,
                      bool singleLine) override;
  // Colour: un-premultiplied samples, white where nothing was drawn.
  const uint8_t* getBitmapData() override;
  size_t getBitmapDataLength() override;
  // Coverage, 0 on the background; present after a transparent generation only.
  const uint8_t* getAlphaData() override;
  size_t getAlphaDataLength() override;

 private:
  std::unique_ptr<QorBitmapAppearanceGeneratorImpl> mImpl;
};

}  // namespace talvoreader
