// Image appearances of text fields: the host's pixels drawn over the inner rectangle and taken
// away again, the bitmap fallback for a value the field's font cannot show (the generator's calls
// and their arguments, the size at 300 dots per inch and the lowered resolution of huge fields),
// and the refusals that leave the old appearance byte for byte.
#include "OpenedDocument.h"
#include "vellodoc/BitmapAppearanceGenerator.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldLayout.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFTextBasedFieldLayout.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Store.h"
#include "zq/FileOperations.h"

#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;
using velloria::pdf::store::Object;

// Fills text field widgets with bitmaps and reads the rewritten appearance back from the document.
// Form builds a one-page PDF, Opened opens it and reads entries by path, and RecordingGenerator
// plays the host that renders text to pixels. The tests call generateAppearance,
// generateImageAppearance and removeImageAppearance, then compare the whole content stream, so
// even a changed line break fails them. In each test an EngineEntry is created after the document
// and before those calls.
constexpr int kWidget = 6;
const std::string kHelv = "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                          "/Encoding /WinAnsiEncoding >> >> >>";
// Form puts this fill before the /Tx BMC block, so it is not part of the field text and every
// expected stream starts with it.
const std::string kBackground = "0.9 g 0 0 74 26 re f";
// Two characters of three UTF-8 bytes each. WinAnsiEncoding has no code for them, which forces the
// bitmap path.
const char* const kChinese = "\xE4\xB8\xAD\xE6\x96\x87";

// Records every call as text and answers a bitmap of the asked size (or `length` bytes).
class RecordingGenerator : public zqdoc::BitmapAppearanceGenerator {
 public:
  void setText(const zq::String& text) override { calls.push_back("setText " + std::string(text.view())); }
  void setFont(const zq::String& name, float size) override { calls.push_back("setFont " + std::string(name.view()) + " " + num(size)); }
  void setAlignment(int q) override { calls.push_back("setAlignment " + std::to_string(q)); }
  void setColor(float r, float g, float b) override { calls.push_back("setColor " + num(r) + " " + num(g) + " " + num(b)); }
  void setInsets(float l, float t, float r, float b) override {
    calls.push_back("setInsets " + num(l) + " " + num(t) + " " + num(r) + " " + num(b));
  }
  void setCombCount(int cells) override { calls.push_back("setCombCount " + std::to_string(cells)); }
  void generateBitmap(int32_t w, int32_t h, int32_t dpi, bool transparent, bool single) override {
    calls.push_back("generateBitmap " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(dpi) + " " +
                    (transparent ? "1" : "0") + " " + (single ? "1" : "0"));
    width = w;
    height = h;
    // The cast comes first so that the product is computed in size_t and not in 32 bits. A set
    // length changes only the byte count; width and height still record what was asked.
    pixels.assign(length ? *length : static_cast<size_t>(w) * h * 3, 0);
    // The values wrap at 256 and repeat only after 256 bytes, so shifted or swapped bytes show up
    // when the image stream is compared.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  }
  // The pointer goes into pixels and stays valid only until the next generateBitmap call refills
  // the vector.
  const uint8_t* getBitmapData() override { return pixels.data(); }
  size_t getBitmapDataLength() override { return pixels.size(); }

  // Default stream formatting drops trailing zeros, so 10 gives "10" and 0.1f gives "0.1";
  // std::to_string would give "0.100000" and break the expected texts.
  static std::string num(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
  }
  std::vector<std::string> calls;
  std::vector<uint8_t> pixels;
  // Empty means the correct size of width × height × 3 bytes.
  std::optional<size_t> length;
  int32_t width = 0, height = 0;
};

// One page with text field widget 6 (box 74 × 26 with the default border of 1, so the content is
// 72 × 24) and its old appearance 7: a background and a text block.
std::string Form(const std::string& entries, const std::string& rect = "[0 0 74 26]") {
  PdfBuilder b;
  // Objects are numbered in the order they are added, and the references in these strings and
  // kWidget rely on it. A new object has to go at the end.
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // The page is this large so that the 2002-point field of the resolution test lies on it.
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 3000 3000] /Contents 4 0 R /Annots [6 0 R] >>");
  b.AddStream("", "");
  b.Add("<< /Fields [6 0 R] " + kHelv + " >>");
  b.Add("<< /Type /Annot /Subtype /Widget /T (f) /FT /Tx /P 3 0 R /Rect " + rect + " /AP << /N 7 0 R >> " + entries + " >>");
  // The font and ProcSet entries are here so that the tests can see whether they are kept or
  // dropped with the old text.
  b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 74 26] /Resources << /Font << /Helv 8 0 R >> /ProcSet [/PDF /Text] >>",
              kBackground + "\n/Tx BMC BT /Helv 10 Tf (old) Tj ET EMC");
  b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return b.Build(1);
}

struct Opened : testing::OpenedWidget {
  explicit Opened(const std::string& bytes) : OpenedWidget(bytes, kWidget) {}
  std::string stream(const char* path) { return OpenedWidget::stream(zq::String(path)); }
  // The warnings reported so far.
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    zq::ErrorList* list = doc->getErrorList();
    for (unsigned i = 0; i < list->getCount(); ++i) {
      // The text is copied out of the list, so the result does not depend on the list released
      // below.
      const std::string text(list->getItem(i).view());
      if (!text.empty() && text[0] == 'W') out.push_back(text);
    }
    list->release();
    return out;
  }
  // A path that leads to nothing gives type 0, which is how the tests check that a resource is
  // gone.
  int type(const char* path) { return widget()->getPropertyType(zq::String(path), false); }
  int integer(const char* path) { return widget()->getIntegerProperty(zq::String(path), -1, false); }
  std::string name(const char* path) { return std::string(widget()->getNameProperty(zq::String(path), false).view()); }
};

// The image dictionary as the table of the layout writes it.
void ExpectImageDictionary(Opened& o, int width, int height) {
  EXPECT_EQ(o.name("AP /N /Resources /XObject /VXIm0 /Type"), "XObject");
  EXPECT_EQ(o.name("AP /N /Resources /XObject /VXIm0 /Subtype"), "Image");
  EXPECT_EQ(o.integer("AP /N /Resources /XObject /VXIm0 /Width"), width);
  EXPECT_EQ(o.integer("AP /N /Resources /XObject /VXIm0 /Height"), height);
  EXPECT_EQ(o.integer("AP /N /Resources /XObject /VXIm0 /BitsPerComponent"), 8);
  EXPECT_EQ(o.name("AP /N /Resources /XObject /VXIm0 /ColorSpace"), "DeviceRGB");
  EXPECT_EQ(o.name("AP /N /Resources /XObject /VXIm0 /Filter"), "FlateDecode");
  // A colour key mask holds a lowest and a highest value for each of the three components. With
  // all six at 255 only pure white is left unpainted and lets the background through; 255 255 254
  // is still drawn.
  EXPECT_EQ(o.widget()->getArrayLength(zq::String("AP /N /Resources /XObject /VXIm0 /Mask"), false), 6);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(o.integer(("AP /N /Resources /XObject /VXIm0 /Mask /" + std::to_string(i)).c_str()), 255);
}

TEST(PDFImageAppearance, FallbackDrawsTheValueThroughTheGenerator) {
  // Grey 0.5 g reaches the generator as three equal components. Flag 4096 makes the field
  // multiline, which turns the last generateBitmap argument to 0. Flag 16777216 with /MaxLen 8
  // makes a comb, which adds setCombCount 8 and sets all insets to 0.
  const struct {
    const char* entries;
    std::vector<std::string> calls;
  } rows[] = {
      {"/DA (/Helv 10 Tf 0.5 g)",
       {"setFont Helvetica 10", std::string("setText ") + kChinese, "setAlignment 0", "setInsets 1 ", "setColor 0.5 0.5 0.5",
        "generateBitmap 300 100 300 0 1"}},
      {"/DA (/Helv 10 Tf 0.1 0.2 0.3 rg) /Q 2 /Ff 4096",
       {"setFont Helvetica 10", std::string("setText ") + kChinese, "setAlignment 2", "setInsets 1 1 1 0",
        "setColor 0.1 0.2 0.3", "generateBitmap 300 100 300 0 0"}},
      {"/DA (/Helv 10 Tf 0 g) /Ff 16777216 /MaxLen 8",
       {"setFont Helvetica 10", std::string("setText ") + kChinese, "setAlignment 0", "setCombCount 8",
        "setInsets 0 0 0 0", "setColor 0 0 0", "generateBitmap 300 100 300 0 1"}},
  };
  for (const auto& row : rows) {
    Opened o(Form(row.entries));
    EngineEntry entry;
    RecordingGenerator g;
    // The result 2 stands for a drawn bitmap; a refusal gives 0. The 72 × 24 point content at 300
    // dots per inch is 72 · 300 / 72 = 300 by 24 · 300 / 72 = 100 pixels.
    ASSERT_EQ(o.widget()->generateAppearance(zq::String(kChinese), &g), 2) << row.entries;
    // This has to stop the test on a mismatch, because the loop below indexes both lists with the
    // same counter.
    ASSERT_EQ(g.calls.size(), row.calls.size()) << row.entries;
    // Only the length of the expected text is compared, so "setInsets 1 " checks the left inset
    // and leaves the other three open. The order of the calls is checked as well.
    for (size_t i = 0; i < g.calls.size(); ++i)
      EXPECT_EQ(g.calls[i].compare(0, row.calls[i].size(), row.calls[i]), 0) << g.calls[i] << " / " << row.calls[i];
    // The old text is gone; the background is kept and the image drawn over the content.
    EXPECT_EQ(o.stream("AP /N"), kBackground + "\nq\n72 0 0 24 1 1 cm\n/VXIm0 Do\nQ\n");
    ExpectImageDictionary(o, 300, 100);
    // The dictionary names FlateDecode, yet the bytes equal the raw pixels, so stream() returns
    // decoded data.
    EXPECT_EQ(o.stream("AP /N /Resources /XObject /VXIm0"), std::string(g.pixels.begin(), g.pixels.end()));
    EXPECT_EQ(o.type("AP /N /Resources /Font"), 0);
  }
}

TEST(PDFImageAppearance, HugeFieldsGetALowerResolution) {
  // Less the border of 1 on each side, the content is 2000 points square. At 300 dots per inch
  // that would be about 8333 × 8333, or 69 million pixels.
  Opened o(Form("/DA (/Helv 10 Tf 0 g) /Ff 4096", "[0 0 2002 2002]"));
  EngineEntry entry;
  RecordingGenerator g;
  ASSERT_EQ(o.widget()->generateAppearance(zq::String(kChinese), &g), 2);
  EXPECT_LE(static_cast<int64_t>(g.width) * g.height, PDFTextBasedFieldLayout::kMaxBitmapPixels);
  // The lower bound catches a resolution cut too far: halving both sides of a bitmap just above
  // the limit would leave about a quarter of it and fail here.
  EXPECT_GT(static_cast<int64_t>(g.width) * g.height, PDFTextBasedFieldLayout::kMaxBitmapPixels / 2);
  // The image still covers the same rectangle.
  EXPECT_NE(o.stream("AP /N").find("2000 0 0 2000 1 1 cm"), std::string::npos);
}

TEST(PDFImageAppearance, RefusedBitmapsLeaveTheOldAppearance) {
  // A field 2 points wide has no content left inside its two borders. The right byte count is 300
  // · 100 · 3 = 90000, so 89999 and 90003 are both refused; longer data is not cut to fit.
  const struct {
    const char* what;
    const char* rect;
    bool generator;
    std::optional<size_t> length;
  } rows[] = {
      {"no generator", "[0 0 74 26]", false, std::nullopt},
      {"content under a pixel", "[0 0 2 26]", true, std::nullopt},
      {"short data", "[0 0 74 26]", true, size_t{300 * 100 * 3 - 1}},
      {"long data", "[0 0 74 26]", true, size_t{300 * 100 * 3 + 3}},
      {"no data", "[0 0 74 26]", true, size_t{0}},
  };
  for (const auto& row : rows) {
    Opened o(Form("/DA (/Helv 10 Tf 0 g)", row.rect));
    EngineEntry entry;
    const std::string before = o.stream("AP /N");
    RecordingGenerator g;
    g.length = row.length;
    EXPECT_EQ(o.widget()->generateAppearance(zq::String(kChinese), row.generator ? &g : nullptr), 0) << row.what;
    EXPECT_EQ(o.stream("AP /N"), before) << row.what;
    EXPECT_EQ(o.type("AP /N /Resources /XObject"), 0) << row.what;
    EXPECT_EQ(o.type("AP /N /Resources /Font"), velloria::pdf::store::kDictionaryTag) << row.what;
    // Each row opens its own document, so the count covers this refusal alone: exactly one
    // warning.
    EXPECT_EQ(o.warnings().size(), 1u) << row.what;
  }
}

std::vector<uint8_t> Picture(int width, int height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3);
  // 251 does not divide a row of 900 bytes, so the second row starts at 147 and misplaced rows are
  // noticed. No value reaches 255, so no pixel is the masked white.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i % 251);
  return p;
}

TEST(PDFImageAppearance, HostImageReplacesTheTextAndGoesAgain) {
  // The border of 2 leaves 74 - 4 = 70 by 26 - 4 = 22 points for the image.
  Opened o(Form("/DA (/Helv 10 Tf 0 g) /MK << /BC [0 0 1] >> /BS << /W 2 >>"));
  EngineEntry entry;
  const std::vector<uint8_t> first = Picture(300, 100);
  o.widget()->generateImageAppearance(first, 300, 100);
  // The kept background once, then the image over the rectangle inside the border of 2.
  EXPECT_EQ(o.stream("AP /N"), kBackground + "\nq\n70 0 0 22 2 2 cm\n/VXIm0 Do\nQ\n");
  ExpectImageDictionary(o, 300, 100);
  EXPECT_EQ(o.stream("AP /N /Resources /XObject /VXIm0"), std::string(first.begin(), first.end()));
  EXPECT_EQ(o.type("AP /N /Resources /Font"), 0);

  // Another size replaces the image and its dictionary.
  const std::vector<uint8_t> second = Picture(40, 30);
  o.widget()->generateImageAppearance(second, 40, 30);
  // The matrix is the same for 40 × 30 pixels as for 300 × 100: the image is stretched to the
  // rectangle whatever its proportions. The earlier drawing is replaced, not added to.
  EXPECT_EQ(o.stream("AP /N"), kBackground + "\nq\n70 0 0 22 2 2 cm\n/VXIm0 Do\nQ\n");
  ExpectImageDictionary(o, 40, 30);
  EXPECT_EQ(o.stream("AP /N /Resources /XObject /VXIm0"), std::string(second.begin(), second.end()));

  // Refused: a zero size or a byte count that is not width × height × 3.
  const std::string before = o.stream("AP /N");
  o.widget()->generateImageAppearance(second, 40, 0);
  // 41 · 30 · 3 is 3690, while the picture has 3600 bytes.
  o.widget()->generateImageAppearance(second, 41, 30);
  o.widget()->generateImageAppearance(std::vector<uint8_t>(), 40, 30);
  EXPECT_EQ(o.stream("AP /N"), before);
  EXPECT_EQ(o.integer("AP /N /Resources /XObject /VXIm0 /Width"), 40);

  // Removal leaves the background alone; the text that the first image replaced does not come
  // back.
  o.widget()->removeImageAppearance();
  EXPECT_EQ(o.stream("AP /N"), kBackground + "\n");
  for (const char* gone : {"AP /N /Resources /XObject", "AP /N /Resources /Font", "AP /N /Resources /ProcSet"})
    EXPECT_EQ(o.type(gone), 0) << gone;
}

}  // namespace
}  // namespace vellodoc
