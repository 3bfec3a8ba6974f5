// Host images in every text field of corpus forms: the saved file passes qpdf's check, each
// widget's "VXIm0" has the image dictionary, and pdftoppm and mutool, drawing the page at 150
// dots per inch, show the picture scaled over the widget's inner rectangle. Taken away again, the
// image leaves no image, font or procedure-set resources.
#include "OpenedDocument.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldLayout.h"
#include "vellodoc/PDFFieldManager.h"
#include "zq/FileOperations.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
namespace fs = std::filesystem;

constexpr int kPictureWidth = 300, kPictureHeight = 100;
constexpr double kDpi = 150;
// Forms with upright widgets on unrotated pages compared against the drawn pages.
constexpr int kForms = 5;

// A smooth picture without pure white (which the colour-key mask would leave out).
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> p;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      p.insert(p.end(), {static_cast<uint8_t>(40 + x * 180 / (kPictureWidth - 1)),
                         static_cast<uint8_t>(40 + y * 180 / (kPictureHeight - 1)), 100});
  return p;
}

struct Ppm {
  int width = 0, height = 0;
  std::string pixels;
  bool read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0) return false;
    pixels.resize(static_cast<size_t>(width) * height * 3);
    in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    return in.gcount() == static_cast<std::streamsize>(pixels.size());
  }
  int at(int x, int y, int c) const { return static_cast<uint8_t>(pixels[(static_cast<size_t>(y) * width + x) * 3 + c]); }
};

// A widget drawn upright on an unrotated page whose media box is its own and the visible one.
struct Placed {
  int page = 0;
  float box[4] = {};    // media box
  float inner[4] = {};  // the image rectangle in page space
};

struct Opened : testing::OpenedFile {
  using OpenedFile::OpenedFile;
  PDFFieldManager* manager = fieldManager();
};

std::optional<Placed> Placement(PDFDocument* doc, PDFField& w) {
  const int flags = w.getIntegerProperty(zq::String("F"), 0, false);
  if (flags & (2 | 32)) return std::nullopt;  // hidden, or not to be viewed
  if (w.getPropertyType(zq::String("P /CropBox"), false) != 0) return std::nullopt;
  if (w.getIntegerProperty(zq::String("P /Rotate"), 0, false) != 0) return std::nullopt;
  if (w.getIntegerProperty(zq::String("MK /R"), 0, false) != 0) return std::nullopt;
  if (w.getArrayLength(zq::String("P /MediaBox"), false) != 4) return std::nullopt;
  Placed p;
  p.page = w.getPageIndex();
  for (int i = 0; i < 4; ++i)
    p.box[i] = w.getNumberProperty(zq::String(("P /MediaBox /" + std::to_string(i)).c_str()), 0, false);
  auto layout = PDFFieldLayoutFactory::create(doc, w.shared_from_this(), zq::String(""), nullptr);
  if (!layout || p.page < 0 || layout->rotation() != 0) return std::nullopt;
  const velloria::pdf::store::Rect r = w.getRect();
  const float x0 = std::min(r.x0, r.x1), y0 = std::min(r.y0, r.y1);
  const velloria::pdf::store::Rect in = layout->imageRect();
  p.inner[0] = x0 + in.x0;
  p.inner[1] = y0 + in.y0;
  p.inner[2] = x0 + in.x1;
  p.inner[3] = y0 + in.y1;
  // Too small to hold inner pixels worth comparing.
  if ((p.inner[2] - p.inner[0]) * kDpi / 72 < 12 || (p.inner[3] - p.inner[1]) * kDpi / 72 < 8) return std::nullopt;
  return p;
}

// The mean difference, over the pixels well inside the rectangle, between the drawn page and the
// picture scaled over the rectangle; -1 when there are none.
double MeanDifference(const Ppm& page, const Placed& p, const std::vector<uint8_t>& picture) {
  const double s = kDpi / 72;
  const int px0 = static_cast<int>(std::ceil((p.inner[0] - p.box[0]) * s)) + 2;
  const int px1 = static_cast<int>(std::floor((p.inner[2] - p.box[0]) * s)) - 2;
  const int py0 = static_cast<int>(std::ceil((p.box[3] - p.inner[3]) * s)) + 2;
  const int py1 = static_cast<int>(std::floor((p.box[3] - p.inner[1]) * s)) - 2;
  double sum = 0;
  long n = 0;
  for (int y = std::max(0, py0); y < std::min(page.height, py1); ++y) {
    for (int x = std::max(0, px0); x < std::min(page.width, px1); ++x) {
      const double u = ((x + 0.5) / s + p.box[0] - p.inner[0]) / (p.inner[2] - p.inner[0]);
      const double v = (p.inner[3] - (p.box[3] - (y + 0.5) / s)) / (p.inner[3] - p.inner[1]);
      const int ix = std::clamp(static_cast<int>(u * kPictureWidth), 0, kPictureWidth - 1);
      const int iy = std::clamp(static_cast<int>(v * kPictureHeight), 0, kPictureHeight - 1);
      for (int c = 0; c < 3; ++c)
        sum += std::abs(page.at(x, y, c) - picture[(static_cast<size_t>(iy) * kPictureWidth + ix) * 3 + c]);
      n += 3;
    }
  }
  return n ? sum / n : -1;
}

TEST(PDFImageAppearanceCorpus, HostImagesInEveryTextField) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  for (const char* tool : {"qpdf", "pdftoppm", "mutool"})
    if (!mira::testkit::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  mira::testkit::ScratchDir dir("vellodoc-image-corpus-");
  const std::vector<uint8_t> picture = Picture();
  int forms = 0;
  for (const CorpusFile& f : Corpus()) {
    if (forms == kForms) break;
    if (f.facts.value("acroform_fields", 0) <= 0 || !f.password().empty()) continue;
    if (mira::testkit::RunProcess({"qpdf", "--check", f.path.string()}).exit_code != 0) continue;
    const fs::path out = dir.path / "out.pdf";
    std::vector<Placed> placed;
    int widgets = 0;
    {
      Opened o(f.path, f.password());
      if (!o.ready() || !o.manager) continue;
      EngineEntry entry;
      if (o.doc->store() == nullptr) continue;
      std::vector<std::shared_ptr<PDFField>> texts;
      o.manager->forEachWidgetField([&](PDFField& w) {
        if (w.getFieldType() == zqdoc::kFieldText) texts.push_back(w.shared_from_this());
        return true;
      });
      // Readers draw the fields of such forms themselves.
      if (texts.empty() ||
          texts.front()->getBooleanProperty(combineKeys({"/Catalog", "AcroForm", "NeedAppearances"}), false, false))
        continue;
      for (const auto& w : texts) {
        w->generateImageAppearance(picture, kPictureWidth, kPictureHeight);
        ++widgets;
        EXPECT_EQ(w->getIntegerProperty(zq::String("AP /N /Resources /XObject /VXIm0 /Width"), 0, false), kPictureWidth)
            << f.rel;
        EXPECT_EQ(std::string(w->getNameProperty(zq::String("AP /N /Resources /XObject /VXIm0 /ColorSpace"), false).view()),
                  "DeviceRGB") << f.rel;
        EXPECT_EQ(w->getArrayLength(zq::String("AP /N /Resources /XObject /VXIm0 /Mask"), false), 6) << f.rel;
        if (auto p = Placement(o.doc, *w)) placed.push_back(*p);
      }
      ASSERT_TRUE(o.doc->saveAsPDF(out.string().c_str())) << f.rel;
      // Taken away again: the kept background only.
      for (const auto& w : texts) {
        w->removeImageAppearance();
        for (const char* gone : {"AP /N /Resources /XObject", "AP /N /Resources /Font", "AP /N /Resources /ProcSet"})
          EXPECT_EQ(w->getPropertyType(zq::String(gone), false), 0) << f.rel << " " << gone;
      }
    }
    const auto check = mira::testkit::RunProcess({"qpdf", "--check", out.string()}, 120);
    EXPECT_EQ(check.exit_code, 0) << f.rel << "\n" << check.out << check.err;
    // Forms counted are those with widgets the drawn pages can be compared at.
    if (placed.empty()) continue;
    ++forms;
    double worst = 0;
    for (const Placed& p : placed) {
      const std::string page = std::to_string(p.page + 1);
      const fs::path poppler = dir.path / "poppler", mupdf = dir.path / "mupdf.ppm";
      mira::testkit::RunProcess({"pdftoppm", "-r", "150", "-f", page, "-l", page, "-singlefile", out.string(), poppler.string()}, 120);
      mira::testkit::RunProcess({"mutool", "draw", "-q", "-r", "150", "-o", mupdf.string(), out.string(), page}, 120);
      for (const fs::path& drawn : {fs::path(poppler.string() + ".ppm"), mupdf}) {
        Ppm ppm;
        ASSERT_TRUE(ppm.read(drawn)) << f.rel << " " << drawn;
        const double d = MeanDifference(ppm, p, picture);
        EXPECT_GE(d, 0) << f.rel;
        worst = std::max(worst, d);
        EXPECT_LE(d, 3.0) << f.rel << " page " << page << " " << drawn.filename();
      }
    }
    EXPECT_GT(widgets, 0) << f.rel;
    std::printf("%s: %d text widgets, %zu compared in the drawn pages, mean difference at most %.2f\n", f.rel.c_str(),
                widgets, placed.size(), worst);
  }
  EXPECT_EQ(forms, kForms);
}

}  // namespace
}  // namespace vellodoc
