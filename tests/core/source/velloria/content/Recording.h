// Test helpers: a parser client and a display-list consumer that write the same canonical line per
// operation, so a direct parse and a list playback can be compared line by line.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "velloria/content/ContentParser.h"
#include "velloria/content/ContentRecord.h"
#include "velloria/content/DLConsumer.h"
#include "velloria/content/DLEntry.h"
#include "velloria/content/InlineImage.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

// GCC 12 reports a false -Wrestrict for "literal" + std::string at -O3 (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace velloria::pdf::content::testing {

inline std::string F(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
  return buf;
}

inline std::string Points(const std::vector<PathPoint>& pts) {
  std::string s;
  for (const PathPoint& p : pts) {
    s += ' ';
    s += "mlch"[p.kind];
    if (p.kind != kPathClose) {
      s += F(p.x);
      s += ',';
      s += F(p.y);
    }
  }
  return s;
}

inline std::string PaintLine(const std::vector<PathPoint>& pts, int stroke, int fill, int clip) {
  return "path" + Points(pts) + " stroke=" + std::to_string(stroke) + " fill=" + std::to_string(fill) +
         " clip=" + std::to_string(clip);
}

// Records parser calls as canonical lines (paths accumulate like the builder's).
class RecordingClient : public ContentParserClient {
 public:
  std::vector<std::string> lines;

  int32_t SaveGState() override { return L("q"); }
  int32_t RestoreGState() override { return L("Q"); }
  int32_t ConcatMatrix(const float m[6]) override { return L("cm" + Six(m)); }
  int32_t SetLineWidth(float v) override { return L("w " + F(v)); }
  int32_t SetLineCap(int32_t v) override { return L("J " + std::to_string(v & 0xFF)); }
  int32_t SetLineJoin(int32_t v) override { return L("j " + std::to_string(v & 0xFF)); }
  int32_t SetMiterLimit(float v) override { return L("M " + F(v)); }
  int32_t SetDash(const Object& a, float phase) override {
    std::string s = "d";
    store::Array arr = a.AsArray();
    for (size_t i = 0; i < arr.Count(); ++i) {
      s += ' ';
      s += F(arr.GetDirect(i).NumberValue());
    }
    return L(s + " phase " + F(phase));
  }
  int32_t SetRenderingIntent(const Object& n) override {
    return L("ri " + std::to_string(RenderingIntentCode(n.NameValue())));
  }
  int32_t SetFlatness(float v) override { return L("i " + F(v)); }
  int32_t SetExtGState(const Object& n) override { return L("gs " + std::string(n.NameValue())); }
  int32_t MoveTo(float x, float y) override {
    if (!inPath_) {
      pts_.clear();
      inPath_ = true;
    }
    return P(x, y, kPathMove);
  }
  int32_t LineTo(float x, float y) override { return P(x, y, kPathLine); }
  int32_t CurveTo(float a, float b, float c, float d, float e, float f) override {
    P(a, b, kPathCurve);
    P(c, d, kPathCurve);
    return P(e, f, kPathCurve);
  }
  int32_t CurveToV(float c, float d, float e, float f) override {
    const PathPoint last = LastPoint();
    P(last.x, last.y, kPathCurve);
    P(c, d, kPathCurve);
    return P(e, f, kPathCurve);
  }
  int32_t CurveToY(float a, float b, float e, float f) override {
    P(a, b, kPathCurve);
    P(e, f, kPathCurve);
    return P(e, f, kPathCurve);
  }
  int32_t ClosePath() override { return P(0, 0, kPathClose); }
  int32_t Rectangle(float x, float y, float w, float h) override {
    if (!inPath_) {
      pts_.clear();
      inPath_ = true;
    }
    P(x, y, kPathMove);
    P(x + w, y, kPathLine);
    P(x + w, y + h, kPathLine);
    P(x, y + h, kPathLine);
    return P(0, 0, kPathClose);
  }
  int32_t DoXObject(const Object& n) override { return L("Do " + std::string(n.NameValue())); }
  int32_t InlineImage(const Object&, store::ParserInput&) override { return L("BI"); }
  int32_t PaintShading(const Object& n) override { return L("sh " + std::string(n.NameValue())); }
  int32_t Clip(int32_t eo) override {
    clip_ = eo;
    return 1;
  }
  int32_t PaintPath(int32_t stroke, int32_t fill) override {
    L(PaintLine(pts_, stroke, fill, clip_));
    pts_.clear();
    inPath_ = false;
    clip_ = 2;
    return 1;
  }
  int32_t SetColorSpace(int32_t stroke, const Object& n) override {
    return L("cs3 " + std::to_string(stroke) + " " + std::string(n.NameValue()));
  }
  int32_t SetDeviceColor(ValueVector& stack, int32_t family, int32_t stroke) override {
    static constexpr size_t kCounts[3] = {1, 3, 4};
    L("cs" + std::to_string(family) + " " + std::to_string(stroke));
    std::string s = "sc " + std::to_string(stroke);
    for (size_t i = stack.count() - kCounts[family]; i < stack.count(); ++i) {
      s += ' ';
      s += F(Num(*stack.At(i)));
    }
    return L(s);
  }
  int32_t SetColor(ValueVector& stack, int32_t stroke, int32_t pattern) override {
    std::string s = "sc " + std::to_string(stroke);
    size_t top = stack.count();
    std::string pat;
    if (pattern && stack.empty()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    if (pattern && stack.Last()->tag == store::kNameTag) {
      pat = " /" + std::string(stack.Last()->payload.name->view());
      --top;
    }
    size_t first = top;
    while (first > 0 && IsNum(*stack.At(first - 1))) --first;
    for (size_t i = first; i < top; ++i) {
      s += ' ';
      s += F(Num(*stack.At(i)));
    }
    return L(s + pat);
  }
  int32_t BeginText() override { return L("BT"); }
  int32_t EndText() override { return L("ET"); }
  int32_t SetCharSpacing(float v) override { return L("Tc " + F(v)); }
  int32_t SetWordSpacing(float v) override { return L("Tw " + F(v)); }
  int32_t SetHorizontalScaling(float v) override { return L("Tz " + F(v)); }
  int32_t SetLeading(float v) override { return L("TL " + F(v)); }
  int32_t SetFont(float size, const Object& n) override {
    return L("Tf " + std::string(n.NameValue()) + " " + F(size));
  }
  int32_t SetTextRenderMode(int32_t v) override { return L("Tr " + std::to_string(v)); }
  int32_t SetTextRise(float v) override { return L("Ts " + F(v)); }
  int32_t MoveTextPosition(float x, float y) override { return L("Td " + F(x) + " " + F(y)); }
  int32_t MoveTextPositionSetLeading(float x, float y) override { return L("TD " + F(x) + " " + F(y)); }
  int32_t SetTextMatrix(const float m[6]) override { return L("Tm" + Six(m)); }
  int32_t NextLine() override { return L("T*"); }
  int32_t ShowText(const Object& s) override { return L("Tj " + std::string(s.StringValue())); }
  int32_t ShowTextArray(const Object& a) override {
    std::string s = "TJ";
    store::Array arr = a.AsArray();
    for (size_t i = 0; i < arr.Count(); ++i) {
      store::Object e = arr.GetDirect(i);
      s += ' ';
      s += (e.IsString() ? std::string(e.StringValue()) : F(e.NumberValue()));
    }
    return L(s);
  }
  int32_t NextLineShowText(const Object& s) override {
    L("T*");
    return ShowText(s);
  }
  int32_t SetSpacingNextLineShowText(const Object& s, float aw, float ac) override {
    L("Tw " + F(aw));
    L("Tc " + F(ac));
    return NextLineShowText(s);
  }
  int32_t BeginMarkedContent(const Object& tag, const Object&) override {
    return L(std::string("BMC") + (tag.IsName() && tag.NameValue() == "Figure" ? " Figure" : ""));
  }
  int32_t EndMarkedContent() override { return L("EMC"); }

 private:
  static bool IsNum(const store::Value& v) {
    return v.tag == store::kIntegerTag || v.tag == store::kRealTag || v.tag == store::kInt64Tag;
  }
  static float Num(const store::Value& v) {
    return v.tag == store::kIntegerTag ? static_cast<float>(v.payload.integer)
           : v.tag == store::kRealTag  ? v.payload.real
                                       : static_cast<float>(*v.payload.int64);
  }
  static std::string Six(const float* m) {
    std::string s;
    for (int i = 0; i < 6; ++i) {
      s += ' ';
      s += F(m[i]);
    }
    return s;
  }
  PathPoint LastPoint() const {
    for (auto it = pts_.rbegin(); it != pts_.rend(); ++it)
      if (it->kind != kPathClose) return *it;
    return {0, 0, 0};
  }
  int32_t P(float x, float y, int32_t kind) {
    pts_.push_back({x, y, kind});
    return 1;
  }
  int32_t L(std::string s) {
    lines.push_back(std::move(s));
    return 1;
  }
  std::vector<PathPoint> pts_;
  bool inPath_ = false;
  int32_t clip_ = 2;
};

// Records playback as the same canonical lines. Throws after `stopAfter` entries when set.
class RecordingConsumer : public DLConsumer {
 public:
  std::vector<std::string> lines;
  long stopAfter = -1;
  long entries = 0;

  int32_t OnEntry() override {
    if (stopAfter >= 0 && entries >= stopAfter) throw std::runtime_error("stop");
    ++entries;
    return 0;
  }
  int32_t SetFromExtGState(const ExtGStateSettings& s) override { return L(std::string("gs ") + s.name); }
  int32_t PlayGStateBlock(Range& r, DLReader& reader) override {
    L("q");
    DLConsumer::PlayGStateBlock(r, reader);
    return L("Q");
  }
  int32_t BeginMarkedContent(bool, bool figure, int32_t, int32_t, store::ObjectResolver*, const char*) override {
    return L(std::string("BMC") + (figure ? " Figure" : ""));
  }
  int32_t EndMarkedContent() override { return L("EMC"); }
  int32_t SetRenderingIntent(int32_t v) override { return L("ri " + std::to_string(v)); }
  int32_t SetColorSpace(int32_t family, int32_t stroke, std::optional<std::string_view> name) override {
    if (family == 3) return L("cs3 " + std::to_string(stroke) + " " + std::string(*name));
    return L("cs" + std::to_string(family) + " " + std::to_string(stroke));
  }
  int32_t SetColor(int32_t stroke, std::span<const float> c, std::optional<std::string_view> pattern) override {
    std::string s = "sc " + std::to_string(stroke);
    for (float f : c) {
      s += ' ';
      s += F(f);
    }
    if (pattern) s += " /" + std::string(*pattern);
    return L(s);
  }
  int32_t ConcatMatrix(const float (&m)[6]) override { return L("cm" + Six(m)); }
  int32_t SetLineWidth(float v) override { return L("w " + F(v)); }
  int32_t SetLineCap(uint8_t v) override { return L("J " + std::to_string(v)); }
  int32_t SetLineJoin(uint8_t v) override { return L("j " + std::to_string(v)); }
  int32_t SetMiterLimit(float v) override { return L("M " + F(v)); }
  int32_t SetDash(std::span<const float> e, float phase) override {
    std::string s = "d";
    for (float f : e) {
      s += ' ';
      s += F(f);
    }
    return L(s + " phase " + F(phase));
  }
  int32_t SetFlatness(float v) override { return L("i " + F(v)); }
  int32_t BeginPath(const float (&box)[4], int32_t) override {
    lastBox = {box[0], box[1], box[2], box[3]};
    return 1;
  }
  int32_t PaintPath(DLReader&, int32_t, std::span<const PathPoint> pts, int32_t stroke, int32_t fill,
                    int32_t clip) override {
    return L(PaintLine(std::vector<PathPoint>(pts.begin(), pts.end()), stroke, fill, clip));
  }
  int32_t DoFormXObject(const char* n, const float (&)[6], const float (&)[4], DLReader&) override {
    return L(std::string("Do ") + n);
  }
  int32_t DoImageXObject(const char* n) override { return L(std::string("Do ") + n); }
  int32_t DrawInlineImage(const InlineImageDescription& d, InlineImagePipe& pipe) override {
    std::string s = "BI " + std::to_string(d.width) + "x" + std::to_string(d.height);
    for (int32_t y = 0; y < d.height; ++y) {
      const uint8_t* row = pipe.NextRow();
      for (uint32_t i = 0; row && i < pipe.RowBytes(); ++i) {
        s += ' ';
        s += std::to_string(row[i]);
      }
    }
    images.push_back(d);
    return L(s);
  }
  int32_t DoShading(const char* n) override { return L(std::string("sh ") + n); }
  int32_t SetCharSpacing(float v) override { return L("Tc " + F(v)); }
  int32_t SetWordSpacing(float v) override { return L("Tw " + F(v)); }
  int32_t SetHorizontalScaling(float v) override { return L("Tz " + F(v)); }
  int32_t SetLeading(float v) override { return L("TL " + F(v)); }
  int32_t SetTextRenderMode(uint8_t v) override { return L("Tr " + std::to_string(v)); }
  int32_t SetTextRise(float v) override { return L("Ts " + F(v)); }
  int32_t MoveTextLine(float x, float y, int32_t lead) override {
    return L(std::string(lead ? "TD " : "Td ") + F(x) + " " + F(y));
  }
  int32_t SetTextMatrix(const float (&m)[6]) override { return L("Tm" + Six(m)); }
  int32_t NextLine() override { return L("T*"); }
  int32_t SetFont(float size, const char* n) override { return L(std::string("Tf ") + n + " " + F(size)); }
  int32_t ShowText(const uint8_t* s, size_t n, TextBounds&) override {
    return L("Tj " + std::string(reinterpret_cast<const char*>(s), n));
  }
  int32_t ShowTextArray(TextArrayItem* const* items, size_t n, TextBounds&) override {
    std::string s = "TJ";
    for (size_t i = 0; i < n; ++i)
      s += " " + (items[i]->tag == store::kStringTag
                      ? std::string(reinterpret_cast<const char*>(items[i]->bytes), items[i]->length)
                      : F(items[i]->number));
    return L(s);
  }
  int32_t BeginTextObject() override { return L("BT"); }
  int32_t EndTextObject(Range&, DLReader&) override { return L("ET"); }

  std::vector<float> lastBox;
  std::vector<InlineImageDescription> images;

 private:
  static std::string Six(const float (&m)[6]) {
    std::string s;
    for (float f : m) {
      s += ' ';
      s += F(f);
    }
    return s;
  }
  int32_t L(std::string s) {
    lines.push_back(std::move(s));
    return 0;
  }
};

// Parses `content` directly with the recording client.
inline std::vector<std::string> DirectParse(const std::string& content) {
  RecordingClient client;
  ContentParser parser(std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(content)), client);
  store::ObjectHeap heap(4096, 2048);
  ValueVector operands(heap, 10);
  parser.Parse(operands);
  return client.lines;
}

inline document::PageDisplayListRef MakeList(const std::string& content,
                                             store::Optional<store::Dictionary> resources = {},
                                             store::Optional<store::Dictionary> dictionary = {}) {
  return std::make_shared<document::PageDisplayList>(
      std::make_unique<MemoryContentRecord>(content, std::move(resources), std::move(dictionary)), nullptr);
}

// Plays the whole list; returns the lines (and the error, if any, in `error`).
inline std::vector<std::string> Play(document::PageDisplayList& list, std::optional<velloria::error>* error = nullptr) {
  RecordingConsumer c;
  try {
    ConsumeContent(list, c);
  } catch (const velloria::error& e) {
    if (!error) throw;
    *error = e;
  }
  return c.lines;
}

}  // namespace velloria::pdf::content::testing

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
