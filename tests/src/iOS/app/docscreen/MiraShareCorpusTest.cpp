// Sharing real documents with comments and fields: the flattened copy handed on is a sound file
// (qpdf --check) with no form fields left, whose page shows, as its own content, what the comments
// and fields drew over the original (pdftoppm renders both), and the unchanged option hands on the
// bytes of the document as saved.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "../opening/OpeningTestSupport.h"
#include "app/MiraSharePreparation.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"

namespace talvoreader::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A page as pdftoppm writes it (binary PPM), or empty.
struct Rgb {
  int width = 0, height = 0;
  std::string pixels;
  size_t count() const { return size_t(width) * size_t(height); }
  // The largest channel difference at pixel i.
  int distance(const Rgb& other, size_t i) const {
    int most = 0;
    for (size_t c = 0; c < 3; ++c)
      most = std::max(most, std::abs(int(uint8_t(pixels[i * 3 + c])) - int(uint8_t(other.pixels[i * 3 + c]))));
    return most;
  }
};

Rgb RenderFirstPage(const std::string& pdf, const std::string& out, bool hideAnnotations) {
  std::vector<std::string> argv = {"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile"};
  if (hideAnnotations) argv.push_back("-hide-annotations");
  argv.insert(argv.end(), {pdf, out});
  if (mira::testkit::RunProcess(argv).exit_code != 0) return {};
  std::istringstream in(ReadAll(out + ".ppm"));
  std::string magic;
  int maxValue = 0;
  Rgb image;
  in >> magic >> image.width >> image.height >> maxValue;
  in.get();
  if (magic != "P6" || maxValue != 255 || image.width <= 0 || image.height <= 0) return {};
  image.pixels.resize(image.count() * 3);
  in.read(image.pixels.data(), std::streamsize(image.pixels.size()));
  return in ? image : Rgb{};
}

// A channel difference within anti-aliasing noise, and the share of the comments' pixels the
// flattened page must show.
constexpr int kTolerance = 48;
constexpr double kShare = 0.95;

class ShareCorpusTest : public OpeningTest {
 protected:
  // A copy named `name` in the scratch folder of the corpus file at `rel` (saving writes the
  // document back); empty when the corpus lacks the file.
  std::string copyOf(const char* rel, const std::string& name) {
    const mira::testkit::CorpusFile* f = mira::testkit::CorpusFileNamed(rel);
    return f ? WriteFile(dir.path / name, ReadAll(f->path.string())) : std::string();
  }
  // The shown document prepared for sharing with its comments and fields drawn into its pages.
  static auto Flattened(MiraDocumentViewControllerBase* doc) {
    return MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(),
                                         MiraSharePreparation::kFlattenMode, true);
  }
};

// Flattening draws every comment and field into the page: the flattened copy, shown without
// annotations, looks like the original shown with them; the original without them looks different,
// so the comments do show on the page.
TEST_F(ShareCorpusTest, TheFlattenedCopyShowsTheCommentsAndFieldsAsPageContent) {
  if (!mira::testkit::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const char* const files[] = {"qpdf/form-fields-and-annotations.pdf", "pdfjs/annotation-square-circle.pdf",
                               "pdfjs/highlight.pdf"};
  int checked = 0;
  for (const char* rel : files) {
    SCOPED_TRACE(rel);
    const std::string name = std::to_string(checked);
    const std::string path = copyOf(rel, name + ".pdf");
    if (path.empty()) continue;
    ++checked;
    open(path);
    MiraDocumentViewControllerBase* doc = shownDocument();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->hasDocViewManager());
    const auto flattened = Flattened(doc);
    ASSERT_TRUE(flattened && flattened->isCopy());

    // What still is an annotation on the flattened page draws nothing of its own (links, comments
    // without an appearance).
    mira::testkit::CorpusFile copy;
    copy.path = flattened->path;
    const auto qpdf = mira::testkit::QpdfDocument::Load(copy);
    ASSERT_TRUE(qpdf);
    const nlohmann::json& annots = qpdf->Get(qpdf->Page(0), "/Annots");
    for (size_t i = 0; annots.is_array() && i < annots.size(); ++i) {
      const nlohmann::json& annot = qpdf->Resolve(annots[i]);
      EXPECT_TRUE(qpdf->Get(annot, "/Subtype") == "/Link" || qpdf->Get(annot, "/AP").is_null()) << annot.dump();
    }
    // The pixels the comments and fields draw over the page (the original with and without them)
    // are on the flattened page.
    const std::string out = (dir.path / name).string();
    const Rgb shown = RenderFirstPage(path, out + "-shown", false);
    const Rgb bare = RenderFirstPage(path, out + "-bare", true);
    const Rgb flat = RenderFirstPage(flattened->path, out + "-flat", false);
    ASSERT_TRUE(shown.count() && shown.count() == bare.count() && shown.count() == flat.count());
    size_t drawn = 0, kept = 0;
    for (size_t i = 0; i < shown.count(); ++i) {
      if (shown.distance(bare, i) <= kTolerance) continue;
      ++drawn;
      kept += flat.distance(shown, i) <= kTolerance;
    }
    ASSERT_GT(drawn, 100u) << "the comments put pixels on the page";
    EXPECT_GT(double(kept) / double(drawn), kShare) << kept << " of " << drawn << " pixels";
    flattened->discard();
    closeAll();
  }
  if (checked == 0) GTEST_SKIP() << "none of the files is in the corpus";
}

TEST_F(ShareCorpusTest, AFlattenedFormLeavesWithNoFieldsOrAnnotations) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string path = copyOf("qpdf/form-fields-and-annotations.pdf", "form.pdf");
  if (path.empty()) GTEST_SKIP() << "the corpus has no qpdf/form-fields-and-annotations.pdf";
  open(path);
  MiraDocumentViewControllerBase* doc = shownDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->hasDocViewManager());

  const auto flattened = Flattened(doc);
  ASSERT_TRUE(flattened);
  ASSERT_TRUE(flattened->isCopy());
  const auto check = mira::testkit::RunProcess({"qpdf", "--check", flattened->path});
  EXPECT_TRUE(check.exit_code == 0 || check.exit_code == 3) << check.out;
  const auto json = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=acroform", flattened->path});
  ASSERT_TRUE(json.exit_code == 0 || json.exit_code == 3) << json.out;
  const auto parsed = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  EXPECT_TRUE(parsed["acroform"]["fields"].empty()) << parsed["acroform"].dump();
  flattened->discard();

  // The document unchanged: the saved file's bytes, whether as itself or as a copy.
  const auto plain = MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(),
                                                   MiraSharePreparation::kCopyMode, false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(ReadAll(plain->path), ReadAll(path));
  plain->discard();
}

}  // namespace
}  // namespace talvoreader::testing
