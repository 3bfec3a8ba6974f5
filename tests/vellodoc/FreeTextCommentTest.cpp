// Free-text comments on small documents built here: /DA built and read, appearances read back,
// text appearances from the host's lines (rotated with the page), bitmap appearances from a
// registered generator and their resolution, and new free texts saved and checked by qpdf.
#include "CommentValues.h"
#include "OpenedDocument.h"
#include "vellodoc/AppearanceFonts.h"
#include "vellodoc/BitmapAppearanceGenerator.h"
#include "vellodoc/FreeTextLayout.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFMarkupComments.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "zq/BasicStructs.h"
#include "zq/Dict.h"
#include "zq/FileOperations.h"
#include "zq/String.h"
#include "zq/Vector.h"

#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;
using velloria::pdf::store::Dictionary;
namespace fs = std::filesystem;

using testing::K;

// Gives nullopt both for an absent key and for a value that is not a number, so a test can tell
// "no size" from a size of 0.
std::optional<float> Number(const vqt::Dict& d, int id) {
  float v = 0;
  if (d.lookup(K(id), vqt::Dict::kFind) == nullptr || !propertyNumber(d.get(K(id)), v)) return std::nullopt;
  return v;
}

std::string Text(const vqt::Dict& d, int id) {
  if (d.lookup(K(id), vqt::Dict::kFind) == nullptr) return "<none>";
  return std::string(vqt::Value::toString(d.get(K(id))).view());
}

// An absent colour gives an empty vector. A colour that is present must hold all three components
// as numbers, because the optionals are dereferenced without a check.
std::vector<float> Color(const vqt::Dict& d) {
  if (d.lookup(K(zqdoc::kPropTextColor), vqt::Dict::kFind) == nullptr) return {};
  const vqt::Dict c = vqt::Dict::cast(d.get(K(zqdoc::kPropTextColor)));
  return {*Number(c, zqdoc::kPropRed), *Number(c, zqdoc::kPropGreen), *Number(c, zqdoc::kPropBlue)};
}

// The limit of 1 << 22 is 4194304 bytes, far above the 174306 bytes of the image mask, the largest
// stream these tests read.
std::string StreamText(const Dictionary& stream) {
  const std::vector<uint8_t> data = velloria::pdf::store::ReadStreamData(stream, 1 << 22);
  return std::string(data.begin(), data.end());
}

// One page (rotated by `rotate`) with a free text whose appearance names Helv, and one without
// an appearance.
std::string FreeTextFile(int rotate = 0, const std::string& da = "/Helv 12 Tf 0 0 1 rg") {
  // References are written as literal object numbers, so the order of the Add calls matters: 1
  // catalog, 2 page tree, 3 page, 4 first free text, 5 its appearance, 6 font, 7 second free text.
  // An object added in between would shift every reference after it.
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Rotate " + std::to_string(rotate) +
        " /Annots [4 0 R 7 0 R] >>");
  b.Add("<< /Type /Annot /Subtype /FreeText /Rect [10 20 210 120] /Contents (x) /DA (" + da +
        ") /AP << /N 5 0 R >> >>");
  // The text starts at 12 108 inside the box 10 20 210 120, which is 2 from the left edge and 12
  // below the top. The inset test expects those two numbers back.
  b.AddStream("/Type /XObject /Subtype /Form /BBox [10 20 210 120] /Resources << /Font << /Helv 6 0 R >> >>",
              "q 10 20 200 100 re W n BT /Helv 12 Tf 0 0 1 rg 12 108 Td (x) Tj ET Q");
  b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // The size of 0 and the components 2 and -1 are deliberately out of range, to exercise how
  // unusable /DA values are read.
  b.Add("<< /Type /Annot /Subtype /FreeText /Rect [100 200 300 250] /Contents (y) /DA (/Helv 0 Tf 2 0.5 -1 rg) >>");
  return b.Build(catalog);
}

// Index 0 is the free text with an appearance, index 1 the one without. The list of page 0 is
// filled before it is indexed; a wrong index or a comment of another kind throws instead of giving
// a bad reference.
struct Opened : testing::OpenedBytes {
  explicit Opened(const std::string& bytes) : OpenedBytes(bytes, "f.pdf") {}
  PDFFreeTextComment& at(size_t i) {
    doc->commentManager()->populatePDFCommentListFromDocument(0);
    return dynamic_cast<PDFFreeTextComment&>(*doc->commentManager()->commentsOfPage(0).at(i));
  }
};

// The host's full property set for `text` in a box `width` wide.
vqt::Dict HostProperties(const std::string& text, float width, float size = 12) {
  vqt::Dict p(16);
  p.set(K(zqdoc::kPropContents), vqt::String::fromView(text));
  p.set(K(zqdoc::kPropFontName), vqt::String("Helvetica"));
  p.set(K(zqdoc::kPropFontSize), vqt::Value::fromFloat(size));
  vqt::Dict c(3);
  // Only red is set. Green and blue are left out and come out as 0, so the expected colour
  // operator is "1 0 0 rg".
  c.set(K(zqdoc::kPropRed), vqt::Value::fromFloat(1));
  p.set(K(zqdoc::kPropTextColor), c);
  // The lines are laid out for the same text, width and size as set above. Without them
  // generateAppearance leaves an existing appearance alone, so a test that needs other metrics
  // overrides them in the returned dictionary.
  putFreeTextLayout(layoutFreeText(text, width, size), p);
  return p;
}

// Stands in for the host's generator: it records the text, font and requested size and answers
// with a plain black, opaque bitmap. The width stays 0 until generateBitmap runs, which lets a
// test prove that the generator was not called.
class FakeGenerator final : public zqdoc::BitmapAppearanceGenerator {
 public:
  explicit FakeGenerator(bool shortData = false) : shortData_(shortData) {}
  void setText(const zq::String& t) override { text = std::string(t.view()); }
  void setFont(const zq::String& n, float s) override { font = std::string(n.view()), size = s; }
  void setAlignment(int) override {}
  void setColor(float, float, float) override {}
  void setInsets(float, float, float, float) override {}
  void setCombCount(int) override {}
  void generateBitmap(int32_t w, int32_t h, int32_t d, bool, bool) override {
    width = w, height = h, dpi = static_cast<float>(d);
    // One sample per pixel, or one pixel too few for the broken generator: 209 x 834 gives 174306
    // samples, or 174305 when short. Colour takes three bytes a sample and alpha one, so both
    // buffers fall short together.
    const size_t n = size_t(w) * size_t(h) - (shortData_ ? 1 : 0);
    rgb.assign(n * 3, 0);
    alpha.assign(n, 255);
  }
  // The pointers lead into the vectors, so they hold only until the next generateBitmap refills
  // them.
  const uint8_t* getBitmapData() override { return rgb.data(); }
  size_t getBitmapDataLength() override { return rgb.size(); }
  const uint8_t* getAlphaData() override { return alpha.data(); }
  size_t getAlphaDataLength() override { return alpha.size(); }

  std::string text, font;
  float size = 0, dpi = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb, alpha;

 private:
  bool shortData_;
};

// Known typefaces get a short resource name, with bold in a name of its own. An unknown name is
// kept as it is, and an empty one still gives a complete string with a bare slash.
TEST(FreeTextCommentTest, DefaultAppearanceStrings) {
  EXPECT_EQ(buildDefaultAppearanceString("Helvetica", 12, 1, 0, 0), "/Helv 12 Tf 1 0 0 rg");
  EXPECT_EQ(buildDefaultAppearanceString("Arial,Bold", 9.5f, 0, 0.5f, 0), "/HeBl 9.5 Tf 0 0.5 0 rg");
  EXPECT_EQ(buildDefaultAppearanceString("MyFont", 10, 0, 0, 0), "/MyFont 10 Tf 0 0 0 rg");
  EXPECT_EQ(buildDefaultAppearanceString("", 0, 0, 0, 0), "/ 0 Tf 0 0 0 rg");
}

TEST(FreeTextCommentTest, ReadsFontSizeColourAndInsetsBack) {
  Opened o(FreeTextFile());
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  vqt::Dict p(16);
  o.at(0).getProperties(p);
  EXPECT_EQ(Number(p, zqdoc::kPropFontSize), 12);
  EXPECT_EQ(Color(p), (std::vector<float>{0, 0, 1}));
  // From the appearance's text position: 12 - 10 = 2 across, and 120 - 108 = 12 down from the top.
  EXPECT_EQ(Number(p, zqdoc::kPropTextInsetX), 2);
  EXPECT_EQ(Number(p, zqdoc::kPropTextInsetY), 12);
  EXPECT_EQ(Text(p, zqdoc::kPropFontName), "Helvetica");

  // Without an appearance /DA is read: colour components outside 0..1 become 0, size 0 is none.
  vqt::Dict q(16);
  o.at(1).getProperties(q);
  EXPECT_EQ(Color(q), (std::vector<float>{0, 0.5f, 0}));
  EXPECT_FALSE(Number(q, zqdoc::kPropFontSize));

  // The result tells whether BT was seen, while size and colour are read with or without it. A
  // font size of 1 under a text matrix scaled by 3 counts as 3, one gray value fills all three
  // components, and operators without operands set nothing.
  struct Case {
    const char* text;
    bool sawBT;
    std::optional<float> size;
    std::vector<float> color;
  } cases[] = {
      {"BT /Helv 10 Tf 0 g ET", true, 10, {0, 0, 0}},
      {"/Helv 10 Tf 0.5 g", false, 10, {0.5f, 0.5f, 0.5f}},
      {"BT /Helv 1 Tf 3 0 0 3 0 0 Tm 1 0 0 rg /GS0 gs ET", true, 3, {1, 0, 0}},
      {"rg Tf Td re", false, std::nullopt, {}},
      {"", false, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // A fresh dictionary for each case, so that a value from the case before cannot pass for one
    // just parsed.
    vqt::Dict r(8);
    EXPECT_EQ(o.at(1).parseAppearanceText(c.text, r), c.sawBT) << c.text;
    EXPECT_EQ(Number(r, zqdoc::kPropFontSize), c.size) << c.text;
    EXPECT_EQ(Color(r), c.color) << c.text;
  }
}

TEST(FreeTextCommentTest, TextAppearanceFollowsTheHostsLines) {
  Opened o(FreeTextFile());
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  PDFFreeTextComment& c = o.at(1);
  vqt::Dict p = HostProperties("Hi \u65e5\u672c", 200);
  // These two values fix the first baseline at 238: the top edge 250, less the line height 15,
  // plus the 3 of the descent.
  p.set(K(zqdoc::kPropLineHeight), vqt::Value::fromFloat(15));
  p.set(K(zqdoc::kPropFontDescent), vqt::Value::fromFloat(-3));
  c.generateAppearance(p);
  const Dictionary form = c.dictionary().GetRequiredDictionary("AP").GetRequiredDictionary("N");
  const std::string jp(fontNameForEncoding("UniJIS-UTF16-H"));
  const std::string content = StreamText(form);
  // One line is split into runs by font. "Hi " goes out in Helv as the hex bytes 48 69 20, then
  // the composite font takes over without a new Td, so the second run continues where the first
  // ended. The clip is the comment's own rectangle.
  EXPECT_NE(content.find("q\n100 200 200 50 re\nW\nn\nBT\n/Helv 12 Tf 1 0 0 rg\n100 238 Td\n<486920> Tj\n/" + jp +
                         " 12 Tf 1 0 0 rg\n"),
            std::string::npos)
      << content;
  EXPECT_NE(content.find("<65E5672C> Tj\nET\nQ"), std::string::npos) << content;
  // The host's font, size and colour replace the file's /DA, whose size was 0.
  EXPECT_EQ(c.getString("DA", {}), "/Helv 12 Tf 1 0 0 rg");
  const Dictionary fonts = form.GetRequiredDictionary("Resources").GetRequiredDictionary("Font");
  EXPECT_TRUE(fonts.GetRequiredDictionary("Helv").GetRequiredName("BaseFont").Equals("Helvetica"));
  EXPECT_TRUE(fonts.GetRequiredDictionary(jp).GetRequiredName("Subtype").Equals("Type0"));

  // Only the text, no lines: /DA keeps font, size and colour and the appearance stays.
  vqt::Dict only(2);
  only.set(K(zqdoc::kPropContents), vqt::String("changed"));
  c.generateAppearance(only);
  EXPECT_EQ(c.getString("DA", {}), "/Helv 12 Tf 1 0 0 rg");
  // Comparing the indirect objects shows that /N still names the very same form, not a new one
  // with equal content.
  EXPECT_EQ(c.dictionary().GetRequiredDictionary("AP").GetRequiredDictionary("N").indirectObject(),
            form.indirectObject());
}

TEST(FreeTextCommentTest, TextTurnsWithThePage) {
  Opened o(FreeTextFile(90));
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  PDFFreeTextComment& c = o.at(1);
  // The box is 200 x 50 on the page, but on a page turned by 90 the reader sees it 50 wide, so the
  // lines are laid out for 50.
  vqt::Dict p = HostProperties("Up", 50);
  c.generateAppearance(p);
  EXPECT_EQ(c.getInt("Rotate", 0), 90);
  const std::string content = StreamText(c.dictionary().GetRequiredDictionary("AP").GetRequiredDictionary("N"));
  // The matrix takes (x, y) to (-y, x). The clip 200 -300 50 200 spans x 200 to 250 and y -300 to
  // -100, which lands on x 100 to 300 and y 200 to 250, the comment's rectangle again. Searching
  // backwards from position 0 means the stream must start with this text.
  EXPECT_EQ(content.rfind("q\n100 200 200 50 re\n0 1 -1 0 0 0 cm\n200 -300 50 200 re\nW\nn\nBT\n", 0), 0u) << content;
}

// Pixels are points times dpi / 72, rounded up: 200 points at 300 dpi are 833.3, so 834. Larger
// boxes get a lower resolution, as 3000 points at 18 dpi give 750. An empty box, or one too large
// even at a very low resolution, is refused.
TEST(FreeTextCommentTest, ImageSizeKeepsTheBufferSmall) {
  struct Case {
    float a, b;
    bool ok;
    int32_t width, height;
    float dpi;
  } cases[] = {
      {200, 100, true, 834, 417, 300},  {400, 300, true, 400, 300, 72},   {300, 200, true, 600, 400, 144},
      {1000, 1000, true, 1000, 1000, 72}, {3000, 3000, true, 750, 750, 18}, {20000, 20000, false, 0, 0, 4.5f},
      {0, 100, false, 0, 0, 300},
  };
  for (const Case& c : cases) {
    // Starting from -1 makes an output that was never written fail the comparison.
    int32_t w = -1, h = -1;
    float dpi = 0;
    EXPECT_EQ(checkImageSizeForOverflow(c.a, c.b, w, h, dpi), c.ok) << c.a << "x" << c.b;
    if (!c.ok) continue;
    EXPECT_EQ(w, c.width) << c.a << "x" << c.b;
    EXPECT_EQ(h, c.height) << c.a << "x" << c.b;
    EXPECT_EQ(dpi, c.dpi) << c.a << "x" << c.b;
  }
}

TEST(FreeTextCommentTest, TextNoFontCarriesBecomesTheHostGeneratorsImage) {
  Opened o(FreeTextFile(90));
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  PDFFreeTextComment& c = o.at(1);
  const std::string arabic = "\u0645\u0631\u062d\u0628\u0627";
  vqt::Dict p = HostProperties(arabic, 200);

  // No generator, values that are no generator (a number, even a live generator's address, another
  // struct kind, a copy of the host's value, a value whose holder is gone), and a generator that
  // returns too few samples change nothing.
  c.generateAppearance(p);
  FakeGenerator generator;
  const vqt::Value notGenerators[] = {
      vqt::Value::fromInt64(int64_t(0x7fff0000) << 8),
      vqt::Value::fromInt64(static_cast<int64_t>(reinterpret_cast<intptr_t>(&generator))),
      vqt::OpaqueStruct::create(reinterpret_cast<uintptr_t>(&generator)),
  };
  for (const vqt::Value& v : notGenerators) {
    p.set(K(zqdoc::kPropBitmapGenerator), v);
    c.generateAppearance(p);
  }
  {
    const vellodoc::BitmapGeneratorValue held(&generator);
    p.set(K(zqdoc::kPropBitmapGenerator), vqt::Value::copyBlock(held.value()));
    c.generateAppearance(p);
    // The genuine value this time, but its holder ends with this block. The call after it
    // therefore sees a value with no holder, although the generator itself is still alive.
    p.set(K(zqdoc::kPropBitmapGenerator), held.value());
  }
  c.generateAppearance(p);
  EXPECT_EQ(generator.width, 0) << "no value but the live holder's names the generator";
  FakeGenerator broken(true);
  {
    const vellodoc::BitmapGeneratorValue held(&broken);
    p.set(K(zqdoc::kPropBitmapGenerator), held.value());
    c.generateAppearance(p);
  }
  // This comment came without an appearance, so any attempt above that had got through would show
  // here.
  EXPECT_FALSE(c.dictionary().Has("AP"));
  EXPECT_EQ(o.listedNaming("PDFFreeText::generateFreeTextAppearanceWithImage"), 1u);

  // This holder lives to the end of the test, so its value is still valid while the appearance is
  // generated.
  const vellodoc::BitmapGeneratorValue held(&generator);
  p.set(K(zqdoc::kPropBitmapGenerator), held.value());
  c.generateAppearance(p);
  EXPECT_EQ(generator.text, arabic);
  EXPECT_EQ(generator.font, "Helvetica");
  // Upright for the reader of the turned page: 50 points wide and 200 high at 300 dpi.
  EXPECT_EQ(generator.width, 209);
  // 50 x 300 / 72 is 208.3 and 200 x 300 / 72 is 833.3, both rounded up.
  EXPECT_EQ(generator.height, 834);
  const Dictionary form = c.dictionary().GetRequiredDictionary("AP").GetRequiredDictionary("N");
  const std::string content = StreamText(form);
  // Read from the last matrix to the first: the unit image grows to 50 x 200, the turn puts it at
  // x -200 to 0 and y 0 to 50, and the shift by 200 brings it into the form's box of 200 x 50.
  EXPECT_EQ(content, "q\n1 0 0 1 200 0 cm\n0 1 -1 0 0 0 cm\n50 0 0 200 0 0 cm\n/VXIm0 Do\nQ\n");
  const Dictionary image = form.GetRequiredDictionary("Resources").GetRequiredDictionary("XObject").GetRequiredDictionary("VXIm0");
  EXPECT_EQ(image.GetRequiredInteger("Width"), 209);
  EXPECT_EQ(image.GetRequiredInteger("Height"), 834);
  EXPECT_TRUE(image.GetRequiredName("ColorSpace").Equals("DeviceRGB"));
  const Dictionary mask = image.GetRequiredDictionary("SMask");
  EXPECT_TRUE(mask.GetRequiredName("ColorSpace").Equals("DeviceGray"));
  // The alpha samples become the soft mask, one byte for each pixel.
  EXPECT_EQ(velloria::pdf::store::ReadStreamData(mask, 1 << 22).size(), 209u * 834u);
}

TEST(FreeTextCommentTest, NewFreeTextsSaveAndPassQpdf) {
  Opened o(FreeTextFile());
  fs::path out;
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    // As the reader's host does, a generator for text no installed typeface draws (Korean, where
    // only the bootstrap's fonts are installed).
    FakeGenerator generator;
    // Declared outside the loop, because each comment's properties carry its value and need the
    // holder alive during createComment.
    const vellodoc::BitmapGeneratorValue held(&generator);
    for (const char* text : {"Plain Latin", "caf\u00e9 cafe\u0301 a\u00a0b", "\u65e5\u672c\u8a9e\u3002\u30b3\u30fc\u30d2\u30fc",
                             "\u7b80\u4f53\u4e2d\u6587 \u7e41\u9ad4\u4e2d\u6587", "\ud55c\uad6d\uc5b4 and Latin"}) {
      vqt::Dict p = HostProperties(text, 300);
      p.set(K(zqdoc::kPropBitmapGenerator), held.value());
      p.set(K(zqdoc::kPropKind), vqt::Value::fromInt(zqdoc::kCommentFreeText));
      p.set(K(zqdoc::kPropPage), vqt::Value::fromInt(0));
      vqt::Dict rect(4);
      // The rectangle is 350 - 50 = 300 wide, the width the lines were laid out for.
      rect.set(K(zqdoc::kPropLeft), vqt::Value::fromFloat(50));
      rect.set(K(zqdoc::kPropBottom), vqt::Value::fromFloat(300));
      rect.set(K(zqdoc::kPropRight), vqt::Value::fromFloat(350));
      rect.set(K(zqdoc::kPropTop), vqt::Value::fromFloat(330));
      p.set(K(zqdoc::kPropRect), rect);
      ASSERT_NE(o.doc->createComment(p), nullptr) << text;
    }
    out = o.dir.path / "saved.pdf";
    ASSERT_TRUE(o.doc->saveAsPDF(out.string().c_str()));
    // One composite font per face however many comments use it.
    const Dictionary fonts = velloria::pdf::document::GetCatalog(o.store())
                                 .GetRequiredDictionary("AcroForm")
                                 .GetRequiredDictionary("DR")
                                 .GetRequiredDictionary("Font");
    EXPECT_LE(fonts.Count(), 5u);
  }
  // The skip comes after the save, so creating and saving are still tested where qpdf is missing.
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const auto check = mira::testkit::RunProcess({"qpdf", "--check", out.string()});
  // qpdf exits with 0 only when it has neither errors nor warnings, so a warning fails the test
  // too.
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

}  // namespace
}  // namespace vellodoc
