/*
 * Keeps the /DA text and the normal appearance of free-text comments in step with a property
 * dictionary, in both directions. Setting properties rewrites /DA first and then builds a new /AP
 * /N, either as text operators from lines the host laid out or as a picture drawn by the host's
 * bitmap generator. Reading goes the other way: the appearance stream is scanned for font, size,
 * colour and insets, and /DA supplies what it lacks. The writers finish the new form object before
 * they touch /AP, so a failure on the way leaves the old appearance in place.
 */
#include "vellodoc/AppearanceFonts.h"
#include "vellodoc/AppearanceTextLines.h"
#include "vellodoc/AppearanceWriter.h"
#include "vellodoc/BitmapAppearanceGenerator.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFMarkupComments.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/StreamEdit.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "zq/Dict.h"
#include "zq/Handles.h"
#include "zq/String.h"
#include "zq/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Rect;
using velloria::pdf::store::Reference;

namespace {

// The paint operator in generateFreeTextAppearanceWithImage spells this name out again; both must
// change together, or the form paints a resource it does not have.
constexpr const char* kImageName = "VXIm0";
// Buffer limits of checkImageSizeForOverflow, counted at four bytes a pixel: above 3 MiB the
// resolution is lowered, above 5 MiB the size is refused at that resolution.
constexpr uint64_t kHighBufferBytes = 3u << 20;
constexpr uint64_t kMaxBufferBytes = 5u << 20;
constexpr float kMinImageDpi = 9;
// Appearance and /DA texts longer than this are not read for font, size and colour.
constexpr size_t kMaxParsedText = 1u << 20;

[[noreturn]] void corrupt() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr); }

vqt::Value key(int id) { return vqt::Value::fromInt(id); }

bool has(const vqt::Dict& d, int id) { return !d.isNull() && d.lookup(key(id), vqt::Dict::kFind) != nullptr; }

// Absent, non-numeric and non-finite values all read as nullopt, so the callers' defaults apply
// and no NaN or infinity gets into the written content.
std::optional<float> numberProperty(const vqt::Dict& d, int id) {
  float v = 0;
  if (!has(d, id) || !propertyNumber(d.get(key(id)), v) || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Only an absent property gives nullopt. An empty string counts as given, so empty contents do not
// fall back to the comment's /Contents.
std::optional<std::string> textProperty(const vqt::Dict& d, int id) {
  if (!has(d, id)) return std::nullopt;
  return std::string(vqt::Value::toString(d.get(key(id))).view());
}

struct Rgb {
  float r = 0, g = 0, b = 0;
};

// An absent colour gives nullopt and lets the caller choose. A value that is no dictionary reads
// as black, and a missing component reads as 0 rather than keeping its current value.
std::optional<Rgb> colorProperty(const vqt::Dict& d) {
  if (!has(d, zqdoc::kPropTextColor)) return std::nullopt;
  const vqt::Dict c = vqt::Dict::cast(d.get(key(zqdoc::kPropTextColor)));
  Rgb rgb;
  if (c.isNull()) return rgb;
  rgb.r = numberProperty(c, zqdoc::kPropRed).value_or(0);
  rgb.g = numberProperty(c, zqdoc::kPropGreen).value_or(0);
  rgb.b = numberProperty(c, zqdoc::kPropBlue).value_or(0);
  return rgb;
}

void putColor(vqt::Dict& d, float r, float g, float b) {
  vqt::Dict c(3);
  c.set(key(zqdoc::kPropRed), vqt::Value::fromFloat(r));
  c.set(key(zqdoc::kPropGreen), vqt::Value::fromFloat(g));
  c.set(key(zqdoc::kPropBlue), vqt::Value::fromFloat(b));
  d.set(key(zqdoc::kPropTextColor), c);
}

std::string formatG(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
  return buffer;
}

// Splits at spaces and line ends only, so brackets and other delimiters stay inside a token. The
// views point into `text`, which must outlive them.
std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '\r') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Reads the leading number, so "12pt" gives 12 and a token without one gives 0. The copy gives
// strtod a terminated string, and the clamp keeps the value within float range before the cast.
float tokenValue(std::string_view token) {
  const std::string s(token.substr(0, 64));
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || !std::isfinite(v)) return 0;
  return static_cast<float>(std::clamp(v, -1e30, 1e30));
}

// Out-of-range components become 0 instead of being clamped: 1.5 reads as 0, not as 1.
float unitOrZero(float v) { return v > 1 || v < 0 ? 0 : v; }

// Font token, size and colour of a default-appearance text.
struct DefaultAppearance {
  // A copy, not a view, because callers pass a temporary string that is gone once parsing returns.
  std::string font;
  std::optional<float> size;
  std::optional<Rgb> color;
};

// Operands stand before their operator, hence the look back and the index checks; the last
// operator of a kind wins. "/Helv 12 Tf 0 0 1 rg" gives font Helv, size 12 and blue. A Tf whose
// font token lacks the slash still sets the size but leaves the font alone.
DefaultAppearance parseDefaultAppearance(std::string_view text) {
  DefaultAppearance da;
  const std::vector<std::string_view> t = tokens(text.substr(0, kMaxParsedText));
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == "Tf" && i >= 2) {
      if (!t[i - 2].empty() && t[i - 2][0] == '/') da.font = std::string(t[i - 2].substr(1));
      da.size = tokenValue(t[i - 1]);
    } else if (t[i] == "rg" && i >= 3) {
      da.color = Rgb{unitOrZero(tokenValue(t[i - 3])), unitOrZero(tokenValue(t[i - 2])), unitOrZero(tokenValue(t[i - 1]))};
    } else if (t[i] == "g" && i >= 1) {
      const float v = unitOrZero(tokenValue(t[i - 1]));
      da.color = Rgb{v, v, v};
    }
  }
  return da;
}

// The standard font a /DA font token names: a short resource name ("Helv") or the font's own
// name; any other font reads as Helvetica, the face appearances are written with.
std::string standardFontForResource(std::string_view token) {
  static constexpr std::string_view kStandard[] = {
      "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold",
      "Times-Italic", "Times-BoldItalic", "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
      "Symbol", "ZapfDingbats"};
  for (const std::string_view name : kStandard)
    if (name == token || shortFontResourceName(name) == token) return std::string(name);
  return "Helvetica";
}

// The rotation matrix of a quarter turn (cosine and sine truncated to whole numbers).
void rotationMatrix(int32_t rotation, float m[6]) {
  double c, s;
  switch (rotation) {
    case 90: c = 0, s = 1; break;
    case 180: c = -1, s = 0; break;
    case 270: c = 0, s = -1; break;
    default: {
      const double t = rotation * 3.14159265358979323846 / 180;
      c = std::trunc(std::cos(t));
      s = std::trunc(std::sin(t));
    }
  }
  // For 90 this gives 0 1 -1 0, a counterclockwise quarter turn; for 0 the default branch yields
  // the identity.
  m[0] = static_cast<float>(c), m[1] = static_cast<float>(s), m[2] = static_cast<float>(-s), m[3] = static_cast<float>(c);
  m[4] = m[5] = 0;
}

// The old rollover and down appearances and the rich-text entries would still show the former text
// beside the new /N, so they go once it is in place.
void removeOldAppearanceParts(Dictionary annotation, Dictionary ap) {
  ap.Remove("R");
  ap.Remove("D");
  annotation.Remove("DS");
  annotation.Remove("RC");
}

Dictionary apDictionary(Dictionary annotation) {
  if (!annotation.Get("AP").IsDictionary()) annotation.Remove("AP");
  return annotation.GetOrCreateDictionary("AP");
}

// Gives both handles a caller needs: the dictionary to fill, and in `ref` the reference that other
// objects store.
Dictionary newDictionaryObject(velloria::pdf::store::Store& store, Reference& ref) {
  ref = store.CreateDictionaryObject();
  const Object made = store.ResolveReference(ref);
  if (!made.IsDictionary()) corrupt();
  return made.AsDictionary();
}

void fillImageDictionary(Dictionary image, int32_t width, int32_t height, bool mask) {
  image.SetName("Subtype", "Image");
  image.SetInteger("Width", width);
  image.SetInteger("Height", height);
  image.SetInteger("BitsPerComponent", 8);
  image.SetName("ColorSpace", mask ? "DeviceGray" : "DeviceRGB");
  if (mask) {
    // /Matte names the colour the image samples were blended with, here white. It has three
    // components because it is in the colour space of the parent RGB image, not of the gray mask.
    Array matte = image.GetOrCreateArray("Matte");
    for (int i = 0; i < 3; ++i) matte.SetInteger(i, 1);
  }
  image.SetName("Filter", "FlateDecode");
}

}  // namespace

// Writes the form that parseDefaultAppearance reads back: resource name Helv, size 12 and blue
// become "/Helv 12 Tf 0 0 1 rg".
std::string buildDefaultAppearanceString(std::string_view fontName, float size, float r, float g, float b) {
  std::string out;
  out.append("/").append(shortFontResourceName(fontName));
  out.append(" ").append(formatG(size)).append(" Tf");
  for (const float v : {r, g, b}) out.append(" ").append(formatG(v));
  out.append(" rg");
  return out;
}

// Turns a box in points into pixels at the highest resolution the limits allow, starting at 300
// dpi. A box of 72 by 72 needs 360,000 bytes and stays at 300. One of 216 by 216 needs 3,240,000,
// above 3 MiB, and drops to 144 dpi, 432 pixels a side. One of 288 by 288 needs 5,760,000, above 5
// MiB, and drops to 72 dpi, 288 pixels a side. On false, width and height are 0.
bool checkImageSizeForOverflow(float a, float b, int32_t& width, int32_t& height, float& dpi) {
  width = height = 0;
  dpi = 300;
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  for (;;) {
    const double pw = std::ceil(double(dpi) * (double(a) / 72));
    const double ph = std::ceil(double(dpi) * (double(b) / 72));
    // A zero or negative side ends here, before the sizes are multiplied.
    if (pw < 1 || ph < 1) return false;
    const double bytes = pw * ph * 4;
    if (bytes > double(kMaxBufferBytes)) {
      // After 72 the steps are 36, 18 and 9; the next would be 4.5, below the minimum, so the loop
      // always ends.
      const float next = dpi == 300 ? 72 : dpi / 2;
      if (next < kMinImageDpi) return false;
      dpi = next;
      continue;
    }
    if (dpi == 300 && bytes > double(kHighBufferBytes) && bytes < double(kMaxBufferBytes)) {
      dpi = 144;
      continue;
    }
    // Both casts fit: each side is at least 1 and the product is bounded by the buffer limit.
    width = static_cast<int32_t>(pw);
    height = static_cast<int32_t>(ph);
    return true;
  }
}

// Copies the page's rotation, inherited from parent nodes if need be, into the comment's own
// /Rotate and returns it as 0 to 359. A page without an integer /Rotate counts as 0.
int32_t PDFFreeTextComment::updateRotation() {
  PDFDocument* doc = document();
  int32_t pageRotation = 0;
  if (doc && doc->store() && page_ >= 0) {
    Dictionary node = velloria::pdf::document::GetPageDictionary(*doc->store(), page_);
    Object rotate;
    velloria::pdf::document::GetInheritedAttribute(rotate, node, "Rotate", 0);
    if (rotate.IsInteger()) pageRotation = rotate.IntegerValue();
  }
  setInt("Rotate", pageRotation);
  // The remainder keeps its sign, so -90 needs the added 360 to become 270, while 450 becomes 90
  // directly.
  int32_t rotation = static_cast<int16_t>(getInt("Rotate", 0)) % 360;
  if (rotation < 0) rotation += 360;
  return rotation;
}

// The colour is written with rg even where the current /DA used g. With no size in either place, 0
// is written.
void PDFFreeTextComment::applyDefaultAppearance(vqt::Dict& properties) {
  // What the properties leave out keeps its value from the current /DA.
  const DefaultAppearance current = parseDefaultAppearance(getString("DA", {}));
  const std::string font = textProperty(properties, zqdoc::kPropFontName).value_or(current.font);
  const float size = numberProperty(properties, zqdoc::kPropFontSize).value_or(current.size.value_or(0));
  const Rgb rgb = colorProperty(properties).value_or(current.color.value_or(Rgb{}));
  setString("DA", buildDefaultAppearanceString(font, size, rgb.r, rgb.g, rgb.b));
}

void PDFFreeTextComment::getProperty(vqt::Dict& properties, int id) {
  PDFComment::getProperty(properties, id);
  if (id == zqdoc::kPropDefaultAppearance && !properties.isNull() && document()) getDA(properties);
}

void PDFFreeTextComment::setProperty(vqt::Dict& properties, int id, int regenerate) {
  if (id == zqdoc::kPropDefaultAppearance && !properties.isNull() && document()) {
    EngineEntry entry;
    applyDefaultAppearance(properties);
  }
  PDFComment::setProperty(properties, id, regenerate);
}

// Chooses between the two writers. Text that can be written goes out as text operators; other
// text, or text the line writer turns down, becomes a picture. /DA is updated before that choice,
// so it changes even when the appearance stays. Exceptions end here as a reported warning and do
// not reach the caller.
void PDFFreeTextComment::generateAppearance(vqt::Dict& properties) {
  PDFDocument* doc = document();
  if (!doc || !doc->store()) return;
  try {
    EngineEntry entry;
    applyDefaultAppearance(properties);
    const int32_t rotation = updateRotation();
    const std::string text = textProperty(properties, zqdoc::kPropContents).value_or(getString("Contents", {}));
    if (canWriteText(text)) {
      // Without the host's lines there is nothing to lay out: the current appearance stays.
      if (!has(properties, zqdoc::kPropTextLines)) return;
      if (generateFreeTextAppearanceWithText(rotation, properties)) return;
    }
    generateFreeTextAppearanceWithImage(rotation, properties);
  } catch (...) {
    reportCurrent("PDFFreeText::generateFreeTextAppearance", kWarning);
  }
}

// The caller must have checked that the document and its store exist. Returns false when the lines
// cannot be written; the store is not changed until after that point, so the image writer can take
// over cleanly.
bool PDFFreeTextComment::generateFreeTextAppearanceWithText(int32_t rotation, vqt::Dict& properties) {
  velloria::pdf::store::Store& store = *document()->store();
  AppearanceWriter w;
  writeSaveState(w);
  const Rect rect = getRect();
  writeRectangle(w, rect.x0, rect.y0, rect.x1, rect.y1);
  // /Rect may name its corners in any order; the text box needs left below right and bottom below
  // top.
  TextBox box{std::min(rect.x0, rect.x1), std::min(rect.y0, rect.y1), std::max(rect.x0, rect.x1),
              std::max(rect.y0, rect.y1)};
  if (rotation >= 1) {
    float m[6];
    rotationMatrix(rotation, m);
    const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
    // An angle such as 45 truncates to an all-zero matrix, which has no inverse; the box then
    // keeps its unrotated coordinates.
    if (det != 0) {
      // The inverse of a quarter turn is its transpose.
      const float xs[2] = {box.left, box.right}, ys[2] = {box.bottom, box.top};
      float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      for (const float x : xs)
        for (const float y : ys) {
          // The matrix turns the coordinate system, so the box is carried back through its inverse
          // to cover the same area. A rectangle from (10, 20) to (110, 70) at 90 degrees becomes
          // 20 to 70 across and -110 to -10 up, so lines run along the 50-unit side. Corners
          // change roles in the turn, hence the minimum and maximum over all four.
          const float u = static_cast<float>((m[3] * x - m[2] * y) / det);
          const float v = static_cast<float>((-m[1] * x + m[0] * y) / det);
          x0 = std::min(x0, u), x1 = std::max(x1, u), y0 = std::min(y0, v), y1 = std::max(y1, v);
        }
      box = {x0, y0, x1, y1};
    }
    writeMatrix(w, m);
    writeRectangle(w, box.left, box.bottom, box.right, box.top);
  }
  // The clip operator takes effect only with the path-ending operator after it, so these two keep
  // this order and come before any text.
  writeClip(w);
  writeEndPath(w);

  std::vector<std::optional<std::string>> lines;
  const vqt::Vector lineValues = vqt::Vector::cast(properties.get(key(zqdoc::kPropTextLines)));
  if (!lineValues.isNull())
    for (size_t i = 0; i < lineValues.length(); ++i) {
      const vqt::Value v = lineValues.get(i);
      // A null line keeps its place as nullopt, and below a null or unreadable advance keeps its
      // place too, so lines and advances still match by index.
      if (v.isNull()) lines.emplace_back(std::nullopt);
      else lines.emplace_back(std::string(vqt::Value::toString(v).view()));
    }
  std::vector<std::vector<float>> advances;
  const vqt::Vector advanceValues = vqt::Vector::cast(properties.get(key(zqdoc::kPropCharAdvances)));
  if (!advanceValues.isNull())
    for (size_t i = 0; i < advanceValues.length(); ++i) {
      advances.emplace_back();
      const vqt::Vector line = vqt::Vector::cast(advanceValues.get(i));
      if (line.isNull()) continue;
      for (size_t k = 0; k < line.length(); ++k) {
        float v = 0;
        advances.back().push_back(propertyNumber(line.get(k), v) && std::isfinite(v) ? v : 0);
      }
    }
  const float lineHeight = numberProperty(properties, zqdoc::kPropLineHeight).value_or(15);
  const float size = numberProperty(properties, zqdoc::kPropFontSize).value_or(0);
  const float descent = numberProperty(properties, zqdoc::kPropFontDescent).value_or(0);
  const Rgb rgb = colorProperty(properties).value_or(Rgb{});
  std::set<std::string> usedFonts;
  writeBeginText(w);
  // Giving up here only drops the local writer; no object has been made yet.
  if (!writeTextLine(w, box, lines, advances, lineHeight, descent, size, rgb.r, rgb.g, rgb.b, usedFonts)) return false;
  writeEndText(w);
  writeRestoreState(w);

  const Reference formRef = w.finishFormXObject(store, 0);
  const Object form = store.ResolveReference(formRef);
  if (!form.IsDictionary()) corrupt();
  // The content names its fonts by resource, so each font used by the lines must be in the form's
  // resources before the form becomes the appearance.
  addAppearanceFontResources(form.AsDictionary(), store, usedFonts);
  Dictionary ap = apDictionary(dictionary());
  ap.Remove("N");
  ap.SetReference("N", formRef);
  removeOldAppearanceParts(dictionary(), ap);
  return true;
}

// Draws the text as an RGB image with an optional soft mask. Failures are reported as warnings
// here and leave the current appearance, as does a missing generator.
void PDFFreeTextComment::generateFreeTextAppearanceWithImage(int32_t rotation, vqt::Dict& properties) {
  PDFDocument* doc = document();
  if (!doc || !doc->store()) return;
  try {
    velloria::pdf::store::Store& store = *doc->store();
    // Only the host's tagged value names a generator; a number or any other value is no address.
    zqdoc::BitmapAppearanceGenerator* generator =
        has(properties, zqdoc::kPropBitmapGenerator)
            ? BitmapGeneratorValue::generatorOf(properties.get(key(zqdoc::kPropBitmapGenerator)))
            : nullptr;
    if (!generator) return;
    const Rect rect = getRect();
    const float w = std::fabs(rect.x1 - rect.x0), h = std::fabs(rect.y1 - rect.y0);
    // The bitmap is made upright for the reader, so on a quarter turn its width comes from the
    // height of the box and its height from the width.
    const bool quarter = rotation == 90 || rotation == 270;
    int32_t width = 0, height = 0;
    float dpi = 0;
    if (!checkImageSizeForOverflow(quarter ? h : w, quarter ? w : h, width, height, dpi)) {
      try {
        // Thrown and caught on the spot so that reportCurrent has a current exception to report.
        velloria::ThrowRuntimeError(velloria::kVellorRuntimeLimitErr);
      } catch (...) {
        reportCurrent("embedCommentUtil::checkImageSizeForOverflow", kWarning);
      }
      return;
    }

    const std::string font = textProperty(properties, zqdoc::kPropFontName).value_or("Helvetica");
    const std::string text = textProperty(properties, zqdoc::kPropContents).value_or(getString("Contents", {}));
    generator->setFont(zq::String(font.data(), font.size()), numberProperty(properties, zqdoc::kPropFontSize).value_or(16));
    generator->setText(zq::String(text.data(), text.size()));
    generator->setAlignment(0);
    generator->setInsets(0, 0, 0, 0);
    const Rgb rgb = colorProperty(properties).value_or(Rgb{});
    generator->setColor(rgb.r, rgb.g, rgb.b);
    generator->generateBitmap(width, height, static_cast<int32_t>(dpi), true, false);
    // Samples of another size than asked for would be read past their end or shown sheared.
    const size_t pixels = size_t(width) * size_t(height);
    const uint8_t* color = generator->getBitmapData();
    const uint8_t* alpha = generator->getAlphaData();
    const size_t alphaLength = alpha ? generator->getAlphaDataLength() : 0;
    // Three colour bytes and one alpha byte a pixel are expected. An alpha length of 0 is allowed
    // and means an image without a mask. The check comes before any object is created, so bad
    // samples leave nothing behind in the store.
    if (!color || generator->getBitmapDataLength() != pixels * 3 || (alphaLength != 0 && alphaLength != pixels))
      velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);

    Reference imageRef, maskRef;
    Dictionary image = newDictionaryObject(store, imageRef);
    fillImageDictionary(image, width, height, false);
    if (alphaLength != 0) {
      Dictionary mask = newDictionaryObject(store, maskRef);
      fillImageDictionary(mask, width, height, true);
      velloria::pdf::store::SetStreamData(mask, alpha, alphaLength);
      image.SetReference("SMask", maskRef);
    }
    velloria::pdf::store::SetStreamData(image, color, pixels * 3);

    // The image fills the box upright for a reader of the rotated page.
    AppearanceWriter form;
    writeSaveState(form);
    // The form is drawn from the origin rather than at the comment's position; viewers map its
    // bounding box onto /Rect.
    form.addBoundsPoint(0, 0, false);
    form.addBoundsPoint(w, h, false);
    if (rotation >= 1) {
      // Turning about the origin moves the image out of the box, and this shift brings it back.
      // With w 100, h 50 and 90 degrees, the image is scaled to 50 by 100, the turn puts it at
      // -100 to 0 across and 0 to 50 up, and the shift by 100 makes it fill the box.
      const float tx = rotation == 90 ? w : rotation == 180 ? w : 0;
      const float ty = rotation == 180 ? h : rotation == 270 ? h : 0;
      const float t[6] = {1, 0, 0, 1, tx, ty};
      writeMatrix(form, t);
      float m[6];
      rotationMatrix(rotation, m);
      writeMatrix(form, m);
    }
    // An image occupies the unit square, so the scale is its drawn size; it is written last
    // because the matrix nearest the image applies first.
    const float s[6] = {quarter ? h : w, 0, 0, quarter ? w : h, 0, 0};
    writeMatrix(form, s);
    form.addResource("XObject", kImageName, std::nullopt, imageRef);
    form.put("/VXIm0 Do\n");
    writeRestoreState(form);
    const Reference formRef = form.finishFormXObject(store, 0);

    Dictionary ap = apDictionary(dictionary());
    ap.Remove("N");
    ap.SetReference("N", formRef);
    removeOldAppearanceParts(dictionary(), ap);
  } catch (...) {
    reportCurrent("PDFFreeText::generateFreeTextAppearanceWithImage", kWarning);
  }
}

// The appearance comes first because it is what viewers show. /DA is parsed in full only when
// getAP finds no text object, and otherwise only fills the gaps.
void PDFFreeTextComment::getProperties(vqt::Dict& properties) {
  if (properties.isNull() || !document()) return;
  getCommonProperties(*this, properties);
  EngineEntry entry;
  if (!getAP(properties)) getDA(properties);
  // An appearance without font, size or colour (an empty text object) leaves them to /DA.
  if (has(properties, zqdoc::kPropFontSize) && has(properties, zqdoc::kPropFontName) &&
      has(properties, zqdoc::kPropTextColor))
    return;
  const DefaultAppearance da = parseDefaultAppearance(getString("DA", {}));
  // A size of 0 or less in /DA is not passed on, so the property stays unset.
  if (!has(properties, zqdoc::kPropFontSize) && da.size && *da.size > 0)
    properties.set(key(zqdoc::kPropFontSize), vqt::Value::fromFloat(*da.size));
  if (!has(properties, zqdoc::kPropTextColor) && da.color) putColor(properties, da.color->r, da.color->g, da.color->b);
  if (!has(properties, zqdoc::kPropFontName) && !da.font.empty())
    properties.set(key(zqdoc::kPropFontName), vqt::String::fromView(standardFontForResource(da.font)));
}

// The order matters: generateAppearance comes last because it reads the rectangle, and contents
// missing from the properties, back from the comment.
void PDFFreeTextComment::setProperties(vqt::Dict& properties) {
  if (properties.isNull() || !document()) return;
  PDFComment::setProperties(properties);
  EngineEntry entry;
  setContents(properties);
  applyDefaultAppearance(properties);
  setStrokeWidth(properties, 1);
  if (const auto intent = textProperty(properties, zqdoc::kPropIntent); intent && *intent == "FreeTextTypewriter")
    setName("IT", "FreeTextTypewriter");
  generateAppearance(properties);
}

// False means the appearance had nothing to offer (no /N, an unreadable or empty stream, or no
// text object) and sends getProperties to /DA.
bool PDFFreeTextComment::getAP(vqt::Dict& properties) {
  std::string content;
  try {
    const auto ap = dictionary().GetOptionalDictionary("AP");
    if (!ap) return false;
    const auto normal = ap->GetOptionalDictionary("N");
    if (!normal) return false;
    try {
      const std::vector<uint8_t> data = velloria::pdf::store::ReadStreamData(*normal, kMaxParsedText);
      content.assign(data.begin(), data.end());
    } catch (...) {
      reportCurrent("PDFFreeTextComment::getAPStreamData", kWarning);
      return false;
    }
    if (content.empty()) return false;
    return parseAppearanceText(content, properties);
  } catch (...) {
    reportCurrent("PDFFreeTextComment::getAP", kWarning);
    return false;
  }
}

bool PDFFreeTextComment::getDA(vqt::Dict& properties) {
  try {
    if (!dictionary().Get("DA").IsString()) return false;
    return parseAppearanceText(getString("DA", {}), properties);
  } catch (...) {
    reportCurrent("PDFFreeTextComment::getDA", kWarning);
    return false;
  }
}

// Scans appearance content or a /DA text and writes what it finds straight into the properties,
// later operators overriding earlier ones. The result tells only whether a BT was seen, so a plain
// /DA text returns false even though its values were set.
bool PDFFreeTextComment::parseAppearanceText(std::string_view text, vqt::Dict& properties) {
  const std::vector<std::string_view> t = tokens(text.substr(0, kMaxParsedText));
  bool sawBT = false, afterShow = false;
  float size = -1, scale = 1, left = 0, top = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const std::string_view op = t[i];
    // Comparing two characters also accepts an operator with its neighbour attached, such as
    // "Td(Hi)". The one-letter g has to match whole.
    const std::string_view two = op.substr(0, 2);
    if (two == "BT") {
      sawBT = true;
    } else if (two == "Tf" && i >= 2) {
      size = tokenValue(t[i - 1]);
      setBaseFontName(t[i - 2], properties);
    } else if (two == "rg" && i >= 3) {
      putColor(properties, unitOrZero(tokenValue(t[i - 3])), unitOrZero(tokenValue(t[i - 2])),
               unitOrZero(tokenValue(t[i - 1])));
    } else if (op == "g" && i >= 1) {
      const float v = unitOrZero(tokenValue(t[i - 1]));
      putColor(properties, v, v, v);
    } else if (two == "re" && i >= 4) {
      left = tokenValue(t[i - 4]);
      const float y = tokenValue(t[i - 3]);
      // Top edge of the box, from the y and height operands; a y of 0 leaves the top at 0.
      top = y != 0 ? y + tokenValue(t[i - 1]) : 0;
    } else if (two == "Td" && !afterShow && i >= 2) {
      // Only moves before the first Tj count, since later ones step to further lines. After "10 20
      // 100 50 re", left is 10 and top 70, so "12 55 Td" gives insets of 2 and 15. Fractions are
      // dropped.
      const float tx = tokenValue(t[i - 2]), ty = tokenValue(t[i - 1]);
      if (tx >= 0 && left >= 0)
        properties.set(key(zqdoc::kPropTextInsetX), vqt::Value::fromFloat(std::trunc(std::fabs(tx - left))));
      if (ty >= 0 && top >= 0)
        properties.set(key(zqdoc::kPropTextInsetY), vqt::Value::fromFloat(std::trunc(std::fabs(ty - top))));
    } else if (two == "Tm" && i >= 6) {
      // The fourth of the six operands is the vertical scale.
      scale = std::trunc(std::fabs(tokenValue(t[i - 3])));
    } else if (two == "Tj") {
      afterShow = true;
    }
  }
  // Set after the scan because Tm may follow Tf: "/F1 1 Tf 12 0 0 12 50 60 Tm" means size 12, not
  // 1.
  if (size > 0) properties.set(key(zqdoc::kPropFontSize), vqt::Value::fromFloat(size * scale));
  return sawBT;
}

// Follows the resource name through /AP /N /Resources /Font to the font's /BaseFont. Any missing
// step leaves the property unset, so getProperties can still take the name from /DA.
void PDFFreeTextComment::setBaseFontName(std::string_view token, vqt::Dict& properties) {
  try {
    // The token needs its leading slash and at least one character of name.
    if (token.size() < 2) return;
    const std::string_view name = token.substr(1);
    const auto ap = dictionary().GetOptionalDictionary("AP");
    if (!ap) return;
    const auto normal = ap->GetOptionalDictionary("N");
    if (!normal) return;
    const auto resources = normal->GetOptionalDictionary("Resources");
    if (!resources) return;
    const auto fonts = resources->GetOptionalDictionary("Font");
    if (!fonts) return;
    const auto font = fonts->GetOptionalDictionary(name);
    if (!font) return;
    const auto base = font->GetOptionalName("BaseFont");
    if (!base) return;
    const std::string baseName(base->bytes());
    // A name that comes back unchanged has no short form, so it is reported as Helvetica.
    const std::string value = shortFontResourceName(baseName) == baseName ? "Helvetica" : baseName;
    properties.set(key(zqdoc::kPropFontName), vqt::String::fromView(value));
  } catch (...) {
    reportCurrent("PDFFreeTextComment::setBaseFontName", kWarning);
  }
}

}  // namespace vellodoc
