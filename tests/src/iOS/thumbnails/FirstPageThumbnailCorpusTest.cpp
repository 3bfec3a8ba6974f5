// The file browser's picture of corpus documents, saved as they are shown: for a plain file a PNG
// in the folder where the reader keeps a copy's thumbnail, which fits the thumbnail box and matches `pdftoppm -png -f 1
// -l 1` of page 1 at that size within the render check's tolerance; for an encrypted file (with or
// without a user password) no picture and an entry in the password register.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../docview/DocViewTestSupport.h"
#include "services_app/QorServices.h"
#include "platform/graphics/Image.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/QorPasswordProtectedFilesManager.h"
#include "reader_ios_src/QorSaveThumbnailRunnable.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorThumbnailManager.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {

MIRA_DEFINE_DOC_VIEW_TEST_APP("thumbnail-corpus")

namespace {

namespace fs = std::filesystem;
using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

constexpr int kPlainFiles = 8;
constexpr int kEncryptedFiles = 4;

// The reader's requestCanvasRedraw: hands every ready tile to the thumbnail save.
class SavingDocController : public CountingDocController {
 public:
  using CountingDocController::CountingDocController;
  void requestCanvasRedraw(QorTileKey key) override { saveFirstPageThumbnailForReadyTile(docViewManager(), key); }
};

class FirstPageThumbnailCorpusTest : public DocViewTest {
 protected:
  void SetUp() override {
    if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
    if (!mira::testkit::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm absent";
    DocViewTest::SetUp();
  }
  // A copy of the corpus file shown in the saving controller until its first page's thumbnail has
  // been painted and saved; false when it does not open.
  bool show(const CorpusFile& f, const std::string& copy) {
    fs::copy_file(f.path, copy, fs::copy_options::overwrite_existing);
    OpeningLoader* loader = loadedLoader(copy, {f.password()});
    if (!loader) return false;
    controller = mira::platform::make<SavingDocController>(loader->getDocument(), loader);
    showController();
    controller->docViewManager()->getThumbnailManager()->requestThumbnail(0, true);
    settle();
    return true;
  }
  // Where the reader keeps a document's thumbnail (this folder is none of its own: the cache).
  static std::string thumbnailOf(const std::string& path) {
    return FileOpenUtils::shared()->thumbnailPathForDocumentPath(path, false);
  }
};

bool Encrypted(const CorpusFile& f) {
  const auto it = f.facts.find("encrypted");
  return it != f.facts.end() && it->is_boolean() && it->get<bool>();
}

struct Agreement {
  double mine = 0;       // mean channel difference of the thumbnail to pdftoppm
  double between = 0;    // of pdftoppm to the second reference
  double wideShare = 0;  // channels where the references agree and the thumbnail is far from both
};

Agreement Agree(const mira::platform::Image& mine, const mira::platform::Image& ref, const mira::platform::Image* second,
                int w, int h) {
  Agreement a;
  size_t n = 0, wide = 0;
  double sumMine = 0, sumBetween = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto m = mine.pixelAt(x, y), r = ref.pixelAt(x, y);
      const auto s = second ? second->pixelAt(x, y) : r;
      const int mc[3] = {m.r, m.g, m.b}, rc[3] = {r.r, r.g, r.b}, sc[3] = {s.r, s.g, s.b};
      for (int c = 0; c < 3; ++c, ++n) {
        sumMine += std::abs(mc[c] - rc[c]);
        sumBetween += std::abs(rc[c] - sc[c]);
        if (std::abs(rc[c] - sc[c]) <= 16 && std::abs(mc[c] - rc[c]) > 64 && std::abs(mc[c] - sc[c]) > 64) ++wide;
      }
    }
  if (n == 0) return a;
  a.mine = sumMine / static_cast<double>(n);
  a.between = sumBetween / static_cast<double>(n);
  a.wideShare = static_cast<double>(wide) / static_cast<double>(n);
  return a;
}

TEST_F(FirstPageThumbnailCorpusTest, PlainFilesGetTheirFirstPageAsPdftoppmDrawsIt) {
  int files = 0;
  double worst = 0;
  for (const CorpusFile& f : Corpus()) {
    if (files >= kPlainFiles) break;
    if (Encrypted(f) || f.expected_pages() < 1 ||
        !f.facts.value("size", nlohmann::json(0)).is_number() || f.facts["size"].get<double>() > 1500000)
      continue;
    SCOPED_TRACE(f.rel);
    const std::string copy = (dir.path / ("plain-" + std::to_string(files) + ".pdf")).string();
    if (!show(f, copy)) continue;
    ++files;
    QorThumbnailManager* thumbnails = controller->docViewManager()->getThumbnailManager();
    const int boxW = thumbnails->getThumbnailWidth(), boxH = thumbnails->getThumbnailHeight();
    // The resolution that fits page 1 into the box.
    const QorDocViewNavigationState* nav = controller->docViewManager()->getNavigationState();
    const double pointsW = nav->mPagesWidthValueAtIndex(0) / nav->getDeviceScale();
    const double pointsH = nav->mPagesHeightValueAtIndex(0) / nav->getDeviceScale();
    const double dpi = 72.0 * std::min(boxW / pointsW, boxH / pointsH);
    const auto mine = mira::platform::Image::imageWithContentsOfFile(thumbnailOf(copy));
    close();
    ASSERT_TRUE(mine) << "no thumbnail PNG for the document";
    EXPECT_LE(mine->pixelWidth(), boxW);
    EXPECT_LE(mine->pixelHeight(), boxH);
    EXPECT_TRUE(mine->pixelWidth() >= boxW - 1 || mine->pixelHeight() >= boxH - 1) << "page 1 fills the box one way";

    const std::string prefix = (dir.path / "ref").string();
    std::vector<std::string> argv = {"pdftoppm", "-png", "-f", "1", "-l", "1", "-singlefile", "-r", std::to_string(dpi)};
    if (!f.password().empty()) argv.insert(argv.end(), {"-upw", f.password()});
    argv.insert(argv.end(), {copy, prefix});
    fs::remove(prefix + ".png");
    const auto run = mira::testkit::RunProcess(argv, 120);
    const auto ref = mira::platform::Image::imageWithContentsOfFile(prefix + ".png");
    if (!ref) {
      ADD_FAILURE() << "pdftoppm drew nothing: " << run.err;
      continue;
    }
    // The second reader the render check consults, when it is there.
    mira::platform::Ref<mira::platform::Image> second;
    if (mira::testkit::HaveTool("mutool")) {
      const std::string out = (dir.path / "second.png").string();
      fs::remove(out);
      std::vector<std::string> draw = {"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", out};
      if (!f.password().empty()) draw.insert(draw.end(), {"-p", f.password()});
      draw.insert(draw.end(), {copy, "1"});
      mira::testkit::RunProcess(draw, 120);
      second = mira::platform::Image::imageWithContentsOfFile(out);
    }
    // The renderers may round the page size differently by a pixel: the common part.
    int w = std::min(mine->pixelWidth(), ref->pixelWidth()), h = std::min(mine->pixelHeight(), ref->pixelHeight());
    if (second) w = std::min(w, second->pixelWidth()), h = std::min(h, second->pixelHeight());
    const Agreement a = Agree(*mine, *ref, second.get(), w, h);
    // Within the render check: the mean difference to pdftoppm stays within the two references'
    // own difference (or none without the second) plus 1.5 levels, and where the references agree
    // fewer than 0.5 % of the channels differ widely.
    EXPECT_LE(a.mine, a.between + 1.5) << "mean difference to pdftoppm " << a.mine << ", between the references "
                                       << a.between << " (" << mine->pixelWidth() << "x" << mine->pixelHeight()
                                       << " at " << dpi << " dpi)";
    EXPECT_LT(a.wideShare, 0.005);
    worst = std::max(worst, a.mine - a.between);
  }
  EXPECT_EQ(files, kPlainFiles);
  std::printf("first-page thumbnails compared with pdftoppm: %d files, largest excess over the references' own difference %.2f levels\n", files, worst);
}

TEST_F(FirstPageThumbnailCorpusTest, EncryptedFilesAreRegisteredAndGetNoPicture) {
  int withUser = 0, withoutUser = 0;
  for (const CorpusFile& f : Corpus()) {
    if (withUser + withoutUser >= kEncryptedFiles) break;
    if (!Encrypted(f)) continue;
    int& count = f.password().empty() ? withoutUser : withUser;
    if (count >= kEncryptedFiles / 2) continue;
    SCOPED_TRACE(f.rel);
    const std::string copy = (dir.path / ("locked-" + std::to_string(withUser + withoutUser) + ".pdf")).string();
    if (!show(f, copy)) continue;
    ++count;
    close();
    EXPECT_FALSE(fs::exists(thumbnailOf(copy)));
    EXPECT_TRUE(QorPasswordProtectedFilesManager::shared().isPasswordProtectedFile(QorServices::trimmedPathFromFullPath(copy)));
  }
  EXPECT_GT(withUser + withoutUser, 0);
  std::printf("encrypted files shown: %d with a user password, %d without\n", withUser, withoutUser);
}

}  // namespace
}  // namespace talvoreader::testing
