/*
 * Draws the note icon, keeps it in step with the note's colour, and sets up and moves the note. A
 * content stream is assembled from three fixed pieces with a colour operator in both gaps, and the
 * same pieces serve as the signature by which a stored icon is recognised later. setProperties
 * therefore runs the base set-up first and generateAppearance last, when the colour is already in
 * the dictionary. Work on the note's objects goes through handles into the document's store, so
 * edits land in the document without being written back.
 */
#include "vellodoc/PDFTextComment.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFMarkupComments.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/StreamEdit.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "zq/Dict.h"
#include "zq/String.h"

#include <algorithm>
#include <cstdio>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Rect;

namespace {

// The icon: a white rounded rectangle at 60 % opacity, then the speech bubble and the rectangle
// filled in the note's colour and stroked black. The colour goes between the three pieces.
constexpr std::string_view kIconHead =
    "q 1 1 1 rg 0 i 1 w 4 M 1 j 0 J []0 d /GS0 gs 1 0 0 1 9 5.0908 cm 7.74 12.616 m -7.74 12.616 l -8"
    ".274 12.616 -8.707 12.184 -8.707 11.649 c -8.707 -3.831 l -8.707 -4.365 -8.274 -4.798 -7.74 -4.7"
    "98 c 7.74 -4.798 l 8.274 -4.798 8.707 -4.365 8.707 -3.831 c 8.707 11.649 l 8.707 12.184 8.274 12"
    ".616 7.74 12.616 c h f Q 0 G ";
// The three pieces are also what isNoteIconContent compares against. If one changes, icons stored
// with the old text no longer match and are left alone as foreign appearances.
constexpr std::string_view kIconMiddle = " 0 i 0.60 w 4 M 1 j 0 J []0 d  ";
constexpr std::string_view kIconTail =
    " 0 G 0 i 0.59 w 4 M 1 j 0 J []0 d  1 0 0 1 9 5.0908 cm 0 0 m -0.142 0 -0.28 0.008 -0.418 0.015 c"
    " -2.199 -1.969 -5.555 -2.242 -4.642 -1.42 c -4.024 -0.862 -3.916 0.111 -3.954 0.916 c -5.658 1.7"
    "95 -6.772 3.222 -6.772 4.839 c -6.772 7.509 -3.74 9.674 0 9.674 c 3.74 9.674 6.772 7.509 6.772 4"
    ".839 c 6.772 2.167 3.74 0 0 0 c 7.74 12.616 m -7.74 12.616 l -8.274 12.616 -8.707 12.184 -8.707 "
    "11.649 c -8.707 -3.831 l -8.707 -4.365 -8.274 -4.798 -7.74 -4.798 c 7.74 -4.798 l 8.274 -4.798 8"
    ".707 -4.365 8.707 -3.831 c 8.707 11.649 l 8.707 12.184 8.274 12.616 7.74 12.616 c b ";
constexpr float kIconSize = 18;
constexpr int32_t kNoZoomNoRotate = 8 | 16;

// Clamps each component to 0..1, so 1.5 becomes 1. Values in that range print in at most 11
// characters with %g, so the text fits the buffer and stays under the 48 characters
// isNoteIconContent accepts.
std::string colorOperator(float r, float g, float b) {
  char text[64];
  auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  std::snprintf(text, sizeof text, "%g %g %g rg", static_cast<double>(unit(r)), static_cast<double>(unit(g)),
                static_cast<double>(unit(b)));
  return text;
}

// The note's /C as three numbers; yellow when it has none of that form.
void noteColor(const Dictionary& note, float rgb[3]) {
  // The default goes in first, so the early returns below leave a complete colour behind.
  rgb[0] = 1, rgb[1] = 1, rgb[2] = 0;
  const Object c = note.Get("C");
  if (!c.IsArray() || c.AsArray().Count() != 3) return;
  const Array a = c.AsArray();
  // All three entries are checked before one is copied; otherwise a bad third entry would leave a
  // mix of the note's colour and yellow.
  for (size_t i = 0; i < 3; ++i)
    if (!a.Get(i).IsNumber()) return;
  for (size_t i = 0; i < 3; ++i) rgb[i] = a.Get(i).NumberValue();
}

// Gives the icon stream its data and its dictionary entries.
void fillIconStream(Dictionary& stream, const std::string& content) {
  Array box = stream.GetOrCreateArray("BBox");
  const float bbox[4] = {0, 0, kIconSize, kIconSize};
  // The index is held to the current count, so entries of an existing box are overwritten and a
  // shorter box is continued at its end without a gap.
  for (size_t i = 0; i < 4; ++i) box.SetReal(std::min(i, box.Count()), bbox[i]);
  // Parameters left from an earlier filter would not fit the new Flate data.
  stream.Remove("DecodeParms");
  stream.SetName("Filter", "FlateDecode");
  velloria::pdf::store::SetStreamData(stream, reinterpret_cast<const uint8_t*>(content.data()), content.size());
  // GS0 is the name the head piece selects with "/GS0 gs". That piece restores the graphics state
  // with Q, so the 0.6 opacity covers the white rectangle and not the coloured shapes after it.
  Dictionary gs = stream.GetOrCreateDictionary("Resources").GetOrCreateDictionary("ExtGState").GetOrCreateDictionary("GS0");
  gs.SetBoolean("AIS", false);
  gs.SetName("BM", "Normal");
  gs.SetReal("CA", 0.6f);
  gs.SetName("Type", "ExtGState");
  gs.SetReal("ca", 0.6f);
  stream.SetName("Subtype", "Form");
  stream.SetName("Type", "XObject");
}

}  // namespace

// For yellow the result is the head, "1 1 0 rg", the middle, "1 1 0 rg" again, and the tail.
std::string PDFTextComment::noteIconContent(float red, float green, float blue) {
  const std::string color = colorOperator(red, green, blue);
  std::string out;
  out.reserve(kIconHead.size() + kIconMiddle.size() + kIconTail.size() + 2 * color.size());
  out.append(kIconHead).append(color).append(kIconMiddle).append(color).append(kIconTail);
  return out;
}

bool PDFTextComment::isNoteIconContent(std::string_view content) {
  // This also keeps the size subtractions below from wrapping around, and head and tail from
  // matching overlapping text.
  if (content.size() < kIconHead.size() + kIconMiddle.size() + kIconTail.size()) return false;
  if (content.substr(0, kIconHead.size()) != kIconHead) return false;
  if (content.substr(content.size() - kIconTail.size()) != kIconTail) return false;
  const std::string_view between =
      content.substr(kIconHead.size(), content.size() - kIconHead.size() - kIconTail.size());
  const size_t middle = between.find(kIconMiddle);
  if (middle == std::string_view::npos) return false;
  // A check of shape, not of value: "1 1 0 rg" passes, the numbers are not parsed, and the two
  // colours need not be equal.
  auto isColor = [](std::string_view s) {
    return s.size() <= 48 && s.size() > 3 && s.substr(s.size() - 3) == " rg" &&
           s.find_first_not_of("0123456789.e+- rg") == std::string_view::npos;
  };
  return isColor(between.substr(0, middle)) && isColor(between.substr(middle + kIconMiddle.size()));
}

void PDFTextComment::generateAppearance(vqt::Dict&) {
  PDFDocument* doc = document();
  if (!doc || !doc->store()) return;
  EngineEntry entry;
  Dictionary note = dictionary();
  float rgb[3];
  noteColor(note, rgb);
  const std::string content = noteIconContent(rgb[0], rgb[1], rgb[2]);
  const Object ap = note.Get("AP");
  if (ap.IsDictionary()) {
    // An icon this code wrote follows the note's colour; any other appearance is the producer's.
    const Object normal = ap.AsDictionary().Get("N");
    // /N may also be a dictionary of appearance states, which cannot be one of these icons.
    if (!normal.IsStream()) return;
    const std::vector<uint8_t> data = velloria::pdf::store::ReadStreamData(normal.AsDictionary(), 4096);
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    // An icon already in the right colour is not rewritten, so the stream stays untouched.
    if (!isNoteIconContent(text) || text == content) return;
    Dictionary stream = normal.AsDictionary();
    fillIconStream(stream, content);
    return;
  }
  velloria::pdf::store::Store& store = *doc->store();
  const velloria::pdf::store::Reference ref = store.CreateDictionaryObject();
  const Object made = store.ResolveReference(ref);
  if (!made.IsDictionary()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  Dictionary stream = made.AsDictionary();
  fillIconStream(stream, content);
  // Linked in last, so a failure while the stream is being made or filled leaves the note without
  // a half-built /AP.
  note.GetOrCreateDictionary("AP").SetReference("N", ref);
}

void PDFTextComment::getProperties(vqt::Dict& properties) {
  if (properties.isNull() || !document()) return;
  getCommonProperties(*this, properties);
}

void PDFTextComment::setRect(vqt::Dict& properties, int) {
  if (!document()) return;
  try {
    EngineEntry entry;
    float width = kIconSize;
    float height = kIconSize;
    const Object old = dictionary().Get("Rect");
    if (!old.IsNull()) {
      if (!old.IsArray()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
      const Rect r = velloria::pdf::store::GetRectangle(old.AsArray());
      width = r.x1 - r.x0;
      height = r.y1 - r.y0;
    }
    const Rect r = rectFromValue(properties);
    // Written as a negated test so that NaN coordinates are turned away too.
    if (!(r.x0 < r.x1 && r.y0 < r.y1)) return;
    const Rect turned = unrotateRect(r);
    // The top edge y1 is held and the bottom follows from the height. If unrotateRect leaves 100,
    // 200, 150, 260 as it is, an 18 x 18 note lands at 100, 242, 118, 260. The call goes to the
    // base class overload that takes a Rect.
    setRect(Rect{turned.x0, turned.y1 - height, turned.x0 + width, turned.y1}, 1);
  } catch (...) {
    reportCurrent("PDFTextComment::setRect", kWarning);
  }
}

void PDFTextComment::setProperties(vqt::Dict& properties) {
  if (!document()) return;
  EngineEntry entry;
  PDFComment::setProperties(properties);
  setContents(properties);
  // The bits are added to what the base set-up left: 4 (Print) becomes 4 | 24 = 28.
  setInt("F", getInt("F", 0) | kNoZoomNoRotate);
  vqt::Dict intent(1);
  intent.set(vqt::Value::fromInt(zqdoc::kPropIntent), vqt::String("Text"));
  setIntent(intent);
  setName("Name", "Comment");
  vqt::Dict none(1);
  generateAppearance(none);
}

// Takes the base type, so other comment classes can share it. A null dictionary or a comment
// without a document leaves the properties as they were.
void getCommonProperties(PDFComment& comment, vqt::Dict& properties) {
  if (properties.isNull() || !comment.document()) return;
  EngineEntry entry;
  comment.getRect(properties);
  comment.getColor(properties);
  comment.getContents(properties);
  comment.getTitle(properties);
  comment.getModDate(properties);
  comment.getModDateValue(properties);
  comment.getIntent(properties);
  comment.getFlags(properties);
}

}  // namespace vellodoc
