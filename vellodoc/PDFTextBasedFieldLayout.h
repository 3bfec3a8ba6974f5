// The appearance layout of text fields and combo boxes: the default appearance ("DA") parsed and
// supplied when missing, the font resolved with its metrics, the size settled (auto size when 0),
// the value encoded in the font's encoding, and the value placed as single-line, multi-line or
// comb text inside the widget. What the widget showed besides its field text is kept.
#pragma once

#include "vellodoc/PDFFieldLayout.h"
#include "velloria/objectstore/Object.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velloria::pdf::text {
class PDFFont;
class CharCodeMap;
}  // namespace velloria::pdf::text

namespace vellodoc {

class PDFTextBasedFieldLayout : public PDFFieldLayout {
 public:
  PDFTextBasedFieldLayout(std::shared_ptr<PDFField> field, const zq::String& value,
                          zqdoc::BitmapAppearanceGenerator* generator);
  ~PDFTextBasedFieldLayout() override;

  int generateAppearance() override;
  void readExistingAppearance() override;
  void writeAppearanceDictionary(const std::string& streamKey) override;
  virtual void writeResources(const std::string& streamKey);
  virtual velloria::pdf::store::Rect getTextRect() { return contentRect_; }
  virtual float getAutoFontSize();

  // A size that wins over the "DA" size and is written into the "DA" string used.
  void setFontSize(float size) { fontSize_ = size; }

  // Removes the field-text block and the text-image groups from appearance content in place.
  static bool stripTextAndImageBlocks(std::string& content);

  bool prepareFont();
  bool parseDefaultAppearance();
  bool generateDefaultAppearanceAndResources();
  // The font the default appearance names, from the first resources that hold it: the field's own
  // /DR (on the widget, then up its parent fields), then the form's /DR. As stored (a reference is
  // not followed); null when none holds it, and the appearance then uses the standard Helvetica.
  velloria::pdf::store::Object findDefaultResourceFontEntry();
  // The same font's dictionary; null when none holds it.
  velloria::pdf::store::Object findDefaultResourceFont();
  static bool isUnicodeType0Font(const velloria::pdf::store::Dictionary& font);
  // The UTF-8 text in the font's encoding; false when a character has no code in it.
  bool encodeStringInFontEncoding(std::string_view text, std::string& bytes);
  void writeFontResources(const std::string& resourcesKey);
  bool removeFontResources(const std::string& resourcesKey);

  // Text placement.
  bool writeContentStreamForText();
  void writeText();
  void writeSingleLineText(std::string_view bytes, const velloria::pdf::store::Rect& r);
  void writeMultilineText(std::string_view text, const velloria::pdf::store::Rect& r);
  void writeCombText(std::string_view bytes, const velloria::pdf::store::Rect& box);
  float measureText(std::string_view bytes);
  std::vector<zq::String> splitLines(std::string_view text, float width);

  // Image appearances: an RGB image drawn over the inner rectangle in place of the text, handed
  // over by the host (image mode) or drawn by the host's bitmap generator for a value the font
  // cannot show. 1 when stored, 0 when refused (nothing changes then).
  int generateImageAppearance(const uint8_t* bytes, size_t length, int32_t width, int32_t height);
  void removeImageAppearance();
  void writeContentStreamForImage();
  void writeImageResources(const std::string& resourcesKey);
  bool removeImageResources(const std::string& resourcesKey);
  void writeImageDictionary(const std::string& imageKey, int32_t width, int32_t height);
  // The bitmap size of the content rectangle at the bitmap resolution; false when under a pixel.
  bool checkImageSizeForOverflow(int32_t& width, int32_t& height);
  // Runs the host's generator for the value; false (with a warning) when no bitmap came of it.
  bool generateBitmap();
  // The resolution of the fallback bitmap: 300 dots per inch, lower for fields so large that the
  // bitmap would pass kMaxBitmapPixels.
  float bitmapResolution() const;
  static constexpr int64_t kMaxBitmapPixels = 16000000;

  bool imageMode() const { return imageMode_; }
  int32_t imageWidth() const { return imageWidth_; }
  int32_t imageHeight() const { return imageHeight_; }

  // What the layout settled, for its callers and tests.
  const std::string& defaultAppearance() const { return defaultAppearance_; }
  const std::string& fontName() const { return fontName_; }
  const std::string& fontResourceName() const { return fontResourceName_; }
  float fontSize() const { return fontSize_; }
  float lineHeight() const { return lineHeight_; }
  float descent() const { return descent_; }
  int quadding() const { return quadding_; }
  bool textEncoded() const { return textEncoded_; }
  const std::string& encodedText() const { return encoded_; }
  const AppearanceColor& textColor() const { return textColor_; }

 protected:
  // 0 left, 1 centred, 2 right, in place of the field's /Q.
  void setQuadding(int quadding) { quadding_ = quadding; }
  // Reports a refused image with `what` as a warning under `method`.
  void warnImage(const char* method, const char* what);
  // Keeps the /Resources of the stream about to be replaced.
  void readOldResources();
  // The "DA" operators that set text state and colour, for the text object.
  std::string defaultAppearanceContent() const;
  // Copies the resources of the replaced stream into `resourcesKey`, but for the font resources
  // this layout writes.
  void carryOverResources(const std::string& resourcesKey);

 private:
  // The baseline of one line in the box from `bottom` to `top`.
  float baselineIn(float bottom, float top) const;

  std::string value_;
  std::string encoded_;
  zqdoc::BitmapAppearanceGenerator* generator_;
  int quadding_ = 0;
  std::string defaultAppearance_;
  std::string fontName_;
  std::string fontResourceName_;
  float fontSize_ = 0;
  std::shared_ptr<velloria::pdf::text::PDFFont> font_;
  std::shared_ptr<const velloria::pdf::text::CharCodeMap> unicodeMap_;
  float lineHeight_ = 0;
  float descent_ = 0;
  AppearanceColor textColor_{};
  bool twoByteFont_ = false;
  bool textEncoded_ = false;
  // The image drawn in place of the text: the host's bytes (not owned) or the generator's.
  bool imageMode_ = false;
  bool drawsImage_ = false;
  const uint8_t* imageData_ = nullptr;
  size_t imageLength_ = 0;
  int32_t imageWidth_ = 0, imageHeight_ = 0;
  // The /Resources of the stream this appearance replaces (null when it had none).
  velloria::pdf::store::Object oldResources_;
};

}  // namespace vellodoc
