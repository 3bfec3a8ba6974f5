/*
 * Reads a widget's geometry once, in the constructor, and later stores the content a derived
 * layout has drawn as the widget's /AP /N stream. The factory picks the derived layout from /FT
 * and /Ff. commitAppearance goes through prepareAppearanceStream, which makes the dictionaries,
 * decides through the field manager whether a new stream is due and writes its entries; the
 * writer's bytes are stored after that. Drawing happens in an upright box, and the stream's
 * /Matrix turns the result to the widget's rotation.
 */
#include "vellodoc/PDFFieldLayout.h"

#include "vellodoc/ErrorMessage.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFListBoxLayout.h"
#include "vellodoc/PDFPushButtonLayout.h"
#include "vellodoc/PDFTextBasedFieldLayout.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/IndirectObject.h"

#include <cmath>
#include <utility>

namespace vellodoc {

namespace {

// A default string_view has a null data pointer; the empty literal takes its place so that the
// string is built from a valid pointer.
zq::String zqText(std::string_view s) { return zq::String(s.data() ? s.data() : "", s.size()); }

constexpr int kIntegerKind = velloria::pdf::store::kIntegerTag;
constexpr int kRealKind = velloria::pdf::store::kRealTag;
constexpr int kNameKind = velloria::pdf::store::kNameTag;
constexpr int kArrayKind = velloria::pdf::store::kArrayTag;
constexpr int32_t kFlagCombo = 0x20000;
constexpr int32_t kFlagPushButton = 0x10000;

zq::String key(const std::string& path) { return zqText(path); }

}  // namespace

// Border and rotation are read before the rectangle because the sizes depend on them. An exception
// is reported and not passed on, so the object still exists, with the members not yet reached at
// their defaults.
PDFFieldLayout::PDFFieldLayout(std::shared_ptr<PDFField> field) : field_(std::move(field)) {
  try {
    borderWidth_ = getBorderWidth(true);
    rotation_ = getRotation();
    const velloria::pdf::store::Rect r = field_->getRect();
    width_ = std::fabs(r.x1 - r.x0);
    height_ = std::fabs(r.y1 - r.y0);
    // Sizes are those of the upright drawing box. A /Rect 20 wide and 100 high with rotation 90
    // gives width_ 100 and height_ 20; with a border of 1 the content rectangle is {1, 1, 99, 19}.
    if (rotation_ == 90 || rotation_ == 270) std::swap(width_, height_);
    const float b = borderWidth_;
    contentRect_ = {b, b, width_ - b, height_ - b};
    const float e = getBorderWidth(false);
    // The image rectangle is inset by the border that is really painted: without a border colour
    // `e` is 0 and an image fills the whole box, while contentRect_ still leaves the border's
    // room.
    imageRect_ = {e, e, width_ - e, height_ - e};
    fieldFlags_ = field_->getIntegerProperty(zq::String("Ff"), 0, true);
  } catch (...) {
    reportCurrent("PDFFieldLayout::PDFFieldLayout", kFatal);
  }
}

PDFFieldLayout::~PDFFieldLayout() = default;

void PDFFieldLayout::reportCurrent(const char* method, int severity) {
  if (field_ && field_->document()) field_->document()->reportCurrentException(nullptr, method, severity, nullptr);
}

float PDFFieldLayout::getBorderWidth(bool always) {
  PDFField& f = *field_;
  if (!always) {
    const zq::String bc = combineKeys({"MK", "BC"});
    if (f.getPropertyType(bc, false) != kArrayKind || f.getArrayLength(bc, false) <= 0) return 0;
  }
  const zq::String bsw = combineKeys({"BS", "W"});
  // An integer or a real /W is accepted. Any other type, or none, falls through to the third
  // element of /Border and then to 1.
  const int kind = f.getPropertyType(bsw, false);
  float width = (kind == kIntegerKind || kind == kRealKind) ? f.getNumberProperty(bsw, 1.0f, false)
                                                             : f.getNumberProperty(combineKeys({"Border", "2"}), 1.0f, false);
  // A hostile width would push every rectangle out of the box.
  if (!std::isfinite(width) || width < 0) width = 0;
  return width;
}

int PDFFieldLayout::getRotation() {
  const zq::String rotationKey = combineKeys({"MK", "R"});
  if (field_->getPropertyType(rotationKey, false) == 0) {
    // Without "MK" "R" the widget keeps the direction its current appearance is drawn in: a
    // producer may turn the form by its /Matrix alone (fields on rotated pages).
    const velloria::pdf::store::Object m = field_->resolveKeyPath(combineKeys({"AP", "N", "Matrix"}), true);
    // Four numbers are enough, since the last two of a matrix only shift the drawing.
    if (m.IsArray() && m.AsArray().Count() >= 4) {
      const velloria::pdf::store::Array a = m.AsArray();
      float v[4];
      for (size_t i = 0; i < 4; ++i) {
        const velloria::pdf::store::Object e = a.Get(i);
        // An element that is no number becomes 0.5, a value that none of the comparisons below
        // accept, so a damaged matrix ends as rotation 0.
        v[i] = e.IsNumber() ? e.NumberValue() : 0.5f;
      }
      if (v[0] == 0 && v[1] == 1 && v[2] == -1 && v[3] == 0) return 90;
      if (v[0] == -1 && v[1] == 0 && v[2] == 0 && v[3] == -1) return 180;
      if (v[0] == 0 && v[1] == -1 && v[2] == 1 && v[3] == 0) return 270;
    }
    return 0;
  }
  const int r0 = field_->getIntegerProperty(rotationKey, 0, false);
  // Brings the angle into 0 to 359 and then down to a quarter turn. -90 stays -90 after the
  // remainder and becomes 270; 450 becomes 90; 100 is cut to 90; 45 is cut to 0.
  int r = r0 % 360;
  if (r < 0) r += 360;
  r = (r / 90) * 90;
  return (r == 90 || r == 180 || r == 270) ? r : 0;
}

bool PDFFieldLayout::isFieldTypeInherited() {
  const zq::String ft("FT");
  return field_->getPropertyType(ft, false) == 0 && field_->getPropertyType(ft, true) == kNameKind;
}

// Does nothing for a stream this layout did not create anew, so newStream_ must be set before the
// call; prepareAppearanceStream does so.
void PDFFieldLayout::writeAppearanceDictionary(const std::string& streamKey) {
  if (!newStream_) return;
  PDFField& f = *field_;
  f.setNameProperty(key(streamKey + " /Type"), zq::String("XObject"));
  f.setNameProperty(key(streamKey + " /Subtype"), zq::String("Form"));
  f.setIntegerProperty(key(streamKey + " /FormType"), 1);
  const std::string bbox = streamKey + " /BBox";
  if (f.ensureArrayProperty(key(bbox), false, false)) {
    const float box[4] = {0, 0, width_, height_};
    for (int i = 0; i < 4; ++i) f.setRealProperty(key(bbox + " /" + std::to_string(i)), box[i]);
  }
  const std::string matrix = streamKey + " /Matrix";
  if (f.ensureArrayProperty(key(matrix), false, false)) {
    const float W = width_, H = height_;
    float m[6] = {1, 0, 0, 1, 0, 0};
    // Maps the upright box back onto the unrotated /Rect. With rotation 90, W 100 and H 20, a
    // point (x, y) goes to (20 - y, x): (0, 0) lands on (20, 0) and (100, 20) on (0, 100), which
    // fills a box 20 by 100. The shift by H or W keeps the result out of negative coordinates.
    switch (rotation_) {
      case 90: { const float v[6] = {0, 1, -1, 0, H, 0}; std::copy(v, v + 6, m); break; }
      case 180: { const float v[6] = {-1, 0, 0, -1, W, H}; std::copy(v, v + 6, m); break; }
      case 270: { const float v[6] = {0, -1, 1, 0, 0, W}; std::copy(v, v + 6, m); break; }
      default: break;
    }
    for (int i = 0; i < 6; ++i) f.setRealProperty(key(matrix + " /" + std::to_string(i)), m[i]);
  }
  f.setNameProperty(key(streamKey + " /Filter"), zq::String("FlateDecode"));
}

// Asking has a side effect: the first call for a widget marks it in the manager and answers true,
// later calls answer false. Call it once for each write.
bool PDFFieldLayout::needsNewAppearanceStream() {
  auto* manager = static_cast<PDFFieldManager*>(field_->getFieldManager());
  const velloria::pdf::store::Object widget = field_->getFieldDictionary();
  // A widget that is no indirect object has no number to remember it by, so it gets a new stream
  // each time.
  if (!manager || !widget.IsIndirect() || !widget.indirectObject()) return true;
  const velloria::pdf::store::Reference r = widget.indirectObject()->reference();
  const std::pair<int32_t, int32_t> id{r.number, r.generation};
  if (manager->isWidgetAppearanceWritten(id)) return false;
  manager->markWidgetAppearanceWritten(id);
  return true;
}

std::string PDFFieldLayout::prepareAppearanceStream(const std::string& prefix) {
  PDFField& f = *field_;
  const std::string ap = prefix.empty() ? std::string("AP") : prefix + " /AP";
  if (!f.ensureDictionaryProperty(key(ap), false, false)) return {};
  // Asked after /AP is known to exist, because the question marks the widget as written. A failure
  // above leaves it unmarked, and the next attempt still makes a new stream.
  newStream_ = needsNewAppearanceStream();
  const std::string normal = ap + " /N";
  if (!f.ensureStreamDictionaryProperty(key(normal), false, newStream_)) return {};
  writeAppearanceDictionary(normal);
  return normal;
}

// The stream must exist before its data can be set. On an empty path nothing is stored, and the
// caller is not told.
void PDFFieldLayout::commitAppearance() {
  const std::string path = prepareAppearanceStream(std::string());
  if (path.empty()) return;
  const std::string& content = writer_.content();
  field_->setStreamProperty(key(path), reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

// The field pointer is moved just in the statements that return a layout, so the type and flag
// reads before them still have it. Exceptions are reported and end as a null result.
std::unique_ptr<PDFFieldLayout> PDFFieldLayoutFactory::create(PDFDocument* document, std::shared_ptr<PDFField> field,
                                                              const zq::String& value,
                                                              zqdoc::BitmapAppearanceGenerator* generator) {
  try {
    if (!field) return nullptr;
    const zq::String type = field->getNameProperty(zq::String("FT"), true);
    const std::string_view t = type.view();
    if (t == "Tx") return std::make_unique<PDFTextBasedFieldLayout>(std::move(field), value, generator);
    if (t == "Ch") {
      const int32_t flags = field->getIntegerProperty(zq::String("Ff"), 0, true);
      if (flags & kFlagCombo) return std::make_unique<PDFTextBasedFieldLayout>(std::move(field), value, generator);
      // A list box's value is its selection: option indices separated by commas.
      return std::make_unique<PDFListBoxLayout>(std::move(field), value);
    }
    // A push button is drawn from its caption; check boxes and radio buttons keep their states'.
    if (t == "Btn" && (field->getIntegerProperty(zq::String("Ff"), 0, true) & kFlagPushButton))
      return std::make_unique<PDFPushButtonLayout>(std::move(field));
    return nullptr;
  } catch (...) {
    if (document) document->reportCurrentException(nullptr, "PDFFieldLayoutFactory::create", kFatal, nullptr);
    return nullptr;
  }
}

}  // namespace vellodoc
