/*
 * Moves comment properties between a keyed property dictionary and the annotation's PDF
 * dictionary, entry by entry. getProperty and setProperty pick an accessor by id; the accessors
 * mostly go through small typed helpers such as getString and setInt, which catch engine errors
 * and report them through the document. Comments reach the document through a shared cell, so the
 * dispatching operations and hitTest first check that it is still there. Rectangles need extra
 * care: unrotateRect converts a displayed rectangle to the stored one, and
 * getCommentRectInPageSpace does the reverse for hit testing. Dates travel as milliseconds in
 * universal time between W3C text and PDF date text.
 */
#include "vellodoc/PDFComment.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/Error.h"
#include "zq/BasicStructs.h"
#include "zq/Date.h"
#include "zq/String.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;
using velloria::pdf::store::Rect;
using velloria::pdf::store::Reference;

namespace {

// Bits of the annotation's /F entry, tested with a mask; several flags can be set together, so /F
// is never compared for equality.
constexpr int32_t kNoZoom = 8;
constexpr int32_t kNoRotate = 16;

// Throws instead of returning an error, so a bad value takes the same path as a failure inside the
// engine: the accessor's catch block reports it. Helpers without a try block, such as
// pageRotation, let it reach their caller.
[[noreturn]] void corrupt() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr); }

vqt::Value key(int id) { return vqt::Value::fromInt(id); }

// Setters ask this first, so that a property the caller did not supply leaves the annotation's
// entry as it is rather than overwriting it with a default.
bool has(const vqt::Dict& properties, int id) {
  return !properties.isNull() && properties.lookup(key(id), vqt::Dict::kFind) != nullptr;
}

vqt::Value get(const vqt::Dict& properties, int id) {
  return properties.isNull() ? vqt::Value() : properties.get(key(id));
}

// The number under `id`; kVellorRuntimeCorruptDataErr when it is of another kind.
float requireNumber(const vqt::Dict& properties, int id) {
  float n = 0;
  if (!propertyNumber(get(properties, id), n)) corrupt();
  return n;
}

// The const reference does not protect the contents: set can be called on a const Dict, and the
// caller sees the new entry.
void putText(const vqt::Dict& properties, int id, const std::string& text) {
  properties.set(key(id), vqt::String(text.data(), text.size()));
}

// The length test must come first, because it keeps the four index reads inside the text when
// fewer than two characters remain.
bool digits2(std::string_view s, size_t at) {
  return at + 2 <= s.size() && s[at] >= '0' && s[at] <= '9' && s[at + 1] >= '0' && s[at + 1] <= '9';
}
// Does no checking of its own; call it only after digits2 has accepted the same position.
int value2(std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

Optional<Array> optionalArray(const Dictionary& d, std::string_view k) { return d.GetOptionalArray(k); }

}  // namespace

// --- Conversions ---

bool propertyNumber(const vqt::Value& value, float& number) {
  if (value.isInt()) {
    number = static_cast<float>(value.toInt());
    return true;
  }
  if (value.isFloat()) {
    number = value.toFloat();
    // The number has already been stored when this returns false, so callers must look at the
    // result before using it.
    return std::isfinite(number);
  }
  if (value.isStruct(vqt::kDoubleDescriptor)) {
    const double d = value.toDouble();
    if (!std::isfinite(d)) return false;
    number = static_cast<float>(d);
    // Checked again after narrowing: 1e300 is finite as a double but has no finite float value.
    return std::isfinite(number);
  }
  if (value.isStruct(vqt::kInt64Descriptor)) {
    number = static_cast<float>(value.toInt64());
    return true;
  }
  return false;
}

std::vector<uint8_t> toPDFTextString(std::string_view utf8) {
  // The cast matters where char is signed: byte 0xC3 would otherwise be negative and pass as
  // ASCII. Empty text counts as ASCII and gives an empty result without a byte order mark.
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return {utf8.begin(), utf8.end()};
  const vqt::UTF16String units(utf8.data(), utf8.size());
  // Works on UTF-16 units, so a character outside the basic plane is written as its two
  // surrogates. For example "é" (C3 A9) becomes FE FF 00 E9.
  std::vector<uint8_t> out{0xFE, 0xFF};
  out.reserve(2 + units.length() * 2);
  const vqt::UTF16Unit* u = units.data();
  for (size_t i = 0; i < units.length(); ++i) {
    out.push_back(static_cast<uint8_t>(u[i] >> 8));
    out.push_back(static_cast<uint8_t>(u[i] & 0xff));
  }
  return out;
}

bool readPDFDate(std::string_view s, int64_t& milliseconds) {
  // substr shortens itself to the text's length, so empty or one-character input is fine here and
  // is refused by the length test that follows.
  size_t at = s.substr(0, 2) == "D:" ? 2 : 0;
  if (at + 4 > s.size()) return false;
  int year = 0;
  for (size_t i = 0; i < 4; ++i) {
    const char c = s[at + i];
    if (c < '0' || c > '9') return false;
    year = year * 10 + (c - '0');
  }
  at += 4;
  // Month, day, hour, minute, second; a field that is not two digits keeps its default.
  int fields[5] = {1, 1, 0, 0, 0};
  // Stops at the end of the text or at the zone, leaving the remaining defaults: "D:2024" gives 1
  // January 2024, 00:00:00.
  for (int& field : fields) {
    if (at + 2 > s.size() || s[at] == 'Z' || s[at] == '+' || s[at] == '-') break;
    if (digits2(s, at)) field = value2(s, at);
    // Advances even when the field was not two digits, so that the later fields keep their
    // positions.
    at += 2;
  }
  // The zone: Z, or +hh'mm' / -hh'mm' (minutes and apostrophes optional), subtracted to give
  // universal time.
  int64_t offsetMinutes = 0;
  // Z or a missing zone skips this block and leaves the offset at 0, so the time is taken as
  // universal time.
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    const int sign = s[at] == '-' ? -1 : 1;
    ++at;
    if (digits2(s, at)) {
      int minutes = value2(s, at) * 60;
      at += 2;
      if (at < s.size() && s[at] == '\'') ++at;
      if (digits2(s, at)) minutes += value2(s, at);
      // An offset beyond 24 hours is ignored rather than making the whole date fail: +99'00' would
      // be 5940 minutes, above the limit of 1440.
      if (minutes <= 24 * 60) offsetMinutes = sign * minutes;
    }
  }
  // East of Greenwich is ahead of universal time, hence the subtraction: 12:00 with +02'00' has an
  // offset of 120 minutes and gives 10:00. The zone is applied in milliseconds, so crossing
  // midnight or a year's end needs no special handling.
  milliseconds = vqt::Date::fromFields(year, fields[0], fields[1], fields[2], fields[3], fields[4], 0) -
                 offsetMinutes * 60'000;
  return true;
}

// Writes text that readPDFDate reads back to the same second; milliseconds are dropped. The Z
// stops its field loop and adds no offset.
std::string formatCommentDate(int64_t milliseconds) {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  vqt::Date::getComponents(milliseconds, &year, &month, &day, &hour, &minute, &second, nullptr, nullptr, nullptr);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%04d%02d%02d%02d%02d%02dZ00'00", "D:", year, month, day, hour, minute,
                second);
  return buffer;
}

// --- Reporting ---

void PDFComment::reportCurrent(const char* method, int severity) {
  // Call this only from a catch block, since it passes no exception along and relies on the one in
  // flight. Once the document is gone the error is dropped silently.
  if (PDFDocument* doc = document()) doc->reportCurrentException(nullptr, method, severity, nullptr);
}

// --- The generic operations ---

int PDFComment::getSubtype() {
  // A missing or unreadable /Subtype is reported and then falls through to the same result as an
  // unknown one, so callers always get a usable kind.
  try {
    EngineEntry entry;
    const std::string_view s = dictionary().GetRequiredName("Subtype").bytes();
    if (s == "Text") return zqdoc::kCommentText;
    if (s == "Popup") return zqdoc::kCommentPopup;
    if (s == "Highlight") return zqdoc::kCommentHighlight;
    if (s == "StrikeOut") return zqdoc::kCommentStrikeOut;
    if (s == "Underline") return zqdoc::kCommentUnderline;
    if (s == "FreeText") return zqdoc::kCommentFreeText;
    if (s == "Ink") return zqdoc::kCommentInk;
    if (s == "3D") return zqdoc::kComment3D;
  } catch (...) {
    reportCurrent("PDFComment::getSubtye", kWarning);
  }
  return zqdoc::kCommentOther;
}

void PDFComment::getProperty(vqt::Dict& properties, int id) {
  if (properties.isNull() || !document()) return;
  // Entered once here for the whole operation, because the property getters called below do not
  // enter the engine themselves.
  EngineEntry entry;
  switch (id) {
    case zqdoc::kPropContents: getContents(properties); break;
    case zqdoc::kPropRect: getRect(properties); break;
    case zqdoc::kPropFlags: getFlags(properties); break;
    case zqdoc::kPropAuthor: getTitle(properties); break;
    case zqdoc::kPropColor: getColor(properties); break;
    case zqdoc::kPropOpacity: getOpacity(properties); break;
    case zqdoc::kPropStrokeWidth: getStrokeWidth(properties); break;
    case zqdoc::kPropModDate: getModDate(properties); break;
    case zqdoc::kPropCreationDate: getCreationDate(properties); break;
    case zqdoc::kPropModDateValue: getModDateValue(properties); break;
    // An id without a case adds nothing to the dictionary and raises no error.
    default: break;
  }
}

void PDFComment::setProperty(vqt::Dict& properties, int id, int regenerate) {
  if (properties.isNull() || !document()) return;
  EngineEntry entry;
  switch (id) {
    case zqdoc::kPropContents: setContents(properties); break;
    case zqdoc::kPropRect: setRect(properties, 1); break;
    case zqdoc::kPropFlags: setFlags(properties); break;
    case zqdoc::kPropAuthor: setTitle(properties); break;
    case zqdoc::kPropColor: setColor(properties, 1); break;
    case zqdoc::kPropOpacity: setOpacity(properties); break;
    case zqdoc::kPropStrokeWidth: setStrokeWidth(properties, 1); break;
    case zqdoc::kPropModDate: setModDate(properties); break;
    case zqdoc::kPropCreationDate: setCreationDate(properties); break;
    default: break;
  }
  // Runs even when the id matched no case. With regenerate 1 a caller's own kPropModDate is
  // replaced by the current time just below.
  if (regenerate != 1) return;
  // A separate dictionary carries the date, so the caller's properties do not gain an entry. The
  // appearance is generated last, after the entries have been written.
  vqt::Dict stamp(1);
  stamp.set(key(zqdoc::kPropModDate), vqt::Date::nowW3CString());
  setModDate(stamp);
  generateAppearance(properties);
}

void PDFComment::setProperties(vqt::Dict& properties) {
  if (!document()) return;
  EngineEntry entry;
  vqt::Dict now(2);
  // One time stamp serves both dates, so a newly set up comment has equal creation and
  // modification dates.
  const vqt::String stamp = vqt::Date::nowW3CString();
  now.set(key(zqdoc::kPropModDate), stamp);
  now.set(key(zqdoc::kPropCreationDate), stamp);
  setCreationDate(now);
  setModDate(now);
  // 4 is the Print flag and replaces all earlier flags. It must be written before setRect, which
  // reads /F through unrotateRect: with NoRotate clear, the rectangle is stored as given.
  setInt("F", 4);
  setColor(properties, 1);
  setRect(properties, 1);
  setOpacity(properties);
  setTitle(properties);
}

// --- Rectangle ---

Rect PDFComment::getRect() {
  try {
    EngineEntry entry;
    // Here a missing /Rect is an error and is reported; the overload that fills a property
    // dictionary takes it as normal and adds nothing.
    return velloria::pdf::store::GetRectangle(dictionary().GetRequiredArray("Rect"));
  } catch (...) {
    reportCurrent("PDFComment::getRect", kWarning);
  }
  return {};
}

void PDFComment::getRect(vqt::Dict& properties) {
  try {
    const Optional<Array> a = optionalArray(dictionary(), "Rect");
    if (!a) return;
    const Rect r = velloria::pdf::store::GetRectangle(*a);
    vqt::Dict rect(4);
    rect.set(key(zqdoc::kPropLeft), vqt::Value::fromFloat(r.x0));
    rect.set(key(zqdoc::kPropRight), vqt::Value::fromFloat(r.x1));
    rect.set(key(zqdoc::kPropBottom), vqt::Value::fromFloat(r.y0));
    rect.set(key(zqdoc::kPropTop), vqt::Value::fromFloat(r.y1));
    properties.set(key(zqdoc::kPropRect), rect);
  } catch (...) {
    reportCurrent("PDFComment::getRect", kWarning);
  }
}

void PDFComment::setRect(const Rect& r, int create) {
  try {
    Dictionary d = dictionary();
    Optional<Array> a = optionalArray(d, "Rect");
    if (!a && create == 1) a.Assign(d.GetOrCreateArray("Rect"));
    if (!a) return;
    const float values[4] = {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
    // Overwrites existing elements and appends the missing ones. With a new array the count grows
    // 0, 1, 2, 3 alongside i, so each value goes to the end; an array already holding four is
    // updated in place.
    for (size_t i = 0; i < 4; ++i) a->SetReal(std::min(i, a->Count()), values[i]);
  } catch (...) {
    reportCurrent("PDFComment::setRect", kWarning);
  }
}

void PDFComment::setRect(vqt::Dict& properties, int create) {
  const Rect r = rectFromValue(properties);
  // An all-zero rectangle means that none was given, so /Rect keeps its value.
  if (r.x0 == 0 && r.y0 == 0 && r.x1 == 0 && r.y1 == 0) return;
  try {
    EngineEntry entry;
    // The caller's rectangle is as displayed. It has to be turned back before it is stored, or a
    // NoRotate comment would be turned a second time when shown.
    const Rect turned = unrotateRect(r);
    setRect(turned, create);
  } catch (...) {
    reportCurrent("PDFComment::setRect", kWarning);
  }
}

int32_t PDFComment::pageRotation() {
  PDFDocument* doc = document();
  if (!doc || !doc->store() || page_ < 0) return 0;
  Dictionary node = velloria::pdf::document::GetPageDictionary(*doc->store(), page_);
  Object rotate;
  velloria::pdf::document::GetInheritedAttribute(rotate, node, "Rotate", 0);
  if (rotate.IsNull()) return 0;
  if (!rotate.IsInteger()) corrupt();
  // The remainder keeps the sign of the dividend, so -90 stays -90 and becomes 270 on the next
  // line, while 450 becomes 90. Values that are not multiples of 90 are returned as they are, and
  // callers treat them as no rotation.
  int32_t rot = rotate.IntegerValue() % 360;
  return rot < 0 ? rot + 360 : rot;
}

Rect PDFComment::unrotateRect(const Rect& r) {
  if ((dictionary().GetInteger("F", 0) & kNoRotate) == 0) return r;
  PDFDocument* doc = document();
  if (!doc || !doc->store() || page_ < 0) return r;
  const int32_t rot = pageRotation();
  // The rotation of the page and the corner it turns about.
  double a = 1, b = 0, c = 0, d = 1, px = r.x0, py = r.y1;
  // Each case turns about the corner that becomes the upper-left corner of the stored rectangle,
  // which is the one getCommentRectInPageSpace turns about. At 90, {100, 200, 150, 220} is stored
  // as {100, 150, 120, 200}, and the display function turns that back into the original.
  switch (rot) {
    case 90: a = 0, b = 1, c = -1, d = 0, px = r.x0, py = r.y0; break;
    case 180: a = -1, b = 0, c = 0, d = -1, px = r.x1, py = r.y0; break;
    case 270: a = 0, b = -1, c = 1, d = 0, px = r.x1, py = r.y1; break;
    default: break;
  }
  const double det = a * d - b * c;
  if (det == 0) corrupt();
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // The translation is chosen so that (px, py) maps to itself; the inverse matrix alone would turn
  // the rectangle about the page's origin.
  const double e = px - (ia * px + ic * py);
  const double f = py - (ib * px + id * py);
  const double xs[4] = {r.x0, r.x1, r.x0, r.x1};
  const double ys[4] = {r.y0, r.y0, r.y1, r.y1};
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int i = 0; i < 4; ++i) {
    const double x = ia * xs[i] + ic * ys[i] + e;
    const double y = ib * xs[i] + id * ys[i] + f;
    // The first corner seeds all four bounds. Starting from the zeros above would wrongly pull the
    // origin into the box.
    if (i == 0 || x < x0) x0 = x;
    if (i == 0 || x > x1) x1 = x;
    if (i == 0 || y < y0) y0 = y;
    if (i == 0 || y > y1) y1 = y;
  }
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
}

// --- Colour, opacity, stroke width ---

void PDFComment::getColor(vqt::Dict& properties) {
  try {
    const Optional<Array> c = optionalArray(dictionary(), "C");
    float rgb[3] = {0, 0, 0};
    if (c) {
      // Thrown before any property is set, so the caller gets either all three components or none.
      // Without a /C entry the colour is black.
      if (c->Count() < 3) corrupt();
      for (size_t i = 0; i < 3; ++i) rgb[i] = c->GetNumber(i);
    }
    properties.set(key(zqdoc::kPropRed), vqt::Value::fromFloat(rgb[0]));
    properties.set(key(zqdoc::kPropGreen), vqt::Value::fromFloat(rgb[1]));
    properties.set(key(zqdoc::kPropBlue), vqt::Value::fromFloat(rgb[2]));
  } catch (...) {
    reportCurrent("PDFComment::getColor", kWarning);
  }
}

void PDFComment::setColor(vqt::Dict& properties, int create) {
  // A colour is written only as a whole; with one component missing, /C is left alone.
  if (!has(properties, zqdoc::kPropRed) || !has(properties, zqdoc::kPropGreen) || !has(properties, zqdoc::kPropBlue))
    return;
  try {
    // All three are converted before the dictionary is touched, so a component that is not a
    // number cannot leave a half-written /C.
    const float rgb[3] = {requireNumber(properties, zqdoc::kPropRed), requireNumber(properties, zqdoc::kPropGreen),
                          requireNumber(properties, zqdoc::kPropBlue)};
    Dictionary d = dictionary();
    Optional<Array> c = optionalArray(d, "C");
    if (!c && create == 1) c.Assign(d.GetOrCreateArray("C"));
    if (!c) return;
    for (size_t i = 0; i < 3; ++i) c->SetReal(std::min(i, c->Count()), rgb[i]);
  } catch (...) {
    reportCurrent("PDFComment::setColor", kWarning);
  }
}

void PDFComment::getOpacity(vqt::Dict& properties) {
  try {
    const Object ca = dictionary().Get("CA");
    // A missing /CA, or one that is not a number, reads as fully opaque.
    properties.set(key(zqdoc::kPropOpacity), vqt::Value::fromFloat(ca.IsNumber() ? ca.NumberValue() : 1.0f));
  } catch (...) {
    reportCurrent("PDFComment::getOpacity", kWarning);
  }
}

void PDFComment::setOpacity(vqt::Dict& properties) {
  if (!has(properties, zqdoc::kPropOpacity)) return;
  try {
    const float opacity = requireNumber(properties, zqdoc::kPropOpacity);
    dictionary().SetReal("CA", opacity);
  } catch (...) {
    reportCurrent("PDFComment::setOpacity", kWarning);
  }
}

void PDFComment::getStrokeWidth(vqt::Dict& properties) {
  try {
    float width = 1.0f;
    const Object bs = dictionary().Get("BS");
    const Object border = dictionary().Get("Border");
    // /BS takes precedence over the older /Border, whose third element is the width. /Border [0 0
    // 2] gives 2 when /BS is absent or has no numeric /W; with neither, the width is 1.
    if (bs.IsDictionary() && bs.AsDictionary().Get("W").IsNumber()) {
      width = bs.AsDictionary().Get("W").NumberValue();
    } else if (border.IsArray() && border.AsArray().Count() >= 3 && border.AsArray().Get(2).IsNumber()) {
      width = border.AsArray().Get(2).NumberValue();
    }
    properties.set(key(zqdoc::kPropStrokeWidth), vqt::Value::fromFloat(width));
  } catch (...) {
    reportCurrent("PDFComment::getStrokeWidth", kWarning);
  }
}

void PDFComment::setStrokeWidth(vqt::Dict& properties, int create) {
  if (!has(properties, zqdoc::kPropStrokeWidth)) return;
  try {
    const float width = requireNumber(properties, zqdoc::kPropStrokeWidth);
    Dictionary d = dictionary();
    const Object bs = d.Get("BS");
    // Creating /BS also settles which width counts when a /Border exists, because getStrokeWidth
    // looks at /BS first.
    if (bs.IsNull() && create == 1) {
      PDFDocument* doc = document();
      if (!doc || !doc->store()) corrupt();
      const Object made = Object::MakeFromIndirectObject(
          doc->store()->CreateNumberedObject(velloria::pdf::store::kDictionaryTag), doc->store());
      if (!made.IsDictionary()) corrupt();
      // The width is set before the annotation refers to the new object, so a failure here leaves
      // the annotation without an incomplete /BS.
      made.AsDictionary().SetReal("W", width);
      d.SetReference("BS", made.indirectObject()->reference());
    } else if (bs.IsDictionary()) {
      bs.AsDictionary().SetReal("W", width);
    } else {
      // Reached when /BS is absent and must not be created, or is not a dictionary. Only an
      // existing /Border with at least three elements is updated; otherwise nothing is written.
      const Object border = d.Get("Border");
      if (border.IsArray() && border.AsArray().Count() >= 3) border.AsArray().SetReal(2, width);
    }
  } catch (...) {
    reportCurrent("PDFComment::setStrokeWidth", kWarning);
  }
}

// --- Entries ---

std::string PDFComment::getString(std::string_view k, const std::string& fallback) {
  try {
    const Object v = dictionary().Get(k);
    // An absent entry is normal and gives the fallback quietly; an entry of another type is
    // reported first and then gives the fallback too.
    if (v.IsNull()) return fallback;
    if (!v.IsString()) corrupt();
    return velloria::pdf::store::TextStringToUTF8(v.AsString());
  } catch (...) {
    reportCurrent("PDFComment::getString", kWarning);
  }
  return fallback;
}

void PDFComment::setString(std::string_view k, const std::string& text) {
  try {
    const std::vector<uint8_t> bytes = toPDFTextString(text);
    // The length is passed explicitly because UTF-16 text contains zero bytes, for example in the
    // high half of Latin letters.
    dictionary().SetString(k, bytes.data(), bytes.size());
  } catch (...) {
    reportCurrent("PDFComment::setString", kWarning);
  }
}

int32_t PDFComment::getInt(std::string_view k, int32_t fallback) {
  try {
    return dictionary().GetInteger(k, fallback);
  } catch (...) {
    reportCurrent("PDFComment::getInt", kWarning);
  }
  return fallback;
}

void PDFComment::setInt(std::string_view k, int32_t value) {
  try {
    dictionary().SetInteger(k, value);
  } catch (...) {
    reportCurrent("PDFComment::setInt", kWarning);
  }
}

std::string PDFComment::getName(std::string_view k) {
  try {
    const Object v = dictionary().Get(k);
    if (v.IsNull()) return {};
    if (!v.IsName()) corrupt();
    return std::string(v.NameValue());
  } catch (...) {
    reportCurrent("PDFComment::getName", kWarning);
  }
  return {};
}

void PDFComment::setName(std::string_view k, std::string_view text) {
  try {
    // getName returns empty text for an absent entry, so an empty name is refused here and the
    // existing entry stays.
    if (text.empty()) corrupt();
    dictionary().SetName(k, text);
  } catch (...) {
    reportCurrent("PDFComment::setName", kWarning);
  }
}

bool PDFComment::getDate(std::string_view k, int64_t& milliseconds) {
  // A missing entry comes back as empty text, which readPDFDate rejects, so false covers both an
  // absent and an unreadable date.
  return readPDFDate(getString(k, std::string()), milliseconds);
}

// --- Properties through the entries ---

void PDFComment::getContents(vqt::Dict& properties) { putText(properties, zqdoc::kPropContents, getString("Contents", {})); }

void PDFComment::setContents(vqt::Dict& properties) {
  if (has(properties, zqdoc::kPropContents))
    setString("Contents", std::string(vqt::Value::toString(get(properties, zqdoc::kPropContents)).view()));
}

void PDFComment::getTitle(vqt::Dict& properties) { putText(properties, zqdoc::kPropAuthor, getString("T", {})); }

void PDFComment::setTitle(vqt::Dict& properties) {
  if (has(properties, zqdoc::kPropAuthor))
    setString("T", std::string(vqt::Value::toString(get(properties, zqdoc::kPropAuthor)).view()));
}

void PDFComment::getFlags(vqt::Dict& properties) {
  properties.set(key(zqdoc::kPropFlags), vqt::Value::fromInt(getInt("F", 0)));
}

void PDFComment::setFlags(vqt::Dict& properties) {
  if (!has(properties, zqdoc::kPropFlags)) return;
  const vqt::Value v = get(properties, zqdoc::kPropFlags);
  // Flags must be a small integer; a float is refused even when it has a whole value, unlike the
  // properties read through requireNumber.
  if (v.isInt()) {
    setInt("F", v.toInt());
    return;
  }
  try {
    // Thrown and caught on the spot, because reportCurrent needs an exception in flight.
    corrupt();
  } catch (...) {
    reportCurrent("PDFComment::setInt", kWarning);
  }
}

void PDFComment::getIntent(vqt::Dict& properties) {
  const std::string intent = getName("IT");
  // An absent intent is stored as a null value, so the key is set either way.
  properties.set(key(zqdoc::kPropIntent), intent.empty() ? vqt::Value() : vqt::Value(vqt::String(intent.data(), intent.size())));
}

void PDFComment::setIntent(vqt::Dict& properties) {
  if (has(properties, zqdoc::kPropIntent))
    setName("IT", vqt::Value::toString(get(properties, zqdoc::kPropIntent)).view());
}

void PDFComment::getModDate(vqt::Dict& properties) {
  int64_t ms = 0;
  // The property is set even without a readable date, as empty text. getModDateValue differs: it
  // then adds no entry at all.
  properties.set(key(zqdoc::kPropModDate),
                 getDate("M", ms) ? vqt::Date::toShortDateString(ms) : vqt::String::empty());
}

void PDFComment::getCreationDate(vqt::Dict& properties) {
  int64_t ms = 0;
  properties.set(key(zqdoc::kPropCreationDate),
                 getDate("CreationDate", ms) ? vqt::Date::toShortDateString(ms) : vqt::String::empty());
}

void PDFComment::getModDateValue(vqt::Dict& properties) {
  int64_t ms = 0;
  if (getDate("M", ms)) properties.set(key(zqdoc::kPropModDateValue), vqt::Date(ms));
}

// A date property is written only when the caller gave one; the date text is read as a W3C date
// with its zone applied.
void PDFComment::setModDate(vqt::Dict& properties) {
  if (!has(properties, zqdoc::kPropModDate)) return;
  // The text is parsed and formatted anew, so the stored date is in universal time:
  // 2024-03-01T12:00:00+02:00 is written as D:20240301100000Z00'00.
  setString("M", formatCommentDate(vqt::Date::parseW3C(vqt::Value::toString(get(properties, zqdoc::kPropModDate)))));
}

void PDFComment::setCreationDate(vqt::Dict& properties) {
  if (!has(properties, zqdoc::kPropCreationDate)) return;
  setString("CreationDate",
            formatCommentDate(vqt::Date::parseW3C(vqt::Value::toString(get(properties, zqdoc::kPropCreationDate)))));
}

// --- Replies ---

bool PDFComment::isCommentSimpleReply() {
  try {
    EngineEntry entry;
    const Dictionary& d = dictionary();
    if (!d.GetOptionalReference("IRT")) return false;
    const Object state = d.Get("State");
    // A reply with a /State string records a state rather than an answer, which is valid and not
    // reported; a /State of any other type is reported as corrupt.
    if (state.IsString()) return false;
    if (!state.IsNull()) corrupt();
    const Optional<velloria::pdf::store::Name> rt = d.GetOptionalName("RT");
    // A missing or empty /RT counts as R, the default for replies; another value, such as Group,
    // does not make a plain reply.
    return !rt || rt->bytes().empty() || rt->bytes() == "R";
  } catch (...) {
    reportCurrent("PDFComment::isCommentSimpleReply", kWarning);
  }
  return false;
}

std::shared_ptr<zqdoc::Comment> PDFComment::getInReplyTo() {
  try {
    EngineEntry entry;
    PDFDocument* doc = document();
    if (!doc || !doc->store() || !doc->commentManager()) return nullptr;
    const std::optional<Reference> irt = dictionary().GetOptionalReference("IRT");
    if (!irt) return nullptr;
    const Object parent = doc->store()->ResolveReference(*irt);
    // An /IRT that leads to something other than a dictionary is reported, whereas a comment
    // without /IRT returns none quietly.
    if (!parent.IsDictionary()) corrupt();
    return doc->commentManager()->getPDFComment(AnnotationHandle{parent.AsDictionary()}, page_);
  } catch (...) {
    reportCurrent("PDFComment::getInReplyTo", kWarning);
  }
  return nullptr;
}

// --- Hit test ---

bool PDFComment::hitTest(zq::DocPoint point, double zoom) {
  // Written as a negation so that a NaN zoom is refused as well; the tolerance below divides by
  // the zoom.
  if (!document() || !(zoom > 0)) return false;
  // Plain replies never take a hit. The check stands outside the try block because it enters the
  // engine and handles its errors itself.
  if (isCommentSimpleReply()) return false;
  try {
    EngineEntry entry;
    const Rect r = getCommentRectInPageSpace(velloria::pdf::store::GetRectangle(dictionary().GetRequiredArray("Rect")),
                                             *this, static_cast<float>(zoom));
    // Dividing by the zoom keeps the margin the same size on screen: 5 page units at zoom 1, 2.5
    // at zoom 2. A rectangle from x 100 to 120 is then hit between 97.5 and 122.5, the limits
    // themselves excluded.
    const double tolerance = 5.0 / zoom;
    return r.x0 - tolerance < point.x && point.x < r.x1 + tolerance && r.y0 - tolerance < point.y &&
           point.y < r.y1 + tolerance;
  } catch (...) {
    reportCurrent("PDFComment::hitTest", kWarning);
  }
  return false;
}

// --- Displayed rectangle ---

Rect getCommentRectInPageSpace(const Rect& rect, PDFComment& comment, float zoom) {
  Rect r = rect;
  const int32_t flags = comment.dictionary().GetInteger("F", 0);
  // A NoZoom comment keeps its size on screen: its page-space size shrinks as the zoom grows, its
  // upper-left corner staying in place.
  if ((flags & kNoZoom) != 0 && zoom > 1) {
    // Only the right and bottom edges move. At zoom 2, {100, 200, 120, 220} becomes {100, 210,
    // 110, 220}; at zoom 1 or below the size is left alone.
    r.x1 = r.x0 + (r.x1 - r.x0) / zoom;
    r.y0 = r.y1 - (r.y1 - r.y0) / zoom;
  }
  if ((flags & kNoRotate) == 0) return r;
  // A NoRotate comment stays upright on a turned page: the page's rotation is undone about its
  // upper-left corner.
  double a = 1, b = 0, c = 0, d = 1;
  // These matrices are the inverses of those in unrotateRect, so a rectangle stored by setRect
  // comes back as it was given. Change both tables together.
  switch (comment.pageRotation()) {
    case 90: a = 0, b = -1, c = 1, d = 0; break;
    case 180: a = -1, b = 0, c = 0, d = -1; break;
    case 270: a = 0, b = 1, c = -1, d = 0; break;
    default: return r;
  }
  const double det = a * d - b * c;
  if (det == 0) corrupt();
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // The pivot is the upper-left corner, which the NoZoom step above leaves in place, so a comment
  // with both flags keeps one fixed point.
  const double px = r.x0, py = r.y1;
  const double e = px - (ia * px + ic * py), f = py - (ib * px + id * py);
  const double xs[4] = {r.x0, r.x1, r.x0, r.x1};
  const double ys[4] = {r.y0, r.y0, r.y1, r.y1};
  // Infinite starting bounds are replaced by the first corner, so the box encloses exactly the
  // four turned corners, negative coordinates included.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    const double x = ia * xs[i] + ic * ys[i] + e, y = ib * xs[i] + id * ys[i] + f;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
}

}  // namespace vellodoc
