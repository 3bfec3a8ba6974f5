/*
 * Builds Type 3 fonts from their glyph procedures and decides whether glyphs can be cached as
 * coverage bitmaps. The constructor numbers the procedures, reads matrix, encoding and widths,
 * then derives the boxes from the procedures' d1 operands; a procedure without them makes the font
 * draw in the page's context, with no program. Otherwise a Type3Font takes over copies of what
 * drawing needs, and its bitmap cache calls the registered rasterizer. The two renderer hooks are
 * shared by all threads under one mutex, while the stack of glyphs being drawn is kept per thread.
 */
#include "velloria/pdf/text/Type3PDFFont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/pdf/text/Encodings.h"
#include "velloria/pdf/text/SimpleWidths.h"
#include "velloria/pdf/text/ToUnicodeMap.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {

[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }

// Bytes of a glyph procedure read for its leading operator.
constexpr size_t kMetricsPrefix = 4096;

// Function-local statics are constructed on first use, so a hook can be registered during static
// initialization of another source file.
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
Type3GlyphRasterizer& Rasterizer() {
  static Type3GlyphRasterizer r;
  return r;
}
Type3TestDraw& TestDraw() {
  static Type3TestDraw t;
  return t;
}

struct ScopeEntry {
  FontKey font;
  uint32_t glyph;
};
thread_local std::vector<ScopeEntry> tScopes;

bool IsNumberStart(uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool IsWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

class Type3BitmapCache final : public fonts::BitmapCache {
 public:
  Type3BitmapCache(const fonts::Matrix& matrix, const std::array<float, 4>& textBox)
      : BitmapCache(matrix, {1, 1}), bounds_(Type3GlyphBounds(textBox, matrix)) {}

  fonts::Bitmap* RenderGlyph(const fonts::BitmapCacheKey& key, const std::shared_ptr<const fonts::Font>& program,
                             fonts::BitmapStore& store) override {
    // Intersects the glyph box with the requested bounds. The outer max keeps a disjoint request
    // empty rather than negative: a box spanning 0 to 10 and a request for 20 to 30 give x0 = 20
    // and x1 = 20.
    imaging_model::IntRect r = bounds_;
    if (key.explicit_bounds) {
      r.x0 = std::max(r.x0, key.bounds.x0);
      r.y0 = std::max(r.y0, key.bounds.y0);
      r.x1 = std::max(r.x0, std::min(r.x1, key.bounds.x1));
      r.y1 = std::max(r.y0, std::min(r.y1, key.bounds.y1));
    }
    fonts::Bitmap* bitmap = AllocateBitmap(store, r);
    fonts::Bitmap::Init(bitmap, r);
    bitmap->glyph = key.glyph;
    bitmap->phase = key.phase;
    bitmap->explicit_bounds = key.explicit_bounds;
    bitmap->bounds = key.bounds;
    const size_t bytes = static_cast<size_t>(bitmap->width()) * static_cast<size_t>(bitmap->height());
    // Coverage must be zero before any return below: glyph 0 and a missing rasterizer hand the
    // bitmap back as it is, and the rasterizer expects cleared bytes.
    std::memset(bitmap->coverage(), 0, bytes);
    if (key.glyph == 0 || bytes == 0) return bitmap;
    Type3GlyphRasterizer rasterizer;
    {
      // The hook is copied under the lock and called outside it. A glyph procedure may show
      // further Type 3 text, and rendering that on the same thread would lock this non-recursive
      // mutex again.
      std::lock_guard lock(HookMutex());
      rasterizer = Rasterizer();
    }
    if (!rasterizer) return bitmap;
    // The cast holds because Type3Font::CreateBitmapCache is what creates this cache.
    const auto& t3 = static_cast<const Type3Font&>(*program);
    const float* f = t3.GetFontMatrix();
    const fonts::Matrix& m = matrix_;
    // The font matrix is applied first, then the cache's matrix. A font scale of 0.001 under a
    // device scale of 12 gives 0.012 pixels per glyph unit.
    const fonts::Matrix glyphToDevice{f[0] * m.a + f[1] * m.c,        f[0] * m.b + f[1] * m.d,
                                      f[2] * m.a + f[3] * m.c,        f[2] * m.b + f[3] * m.d,
                                      f[4] * m.a + f[5] * m.c + m.e, f[4] * m.b + f[5] * m.d + m.f};
    Type3GlyphScope scope(t3.fontKey(), key.glyph);
    rasterizer(t3, key.glyph, glyphToDevice, r, bitmap->coverage());
    return bitmap;
  }

 private:
  imaging_model::IntRect bounds_;
};

}  // namespace

// Scans number tokens, skipping white space and % comments, until something else appears. "500 0
// 10 -20 480 700 d1" gives wx 500 and box {10, -20, 480, 700}. "500 0 d0" stores wx 500 and
// returns false, so the outputs may have been written even when the result is false.
bool ReadType3GlyphMetrics(const store::Dictionary& procedure, float* wx, std::array<float, 4>* box) {
  const std::vector<uint8_t> data = store::ReadAll(*store::GetDecodedStream(procedure), kMetricsPrefix);
  size_t i = 0;
  const size_t n = data.size();
  int count = 0;
  auto skip = [&] {
    while (i < n) {
      if (IsWhite(data[i])) {
        ++i;
      } else if (data[i] == '%') {
        while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
      } else {
        break;
      }
    }
  };
  for (;;) {
    skip();
    if (i >= n || !IsNumberStart(data[i])) return false;
    const size_t start = i;
    while (i < n && IsNumberStart(data[i])) ++i;
    const std::string token(reinterpret_cast<const char*>(data.data()) + start, i - start);
    char* endp = nullptr;
    const float v = std::strtof(token.c_str(), &endp);
    // A token is any run of digits, signs and dots, so "1-2" arrives whole; strtof stops after the
    // 1 and the mismatch is reported as corrupt data.
    if (endp != token.c_str() + token.size()) Corrupt("glyph procedure number is malformed");
    ++count;
    if (count == 1 && wx) *wx = v;
    if (count >= 3 && box) (*box)[std::min(count, 6) - 3] = v;
    if (count >= 6) {
      skip();
      if (n - i < 2) return false;
      if (data[i] == 'd' && data[i + 1] == '1') return true;
      ++i;
    }
  }
}

data_io::DataBlockStreamRef Type3FontContentRecord::OpenContentStream() { return store::GetDecodedStream(procedure_); }

Type3GlyphScope::Type3GlyphScope(const Type3PDFFont& font, uint32_t glyph)
    : Type3GlyphScope(font.GetFontKey(), glyph) {}

Type3GlyphScope::Type3GlyphScope(const FontKey& key, uint32_t glyph) {
  // Both checks come before the push. A constructor that throws gets no destructor call, so an
  // entry pushed earlier would stay on the thread's stack. With eight glyphs open, the ninth is
  // refused.
  if (tScopes.size() >= static_cast<size_t>(kMaxNesting))
    ThrowRuntimeError(kVellorRuntimeStackLimitErr, "Type 3 glyphs nested too deeply");
  for (const ScopeEntry& e : tScopes)
    if (e.font == key && e.glyph == glyph) Corrupt("Type 3 glyph draws itself");
  tScopes.push_back({key, glyph});
}

// Removes the newest entry, whichever it is, so scopes must end in reverse order and on the thread
// that opened them.
Type3GlyphScope::~Type3GlyphScope() { tScopes.pop_back(); }

int Type3GlyphScope::Depth() { return static_cast<int>(tScopes.size()); }

void SetType3GlyphRasterizer(Type3GlyphRasterizer rasterizer) {
  std::lock_guard lock(HookMutex());
  Rasterizer() = std::move(rasterizer);
}

void SetType3TestDraw(Type3TestDraw testDraw) {
  std::lock_guard lock(HookMutex());
  TestDraw() = std::move(testDraw);
}

// Transforms all four corners, since rotation or skew can make any of them the extreme one. Only
// the linear part of the matrix is used, so the rectangle is relative to the glyph origin.
imaging_model::IntRect Type3GlyphBounds(const std::array<float, 4>& b, const fonts::Matrix& m) {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  const double xs[2] = {b[0], b[2]}, ys[2] = {b[1], b[3]};
  bool first = true;
  for (double x : xs) {
    for (double y : ys) {
      const double dx = double{m.a} * x + double{m.c} * y;
      const double dy = double{m.b} * x + double{m.d} * y;
      if (first || dx < minX) minX = dx;
      if (first || dx > maxX) maxX = dx;
      if (first || dy < minY) minY = dy;
      if (first || dy > maxY) maxY = dy;
      first = false;
    }
  }
  // The text painter draws nothing larger than a bitmap may be: bound the box (and NaNs) there.
  const double lim = fonts::kMaxBitmapSide;
  // Must precede the casts below, because converting a NaN or an out-of-range double to int32_t is
  // undefined.
  auto clampD = [lim](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -lim, lim); };
  imaging_model::IntRect r;
  r.x0 = static_cast<int32_t>(std::floor(clampD(minX)));
  r.y0 = static_cast<int32_t>(std::floor(clampD(minY)));
  r.x1 = std::max(r.x0, static_cast<int32_t>(std::ceil(clampD(maxX))));
  r.y1 = std::max(r.y0, static_cast<int32_t>(std::ceil(clampD(maxY))));
  // Clamping each edge to the limit still allows a span of twice that limit, so each side is cut
  // again here.
  r.x1 = std::min(r.x1, r.x0 + fonts::kMaxBitmapSide);
  r.y1 = std::min(r.y1, r.y0 + fonts::kMaxBitmapSide);
  const int64_t w = r.x1 - r.x0;
  // An oversized area loses height only; the width and y0 stay. `w` is 64-bit, so the product
  // cannot overflow.
  if (w > 0 && w * (r.y1 - r.y0) > fonts::kMaxBitmapArea)
    r.y1 = r.y0 + static_cast<int32_t>(fonts::kMaxBitmapArea / w);
  return r;
}

Type3PDFFont::Type3PDFFont(const store::Dictionary& dict) : PDFFontWithDictionary(dict) {
  const store::Dictionary procs = dict.GetRequiredDictionary("CharProcs");
  std::vector<std::string> names;
  for (store::DictionaryIterator it(procs); !it.AtEnd(); it.Next()) {
    names.emplace_back(it.Key());
    // Names and procedures are gathered in one pass, so entry i of both belongs to glyph i + 1.
    procedures_.push_back(it.MakeKey(1));
  }
  const store::Object matrix = dict.Get("FontMatrix");
  if (!matrix.IsArray() || matrix.AsArray().Count() < 6) Corrupt("/FontMatrix is not an array of six numbers");
  for (size_t i = 0; i < 6; ++i) {
    const store::Object e = matrix.AsArray().Get(i);
    if (!e.IsNumber()) Corrupt("/FontMatrix element is not a number");
    fontMatrix_[i] = e.NumberValue();
  }

  auto info = std::make_unique<SimpleGlyphInfo>();
  // The empty first name stands for glyph 0 and shifts the rest to numbers from 1. The views point
  // into `names`, which must stay unchanged while they are in use.
  std::vector<std::string_view> programNames{std::string_view()};
  for (const std::string& s : names) programNames.push_back(s);
  SetUpSimpleEncoding(info->glyphs, programNames, dict, nullptr, true);
  ReadSimpleWidths(info->widths, dict, 0, fontMatrix_[0]);
  glyph_info_ = std::move(info);
  symbolic_ = true;

  // Has to come last: it may hand this font to the test draw and to Type3Font, which read the
  // members set above.
  ComputeType3Bounds();
}

void Type3PDFFont::ComputeType3Bounds() {
  bool haveBox = false;
  for (uint32_t g = 1; g <= procedures_.size(); ++g) {
    const store::Dictionary proc = *GetCharProc(g);
    std::array<float, 4> box{};
    if (!ReadType3GlyphMetrics(proc, nullptr, &box)) {
      needsPageResources_ = true;
      const float a = fontMatrix_[0], b = fontMatrix_[1], c = fontMatrix_[2], d = fontMatrix_[3];
      // Sizes a square that measures about one text unit after the font matrix: a scale of 0.001
      // gives a side of 1000. Rotated, skewed or uneven matrices use the root of the determinant,
      // and a singular one gives an empty box.
      const float s = (std::fabs(a) == std::fabs(d) && b == 0 && c == 0) ? std::fabs(a)
                                                                          : std::sqrt(std::fabs(a * d - b * c));
      const float unit = s > 0 ? 1 / s : 0;
      glyphBox_ = {0, 0, unit, unit};
      haveBox = true;
      break;
    }
    const std::array<float, 4> n{std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]),
                                 std::max(box[1], box[3])};
    // A box that is still empty is replaced, not merged, so a blank glyph does not pull the union
    // to the origin: {0, 0, 0, 0} followed by {10, 0, 500, 700} gives {10, 0, 500, 700}.
    if (!haveBox || glyphBox_[0] >= glyphBox_[2] || glyphBox_[1] >= glyphBox_[3]) {
      glyphBox_ = n;
      haveBox = true;
    } else if (n[2] > n[0] && n[3] > n[1]) {
      glyphBox_ = {std::min(glyphBox_[0], n[0]), std::min(glyphBox_[1], n[1]), std::max(glyphBox_[2], n[2]),
                   std::max(glyphBox_[3], n[3])};
    }
  }
  const float* f = fontMatrix_.data();
  bool first = true;
  for (float x : {glyphBox_[0], glyphBox_[2]}) {
    for (float y : {glyphBox_[1], glyphBox_[3]}) {
      const float tx = f[0] * x + f[2] * y + f[4], ty = f[1] * x + f[3] * y + f[5];
      if (first) textBox_ = {tx, ty, tx, ty};
      textBox_ = {std::min(textBox_[0], tx), std::min(textBox_[1], ty), std::max(textBox_[2], tx),
                  std::max(textBox_[3], ty)};
      first = false;
    }
  }
  // Ascent and descent vectors follow the glyph box's top and bottom through the font matrix.
  text_ascent_ = glyphBox_[3] * fontMatrix_[3];
  text_descent_ = glyphBox_[1] * fontMatrix_[3];
  // Without /Resources a procedure may rely on names from the page, which d1 does not reveal. A
  // trial draw that returns false or throws an engine error moves the font to page drawing.
  if (!needsPageResources_ && !resources()) {
    Type3TestDraw testDraw;
    {
      std::lock_guard lock(HookMutex());
      testDraw = TestDraw();
    }
    if (testDraw) {
      try {
        if (!testDraw(*this)) needsPageResources_ = true;
      } catch (const velloria::error&) {
        needsPageResources_ = true;
      }
    }
  }
  // Built after textBox_ and the flag are final, since Type3Font copies the box in its
  // constructor.
  if (!needsPageResources_) program_ = std::make_shared<Type3Font>(*this);
}

store::Optional<store::Dictionary> Type3PDFFont::GetCharProc(uint32_t glyph) const {
  if (glyph == 0 || glyph > procedures_.size()) return {};
  const store::Object v = procedures_[glyph - 1].Resolved();
  if (!v.IsStream()) Corrupt("/CharProcs value is not a stream");
  return v.AsDictionary();
}

store::Optional<store::Dictionary> Type3PDFFont::resources() const { return dict_.GetOptionalDictionary("Resources"); }

std::unique_ptr<content::ContentRecord> Type3PDFFont::MakeGlyphContentRecord(
    uint32_t glyph, store::Optional<store::Dictionary> fallbackResources) const {
  const auto proc = GetCharProc(glyph);
  if (!proc) return nullptr;
  return std::make_unique<Type3FontContentRecord>(*proc, resources(), std::move(fallbackResources));
}

uint32_t Type3PDFFont::MemorySize() const {
  return 148 + (glyph_info_ ? glyph_info_->MemorySize() : 0) + (program_ ? 32 : 0);
}

std::shared_ptr<const CharCodeMap> Type3PDFFont::BuildToUnicodeMap() const {
  try {
    return CreateToUnicodeMap(dict_, [this] { return SimpleFontFacts{true, program_, true}; });
  } catch (const velloria::error& e) {
    // Text extraction can go on without a Unicode map, so other engine errors become a null
    // result; running out of memory is passed on.
    if (e.Is(kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr)) throw;
    return nullptr;
  }
}

Type3Font::Type3Font(const Type3PDFFont& font)
    : fonts::Font(nullptr), key_(font.GetFontKey()), resources_(font.resources()) {
  for (uint32_t g = 1; g <= font.procedureCount(); ++g) procedures_.push_back(font.procedureHandle(g));
  std::copy(font.fontMatrix(), font.fontMatrix() + 6, fontMatrix_.begin());
  const float* t = font.GetTextSpaceBBox();
  textBox_ = {t[0], t[1], t[2], t[3]};
}

std::unique_ptr<content::ContentRecord> Type3Font::MakeGlyphContentRecord(uint32_t glyph) const {
  if (glyph == 0 || glyph > procedures_.size()) return nullptr;
  const store::Object v = procedures_[glyph - 1].Resolved();
  if (!v.IsStream()) Corrupt("/CharProcs value is not a stream");
  // No fallback resources are given: a program exists only for fonts judged drawable without the
  // page.
  return std::make_unique<Type3FontContentRecord>(v.AsDictionary(), resources_, store::Optional<store::Dictionary>());
}

std::unique_ptr<fonts::BitmapCache> Type3Font::CreateBitmapCache(const fonts::Matrix& matrix, bool) const {
  // The box is already in text space, so the cache must not apply the font matrix to it again.
  return std::make_unique<Type3BitmapCache>(matrix, textBox_);
}

}  // namespace velloria::pdf::text
