/*
 * Builds the content stream of an appearance and packs it into a form XObject. The operator
 * functions append text through put and putNumber and keep the top state of the stack in step,
 * which lets the state setters leave out values already in force. Drawing functions such as
 * writeLineTo also pass their points to addBoundsPoint, which maps them through the tracked matrix
 * and widens the box. finishFormXObject then turns the text, box, resources and graphics state
 * entries into store objects, so it must come after the drawing. wrapFormInTransparencyGroup
 * chains two such writers around an existing form.
 */
#include "vellodoc/AppearanceWriter.h"

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/StreamEdit.h"
#include "velloria/objectstore/ValueWriter.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Rect;
using velloria::pdf::store::Reference;

namespace {

[[noreturn]] void corrupt() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr); }

// The position in this table is the blend number kept in the tracked state, so the order matters:
// 1 is written as Multiply. Numbers from 16 up fall back to Normal.
constexpr const char* kBlendModes[16] = {"Normal",    "Multiply",   "Screen",    "Overlay", "Darken",   "Lighten",
                                         "ColorDodge", "ColorBurn", "HardLight", "SoftLight", "Difference",
                                         "Exclusion", "Hue",        "Saturation", "Color",  "Luminosity"};

const char* blendName(uint32_t index) { return index < 16 ? kBlendModes[index] : "Normal"; }

constexpr char kHex[] = "0123456789ABCDEF";

// Upper-case operators set the stroke colour, lower-case ones the fill colour. kNone writes
// nothing here; writeFill and writeStroke later see it in the state and end the path unpainted.
void writeColor(AppearanceWriter& w, const AppearanceColor& c, bool stroke) {
  const float* v = c.components;
  switch (c.kind) {
    case AppearanceColor::kGray:
      w.putNumber(v[0]);
      w.put(stroke ? "G\n" : "g\n");
      break;
    case AppearanceColor::kRGB:
      // Equal components are a grey and take the shorter form: 0.5, 0.5, 0.5 becomes "0.5 g".
      if (v[0] == v[1] && v[1] == v[2]) {
        w.putNumber(v[0]);
        w.put(stroke ? "G\n" : "g\n");
      } else {
        for (int i = 0; i < 3; ++i) w.putNumber(v[i]);
        w.put(stroke ? "RG\n" : "rg\n");
      }
      break;
    case AppearanceColor::kCMYK:
      for (int i = 0; i < 4; ++i) w.putNumber(v[i]);
      w.put(stroke ? "K\n" : "k\n");
      break;
    default:
      break;
  }
}

// The box of `r` mapped through `m`.
Rect mapRect(const Rect& r, const float m[6]) {
  const float xs[2] = {r.x0, r.x1}, ys[2] = {r.y0, r.y1};
  Rect out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  // All four corners are mapped because a turn can make any of them the extreme one. The box 0, 0,
  // 10, 20 through the matrix 0 1 -1 0 0 0 becomes -20, 0, 0, 10.
  for (float x : xs)
    for (float y : ys) {
      const float X = m[0] * x + m[2] * y + m[4], Y = m[1] * x + m[3] * y + m[5];
      out.x0 = std::min(out.x0, X), out.y0 = std::min(out.y0, Y);
      out.x1 = std::max(out.x1, X), out.y1 = std::max(out.y1, Y);
    }
  return out;
}

}  // namespace

bool AppearanceColor::operator==(const AppearanceColor& o) const {
  if (kind != o.kind) return false;
  // Only the components the kind uses are compared, so leftovers in the others don't make two
  // colours differ. Two kNone colours are equal by kind alone.
  const int n = kind == kGray ? 1 : kind == kRGB ? 3 : kind == kCMYK ? 4 : 0;
  for (int i = 0; i < n; ++i)
    if (components[i] != o.components[i]) return false;
  return true;
}

std::string formatContentNumber(double value) {
  const float f = static_cast<float>(value);
  // Tested after narrowing to float, since that is the value written; content streams have no
  // notation for infinity or NaN.
  if (!std::isfinite(f)) corrupt();
  // Negative zero compares equal to 0 too, so it never appears as "-0".
  if (f == 0) return "0";
  std::string text = velloria::pdf::store::FormatReal(f);
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

AppearanceWriter::AppearanceWriter() {
  stack.reserve(10);
  // The base state exists from the start, so operators work without a writeSaveState first. Its
  // defaults match PDF's own initial values, such as line width 1 and black, which is why setting
  // those first writes nothing.
  stack.emplace_back();
}

AppearanceGState& AppearanceWriter::state() {
  if (stack.empty()) corrupt();
  return stack.back();
}

void AppearanceWriter::putNumber(double value) {
  content_.append(formatContentNumber(value));
  content_.push_back(' ');
}

void AppearanceWriter::addResource(std::string_view category, std::string_view name,
                                   std::optional<std::string_view> alias, Reference ref) {
  // The reference is not compared: a second entry with the same category, name and alias is
  // dropped and the first reference stays.
  for (const AppearanceResource& r : resources_)
    if (r.category == category && r.name == name && r.alias == alias) return;
  resources_.push_back({std::string(category), std::string(name),
                        alias ? std::optional<std::string>(std::string(*alias)) : std::nullopt, ref});
}

std::optional<Reference> AppearanceWriter::resourceReference(std::string_view category, std::string_view name) const {
  for (const AppearanceResource& r : resources_)
    if (r.category == category && r.name == name) return r.ref;
  return std::nullopt;
}

void AppearanceWriter::addBoundsPoint(float x, float y, bool stroke) {
  const AppearanceGState& s = state();
  const float* m = s.ctm;
  // Half the line width, scaled by the larger part of the matrix's first column pair: width 2
  // under a scale of 3 gives a margin of 3.
  const float margin = stroke ? s.lineWidth * 0.5f * std::max(std::fabs(m[0]), std::fabs(m[1])) : 0.0f;
  const float X = m[0] * x + m[2] * y + m[4], Y = m[1] * x + m[3] * y + m[5];
  if (!std::isfinite(X) || !std::isfinite(Y)) corrupt();
  // The slots are min x, max y, max x, min y. The start values are inverted, so the first ordinary
  // point sets all four.
  if (X - margin < bounds_[0]) bounds_[0] = X - margin, boundsTouched_ = true;
  if (Y + margin > bounds_[1]) bounds_[1] = Y + margin, boundsTouched_ = true;
  if (X + margin > bounds_[2]) bounds_[2] = X + margin, boundsTouched_ = true;
  if (Y - margin < bounds_[3]) bounds_[3] = Y - margin, boundsTouched_ = true;
}

Rect AppearanceWriter::finalBox() const {
  // bounds_ is reordered here to min x, min y, max x, max y. If nothing was drawn the box stays
  // inverted, which callers can tell from boundsTouched.
  Rect r{bounds_[0], bounds_[3], bounds_[2], bounds_[1]};
  if (boundsTouched_ && strokeMargin > 0) {
    const float g = strokeMargin / 2;
    r.x0 -= g, r.y0 -= g, r.x1 += g, r.y1 += g;
  }
  return r;
}

Reference AppearanceWriter::finishFormXObject(velloria::pdf::store::Store& store, int16_t rotation) {
  const Reference ref = store.CreateDictionaryObject();
  const Object made = store.ResolveReference(ref);
  if (!made.IsDictionary()) corrupt();
  Dictionary form = made.AsDictionary();
  velloria::pdf::store::SetStreamData(form, reinterpret_cast<const uint8_t*>(content_.data()), content_.size());
  if (content_.size() > 256) form.SetName("Filter", "FlateDecode");
  form.SetName("Type", "XObject");
  form.SetName("Subtype", "Form");
  form.SetInteger("FormType", 1);
  const Rect box = finalBox();
  Array bbox = form.GetOrCreateArray("BBox");
  const float b[4] = {box.x0, box.y0, box.x1, box.y1};
  // The index is held to the current count, so a new array is filled one place at a time and an
  // existing one is overwritten in place.
  for (size_t i = 0; i < 4; ++i) bbox.SetReal(std::min(i, bbox.Count()), b[i]);
  // Without a turn the matrix moves the box's lower left corner to the origin: a box starting at
  // 100, 200 gets the offset -100, -200.
  float m[6] = {1, 0, 0, 1, 0.0f - box.x0, 0.0f - box.y0};
  if (rotation != 0) {
    int r = rotation % 360;
    // The remainder keeps the sign of rotation, so -90 becomes 270 and reaches the exact case
    // below.
    if (r < 0) r += 360;
    float c, s;
    switch (r) {
      // Right angles use exact values, because cos and sin of a rounded pi would leave tiny
      // non-zero terms in the matrix.
      case 0: c = 1, s = 0; break;
      case 90: c = 0, s = 1; break;
      case 180: c = -1, s = 0; break;
      case 270: c = 0, s = -1; break;
      default:
        c = static_cast<float>(std::cos(r * std::numbers::pi / 180));
        s = static_cast<float>(std::sin(r * std::numbers::pi / 180));
    }
    const float cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
    const bool upright = r % 180 == 0;
    // A quarter turn swaps width and height, so the centre's coordinates are swapped as well. For
    // a box 0, 0, 40, 20 turned by 90 the centre 20, 10 lands on 10, 20, the offset is 20, 0, and
    // the result covers 0 to 20 by 0 to 40.
    const float ux = upright ? cx : cy, uy = upright ? cy : cx;
    const float turned[6] = {c, s, -s, c, ux - cx * c + cy * s - box.x0, uy - cx * s - cy * c - box.y0};
    std::copy(turned, turned + 6, m);
  }
  Array matrix = form.GetOrCreateArray("Matrix");
  for (size_t i = 0; i < 6; ++i) matrix.SetReal(std::min(i, matrix.Count()), m[i]);
  Dictionary resources = form.GetOrCreateDictionary("Resources");
  Array procSet = resources.GetOrCreateArray("ProcSet");
  procSet.SetName(0, "PDF");
  for (const AppearanceResource& r : resources_)
    resources.GetOrCreateDictionary(r.category).SetReference(r.alias ? *r.alias : r.name, r.ref);
  if (!extGStates.empty()) {
    Dictionary gs = resources.GetOrCreateDictionary("ExtGState");
    // The index makes the name, R0 for the first entry, and must agree with the names
    // writeGraphicsStateParams already put in the text. Removing or reordering entries would break
    // those uses.
    for (size_t i = 0; i < extGStates.size(); ++i) {
      // Every entry takes the store's next object number.
      const Object entryObject = Object::MakeFromIndirectObject(
          store.CreateNumberedObject(velloria::pdf::store::kDictionaryTag), &store);
      if (!entryObject.IsDictionary()) corrupt();
      const Reference entryRef = entryObject.indirectObject()->reference();
      Dictionary entry = entryObject.AsDictionary();
      entry.SetName("Type", "ExtGState");
      entry.SetBoolean("AIS", false);
      entry.SetName("BM", blendName(extGStates[i].blendMode));
      // A negative alpha means unchanged, so its key is left out and the value in force when the
      // entry is applied carries on.
      if (extGStates[i].fillAlpha >= 0) entry.SetReal("ca", extGStates[i].fillAlpha);
      if (extGStates[i].strokeAlpha >= 0) entry.SetReal("CA", extGStates[i].strokeAlpha);
      gs.SetReference(std::string("R").append(std::to_string(i)), entryRef);
    }
  }
  if (isTransparencyGroup) {
    Dictionary group = form.GetOrCreateDictionary("Group");
    group.SetName("S", "Transparency");
    if (groupIsolated) group.SetBoolean("I", true);
    if (groupKnockout) group.SetBoolean("K", true);
  }
  return ref;
}

void writeSaveState(AppearanceWriter& w) {
  w.put("q\n");
  // Taken by value before the stack can grow. Growth moves the states, so a reference from state()
  // must not be kept across this call.
  AppearanceGState copy = w.stack.empty() ? AppearanceGState() : w.stack.back();
  copy.pointX = copy.pointY = copy.startX = copy.startY = 0;
  if (w.stack.size() == w.stack.capacity()) w.stack.reserve(w.stack.size() + 10);
  w.stack.push_back(copy);
}

void writeRestoreState(AppearanceWriter& w) {
  w.put("Q\n");
  // Pairs with writeSaveState. One restore too many removes the base state, after which state()
  // throws.
  if (!w.stack.empty()) w.stack.pop_back();
}

void writeMatrix(AppearanceWriter& w, const float m[6]) {
  AppearanceGState& s = w.state();
  for (int i = 0; i < 6; ++i) w.putNumber(m[i]);
  w.put("cm\n");
  // The old values are copied first because the lines below overwrite them while still needing
  // them. The new matrix acts before the tracked one: under a scale of 2, a shift by 10, 0 adds 20
  // to the x offset.
  const float A = s.ctm[0], B = s.ctm[1], C = s.ctm[2], D = s.ctm[3], E = s.ctm[4], F = s.ctm[5];
  s.ctm[0] = m[0] * A + m[1] * C;
  s.ctm[1] = m[0] * B + m[1] * D;
  s.ctm[2] = m[2] * A + m[3] * C;
  s.ctm[3] = m[2] * B + m[3] * D;
  s.ctm[4] = m[4] * A + m[5] * C + E;
  s.ctm[5] = m[4] * B + m[5] * D + F;
}

void writeRectangle(AppearanceWriter& w, float x0, float y0, float x1, float y1) {
  AppearanceGState& s = w.state();
  // Corners may come in any order: 10, 20 and 4, 5 give "4 5 6 15 re". The current point becomes
  // the lower left corner, as the re operator leaves it.
  const float x = std::min(x0, x1), y = std::min(y0, y1);
  w.putNumber(x);
  w.putNumber(y);
  w.putNumber(std::fabs(x1 - x0));
  w.putNumber(std::fabs(y1 - y0));
  w.put("re\n");
  s.startX = s.pointX = x;
  s.startY = s.pointY = y;
  w.addBoundsPoint(x0, y1, true);
  w.addBoundsPoint(x1, y0, true);
}

void writeRectangleXYWH(AppearanceWriter& w, float x, float y, float width, float height) {
  writeRectangle(w, x, y + height, x + width, y);
}

// W takes effect with the next painting operator, so a clip that paints nothing needs writeEndPath
// after it.
void writeClip(AppearanceWriter& w) { w.put("W\n"); }
void writeEndPath(AppearanceWriter& w) { w.put("n\n"); }

void writeMoveTo(AppearanceWriter& w, float x, float y) {
  AppearanceGState& s = w.state();
  w.putNumber(x);
  w.putNumber(y);
  w.put("m\n");
  s.pointX = s.startX = x;
  s.pointY = s.startY = y;
  // A move alone widens the box, even if no line follows.
  w.addBoundsPoint(x, y, true);
}

void writeLineTo(AppearanceWriter& w, float x, float y) {
  AppearanceGState& s = w.state();
  w.putNumber(x);
  w.putNumber(y);
  w.put("l\n");
  s.pointX = x, s.pointY = y;
  w.addBoundsPoint(x, y, true);
}

void writeCurveTo(AppearanceWriter& w, float x1, float y1, float x2, float y2, float x3, float y3) {
  AppearanceGState& s = w.state();
  const float v[6] = {x1, y1, x2, y2, x3, y3};
  for (float n : v) w.putNumber(n);
  w.put("c\n");
  s.pointX = x3, s.pointY = y3;
  // A curve stays within the hull of its end and control points, so including the control points
  // may make the box larger than the curve but doesn't cut it off.
  w.addBoundsPoint(x1, y1, true);
  w.addBoundsPoint(x2, y2, true);
  w.addBoundsPoint(x3, y3, true);
}

void writeBulgeCurveTo(AppearanceWriter& w, float x, float y, double factor, double angle) {
  const AppearanceGState& s = w.state();
  const double x0 = s.pointX, y0 = s.pointY;
  const double d = std::hypot(x - x0, y - y0);
  // t1 looks from the start to the end and t2 back, so adding the angle at one and subtracting it
  // at the other puts both control points on the same side. From 0, 0 to 10, 0 with factor 0.5 and
  // a quarter turn they are 0, 5 and 10, 5.
  const double t1 = std::atan2(y - y0, x - x0), t2 = std::atan2(y0 - y, x0 - x);
  writeCurveTo(w, static_cast<float>(x0 + d * factor * std::cos(t1 + angle)),
               static_cast<float>(y0 + d * factor * std::sin(t1 + angle)),
               static_cast<float>(x + d * factor * std::cos(t2 - angle)),
               static_cast<float>(y + d * factor * std::sin(t2 - angle)), x, y);
}

void writeLineWidth(AppearanceWriter& w, float width) {
  AppearanceGState& s = w.state();
  // An equal width writes nothing. This relies on all width changes going through here, as text
  // put in directly would leave the tracked value behind.
  if (s.lineWidth == width) return;
  w.putNumber(width);
  w.put("w\n");
  s.lineWidth = width;
}

void writeLineCap(AppearanceWriter& w, int32_t cap) {
  AppearanceGState& s = w.state();
  if (s.lineCap == cap) return;
  w.put(std::to_string(cap));
  w.put(" J\n");
  s.lineCap = cap;
}

void writeDash(AppearanceWriter& w, const AppearanceDash& dash) {
  AppearanceGState& s = w.state();
  // The count is held to the ten slots of values, and the clamped count is also what gets stored,
  // so the same oversized dash is recognised when it comes again.
  const int32_t count = std::clamp(dash.count, 0, 10);
  bool same = count == s.dash.count && dash.phase == s.dash.phase;
  for (int32_t i = 0; same && i < count; ++i) same = dash.values[i] == s.dash.values[i];
  if (same) return;
  // Numbers bring their own trailing space: values 3 and 2 with phase 0 give "[3 2 ]0 d".
  w.put("[");
  for (int32_t i = 0; i < count; ++i) w.putNumber(dash.values[i]);
  w.put("]");
  w.putNumber(dash.phase);
  w.put("d\n");
  s.dash = dash;
  s.dash.count = count;
}

void writeFillColor(AppearanceWriter& w, const AppearanceColor& color) {
  AppearanceGState& s = w.state();
  if (s.fill == color) return;
  writeColor(w, color, false);
  // Stored even for kNone, where no operator was written, because writeFill decides from this
  // state.
  s.fill = color;
}

void writeStrokeColor(AppearanceWriter& w, const AppearanceColor& color) {
  AppearanceGState& s = w.state();
  if (s.stroke == color) return;
  writeColor(w, color, true);
  s.stroke = color;
}

void writeGraphicsStateParams(AppearanceWriter& w, float fillAlpha, float strokeAlpha, uint32_t blend, bool ignoreBlend) {
  AppearanceGState& s = w.state();
  const bool write = (fillAlpha >= 0 && fillAlpha != s.fillAlpha) || (strokeAlpha >= 0 && strokeAlpha != s.strokeAlpha) ||
                     (!ignoreBlend && blend != s.blendMode);
  if (write) {
    // The name is taken before the entry is added, so its number equals the entry's index.
    writeName(w, std::string("R").append(std::to_string(w.extGStates.size())));
    w.put("gs\n");
    w.extGStates.push_back({fillAlpha, strokeAlpha, blend});
  }
  if (fillAlpha >= 0) s.fillAlpha = fillAlpha;
  if (strokeAlpha >= 0) s.strokeAlpha = strokeAlpha;
  if (!ignoreBlend) s.blendMode = blend;
}

// With no fill colour the path is still ended, by n, so that it doesn't run into the next one.
void writeFill(AppearanceWriter& w) { w.put(w.state().fill.kind == AppearanceColor::kNone ? "n\n" : "f\n"); }

void writeStroke(AppearanceWriter& w) {
  AppearanceGState& s = w.state();
  if (s.stroke.kind == AppearanceColor::kNone) {
    w.put("n\n");
    return;
  }
  w.put("S\n");
  // Keeps the widest stroke painted so far; finalBox grows the box by half of it.
  w.strokeMargin = std::max(w.strokeMargin, s.lineWidth);
}

void writeName(AppearanceWriter& w, std::string_view name) {
  std::string out = "/";
  for (const char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    // Spaces, control bytes and bytes from 0x7F up are dropped, while delimiters are escaped: "A/B
    // c" becomes "/A#2FBc".
    if (b < 0x21 || b >= 0x7F) continue;
    if (std::string_view("%()<>[]{}/#").find(ch) != std::string_view::npos) {
      out.push_back('#');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back(' ');
  w.put(out);
}

void writeString(AppearanceWriter& w, std::string_view bytes, bool hex) {
  std::string out(1, hex ? '<' : '(');
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (hex) {
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else if (b < 0x20 || b >= 0x7F || ch == '\\' || ch == '(' || ch == ')') {
      out.push_back('\\');
      // Three octal digits are written each time, so a digit that follows can't be read as part of
      // the escape: "(" becomes \050.
      out.push_back(static_cast<char>('0' + (b >> 6)));
      out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
      out.push_back(static_cast<char>('0' + (b & 7)));
    } else {
      out.push_back(ch);
    }
  }
  out.append(hex ? "> " : ") ");
  w.put(out);
}

void writeBeginText(AppearanceWriter& w) {
  AppearanceGState& s = w.state();
  w.put("BT\n");
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  std::copy(identity, identity + 6, s.textMatrix);
  // Moves are relative, so the line start must return to the origin with each new text object. The
  // flag set below is what lets writeTextMove and writeShowText write.
  w.textLineX = w.textLineY = 0;
  w.inTextObject = true;
}

void writeEndText(AppearanceWriter& w) {
  AppearanceGState& s = w.state();
  w.put("ET\n");
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  std::copy(identity, identity + 6, s.textMatrix);
  w.inTextObject = false;
}

void writeTextMove(AppearanceWriter& w, float tx, float ty) {
  if (!w.inTextObject) return;
  AppearanceGState& s = w.state();
  w.putNumber(tx);
  w.putNumber(ty);
  w.put("Td\n");
  // The move counts from the start of the current line, not from the end of shown text: 72, 700
  // followed by 0, -14 ends at 72, 686.
  s.textMatrix[4] = w.textLineX + tx;
  s.textMatrix[5] = w.textLineY + ty;
  w.textLineX = s.textMatrix[4];
  w.textLineY = s.textMatrix[5];
}

void writeShowText(AppearanceWriter& w, std::string_view bytes, bool hex) {
  if (!w.inTextObject) return;
  // Shown text changes neither the tracked position nor the box, so a caller that wants its extent
  // in the box has to add points itself.
  writeString(w, bytes, hex);
  w.put("Tj\n");
}

void writeMarkedContent(AppearanceWriter& w, std::optional<std::string_view> tag) {
  // A tag opens marked content and no tag closes it, so the calls must be paired.
  if (tag) {
    writeName(w, *tag);
    w.put("BMC \n");
  } else {
    w.put("EMC\n");
  }
}

void writeXObject(AppearanceWriter& w, std::string_view name, velloria::pdf::store::Store& store, bool includeInBounds) {
  writeName(w, name);
  w.put("Do\n");
  if (!includeInBounds) return;
  // The lookup goes by name, not alias, so the form must have been added with addResource under
  // this name; otherwise it is drawn but the box doesn't grow.
  const std::optional<Reference> ref = w.resourceReference("XObject", name);
  if (!ref) return;
  const Object o = store.ResolveReference(*ref);
  if (!o.IsDictionary()) return;
  const Dictionary d = o.AsDictionary();
  Rect box;
  if (const Object b = d.Get("BBox"); b.IsArray()) box = velloria::pdf::store::GetRectangle(b.AsArray());
  float m[6] = {1, 0, 0, 1, 0, 0};
  if (const Object mo = d.Get("Matrix"); mo.IsArray()) {
    const velloria::pdf::store::Matrix mm = mo.AsArray().GetMatrix();
    const float v[6] = {mm.a, mm.b, mm.c, mm.d, mm.e, mm.f};
    std::copy(v, v + 6, m);
  }
  // The form's own Matrix is applied here and the tracked matrix follows in addBoundsPoint, the
  // same order in which a viewer places the form.
  const Rect mapped = mapRect(box, m);
  w.addBoundsPoint(mapped.x0, mapped.y0, false);
  w.addBoundsPoint(mapped.x1, mapped.y1, false);
}

Reference wrapFormInTransparencyGroup(velloria::pdf::store::Store& store, Reference inner, float opacity, uint32_t blend) {
  // Blend 0 is Normal, and an opacity below 0 or from 1 up changes nothing, so no objects are
  // made.
  if (blend == 0 && (opacity < 0 || opacity >= 1)) return inner;
  AppearanceWriter middle;
  middle.addResource("XObject", "Form", std::nullopt, inner);
  const Object innerObject = store.ResolveReference(inner);
  // The middle form becomes a transparency group unless the inner one already is one, so the inner
  // drawing is composited as a whole before opacity and blend apply.
  if (!innerObject.IsDictionary() || !innerObject.AsDictionary().Has("Group")) {
    middle.isTransparencyGroup = true;
    middle.groupIsolated = middle.groupKnockout = false;
  }
  writeXObject(middle, "Form", store, true);
  AppearanceWriter outer;
  // Opacity and blend go in as separate entries. Opacity 0.5 with blend 1 gives R0 for the alphas
  // and R1 for Multiply; an opacity of 1 writes no first entry.
  writeGraphicsStateParams(outer, opacity, opacity, 0, true);
  writeGraphicsStateParams(outer, -1, -1, blend, false);
  // The middle form must be finished before the outer one draws it, because writeXObject reads its
  // BBox and Matrix from the store.
  const Reference m = middle.finishFormXObject(store, 0);
  outer.addResource("XObject", "MWFOForm", std::nullopt, m);
  writeXObject(outer, "MWFOForm", store, true);
  return outer.finishFormXObject(store, 0);
}

}  // namespace vellodoc
