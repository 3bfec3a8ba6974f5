// Fonts by family or PostScript name through fontconfig, and the metrics the screens lay text out
// with. Names fontconfig does not know answer nullptr, so callers can fall back to the system font.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

namespace mira::platform {

class Font : public Object {
 public:
  // nullptr when no installed font has this family or PostScript name ("Helvetica-Bold" style names
  // give the family's bold or italic face).
  // A device font this machine lacks ("ArialMT") opens as the installed face standing in for it
  // (DeviceFonts.h).
  static Ref<Font> fontWithName(std::string_view name, double pointSize);
  static Ref<Font> systemFontOfSize(double pointSize);
  static Ref<Font> boldSystemFontOfSize(double pointSize);
  static Ref<Font> italicSystemFontOfSize(double pointSize);

  const std::string& familyName() const { return family_; }
  const std::string& fontName() const { return name_; }
  double pointSize() const { return size_; }
  bool isBold() const { return bold_; }
  bool isItalic() const { return italic_; }
  Ref<Font> fontWithSize(double pointSize) const;

  // In points: the ascender above the baseline, the descender below it (negative), the line height.
  double ascender() const { return ascender_; }
  double descender() const { return descender_; }
  double lineHeight() const { return lineHeight_; }

  // A pango font description string ("Family Bold Italic 12px"), for the text drawing code.
  std::string pangoDescription() const;
  // The description fontWithName(name, pointSize) has, or systemFontOfSize(pointSize) where that is
  // nullptr, without measuring the face: for text measured at many sizes (a field's automatic size).
  static std::string pangoDescriptionWithName(std::string_view name, double pointSize);

 private:
  Font(std::string family, std::string name, double size, bool bold, bool italic);
  std::string family_, name_;
  double size_ = 12;
  bool bold_ = false, italic_ = false;
  double ascender_ = 0, descender_ = 0, lineHeight_ = 0;
};

}  // namespace mira::platform
