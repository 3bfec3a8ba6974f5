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
  // The /Resources of the stream this appearance replaces (null when it had none).
  velloria::pdf::store::Object oldResources_;
};

}  // namespace vellodoc
