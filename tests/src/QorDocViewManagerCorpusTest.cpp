// The document-view manager on the corpus: a double tap at the centre of each text block that
// pdftotext reports finds its paragraph and zooms to it within the limits; the restricted-permissions
// answer agrees with the permission bits qpdf reports for every encrypted file; closing a form file
// (or one drawing transparency groups) reports how its recorded page uses form XObjects, as mutool
// reads that page's resources.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ShowFromStart.h"
#include "CorpusDocumentTest.h"
#include "ReaderDocumentSupport.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

struct Block {
  double x0, y0, x1, y1;  // points, y down from the top of the crop box
};

// The text blocks of one page and the page's size, from pdftotext -bbox-layout.
bool TextBlocks(const CorpusFile& f, int page, std::vector<Block>* blocks, double* width, double* height) {
  const auto r = mira::testkit::RunProcess({"pdftotext", "-bbox-layout", "-f", std::to_string(page + 1), "-l",
                                            std::to_string(page + 1), f.path.string(), "-"});
  if (r.exit_code != 0) return false;
  std::smatch m;
  static const std::regex pageRe(R"re(<page width="([0-9.]+)" height="([0-9.]+)")re");
  if (!std::regex_search(r.out, m, pageRe)) return false;
  *width = std::stod(m[1]);
  *height = std::stod(m[2]);
  static const std::regex blockRe(R"re(<block xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)")re");
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), blockRe); it != std::sregex_iterator(); ++it)
    blocks->push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return true;
}

bool Fact(const CorpusFile& f, const char* key) {
  const auto it = f.facts.find(key);
  return it != f.facts.end() && it->is_boolean() && it->get<bool>();
}
int Count(const CorpusFile& f, const char* key) {
  const auto it = f.facts.find(key);
  return it != f.facts.end() && it->is_number_integer() ? it->get<int>() : 0;
}

class QorDocViewManagerCorpusTest : public CorpusDocumentTest {
 protected:
  bool open(const CorpusFile& f, PDFViewMode mode) {
    if (!openDocument(f)) return false;
    manager = std::make_unique<QorDocViewManager>(doc.get(), loader.get(), 768, 1024);
    ShowFromStart(*manager, mode);
    return true;
  }
  void releaseViews() override { manager.reset(); }
  std::unique_ptr<QorDocViewManager> manager;
};

TEST_F(QorDocViewManagerCorpusTest, DoubleTapOnTextBlocksZoomsToTheirParagraph) {
  if (!mira::testkit::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext absent";
  int pages = 0, blocksTried = 0, found = 0, zoomed = 0, centred = 0, tapOnScreen = 0;
  for (const CorpusFile& f : Corpus()) {
    if (pages >= 20) break;
    if (Fact(f, "encrypted") || Fact(f, "broken") || Count(f, "fonts") == 0 ||
        f.expected_pages() < 1)
      continue;
    std::vector<Block> blocks;
    double width = 0, height = 0;
    if (!TextBlocks(f, 0, &blocks, &width, &height) || blocks.empty()) continue;
    SCOPED_TRACE(f.rel);
    if (!open(f, kViewModeSinglePage)) {
      closeDocument();
      continue;
    }
    const QorPageGeometry g = manager->getPageGeometry(0);
    if (g.rotation != 0 || std::abs((g.x1 - g.x0) - width) > 1 || std::abs((g.y1 - g.y0) - height) > 1) {
      closeDocument();
      continue;
    }
    ++pages;
    for (const Block& b : blocks) {
      ++blocksTried;
      const zq::RealPoint centre{g.x0 + (b.x0 + b.x1) / 2, g.y1 - (b.y0 + b.y1) / 2};
      const zq::RealPoint galley = manager->pagePointToGalley(centre, 0);
      QorPoint point{static_cast<int32_t>(galley.x), static_cast<int32_t>(galley.y)};
      manager->computeDoubleTapZoomRect(point, 0);
      const double zoom = manager->getDoubleTapZoomLevel();
      const bool paragraph = manager->getAnalyticsFlagStatus(kAnalyticsSmartZoom);
      manager->setAnalyticsFlagStatus(kAnalyticsSmartZoom, false);
      if (!paragraph) continue;
      ++found;
      // A paragraph that already fills the width leaves the zoom unset.
      if (zoom == -1) continue;
      ++zoomed;
      EXPECT_GE(zoom, manager->getMinimumZoomLevel() - 1e-9);
      EXPECT_LE(zoom, manager->getMaximumZoomLevel() + 1e-9);
      const zq::RealPoint at = manager->galleyPointToPage({double(point.x), double(point.y)}, 0);
      const double slackX = (b.x1 - b.x0) * 0.1 + 2, slackY = (b.y1 - b.y0) * 0.1 + 2;
      const double bx = at.x - g.x0, by = g.y1 - at.y;
      if (bx >= b.x0 - slackX && bx <= b.x1 + slackX && by >= b.y0 - slackY && by <= b.y1 + slackY) ++centred;
      // Zoomed about the returned centre, the tapped point stays on screen (pdftotext's blocks can
      // be smaller than the engine's paragraphs, as a table of contents cut into columns).
      const double halfW = 768 / (2 * zoom) + 1, halfH = 1024 / (2 * zoom) + 1;
      if (std::abs(at.x - centre.x) <= halfW && std::abs(at.y - centre.y) <= halfH) ++tapOnScreen;
    }
    closeDocument();
  }
  std::printf(
      "double tap: %d pages, %d blocks, %d paragraphs found, %d zoomed, %d centred in the block, %d keep the tap on "
      "screen\n",
      pages, blocksTried, found, zoomed, centred, tapOnScreen);
  ASSERT_GE(pages, 10);
  EXPECT_GE(found * 10, blocksTried * 8) << "most block centres lie on a paragraph";
  EXPECT_EQ(tapOnScreen, zoomed);
}

TEST_F(QorDocViewManagerCorpusTest, RestrictedPermissionsAgreeWithQpdf) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  // The pairs each permission bit grants, as the engine reads the bits.
  struct Grant {
    int object, operation;
    std::vector<uint32_t> bits;  // all of them needed; alternatives listed as separate grants
  };
  const std::vector<Grant> grants = {
      {0, 2, {8}},  {0, 3, {16}},  {0, 4, {2048}}, {0, 5, {4}},    {1, 0, {32}},    {1, 1, {32}},
      {1, 2, {32}}, {2, 6, {32}},  {2, 6, {256}},  {2, 0, {8, 32}}, {2, 1, {8, 32}}, {2, 2, {8, 32}},
  };
  int files = 0, agreed = 0, restricted = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!Fact(f, "encrypted")) continue;
    SCOPED_TRACE(f.rel);
    std::vector<std::string> argv = {"qpdf", "--show-encryption"};
    if (!f.password().empty()) argv.push_back("--password=" + f.password());
    argv.push_back(f.path.string());
    const auto r = mira::testkit::RunProcess(argv);
    std::smatch m;
    static const std::regex pRe(R"(P = (-?[0-9]+))");
    if (!std::regex_search(r.out, m, pRe)) continue;
    if (r.out.find("Supplied password is owner password") != std::string::npos) continue;
    if (!open(f, kViewModeSinglePage)) {
      closeDocument();
      continue;
    }
    ++files;
    const uint32_t p = static_cast<uint32_t>(std::stoll(m[1]));
    QorApp& app = QorApp::Get();
    // Copying and printing follow the permission bits qpdf reports. Edits of an encrypted file are
    // refused whatever its bits (the engine cannot write an encrypted file back), so an allowed
    // edit is always a restriction.
    const struct {
      int object, operation;
      const char* line;
    } copyPrint[] = {{0, 3, "extract for any purpose: "}, {0, 4, "print high resolution: "},
                     {0, 5, "print low resolution: "}};
    bool expected = false;
    for (const auto& c : copyPrint) {
      if (!app.isOperationAllowedForPath(doc->getFilePath(), c.object, c.operation)) continue;
      const size_t at = r.out.find(c.line);
      ASSERT_NE(at, std::string::npos) << c.line;
      const bool byQpdf = r.out.compare(at + std::strlen(c.line), 7, "allowed") == 0;
      EXPECT_EQ(manager->isOperationPermitted(c.object, c.operation, false), byQpdf)
          << "pair " << c.object << "," << c.operation << " P = " << static_cast<int32_t>(p);
      if (!byQpdf) expected = true;
    }
    for (int object = 0; object < 3; ++object)
      for (int operation : {0, 1, 2, 6})
        if (app.isOperationAllowedForPath(doc->getFilePath(), object, operation)) {
          EXPECT_FALSE(manager->isOperationPermitted(object, operation, false));
          expected = true;
        }
    const bool answer = manager->hasRestrictedPermissions();
    EXPECT_EQ(answer, expected) << "P = " << static_cast<int32_t>(p);
    if (answer == expected) ++agreed;
    if (answer) ++restricted;
    closeDocument();
  }
  std::printf("permissions: %d encrypted files opened, %d agree with qpdf, %d restricted\n", files, agreed, restricted);
  EXPECT_GT(files, 10);
}


// What mutool shows at a path of the file's objects ("null" when absent).
std::string MutoolShow(const CorpusFile& f, const std::string& path) {
  std::vector<std::string> argv = {"mutool", "show"};
  if (!f.password().empty()) argv.insert(argv.end(), {"-p", f.password()});
  argv.insert(argv.end(), {f.path.string(), path});
  return mira::testkit::RunProcess(argv).out;
}

TEST_F(QorDocViewManagerCorpusTest, ClosingAFormFileReportsItsRecordedPagesFormXObjects) {
  if (!mira::testkit::HaveTool("mutool")) GTEST_SKIP() << "mutool absent";
  int files = 0, withForms = 0;
  for (const CorpusFile& f : Corpus()) {
    // Form files, and files drawing transparency groups (form XObjects on most of their pages).
    if (Fact(f, "encrypted") || files >= 60) continue;
    if (!Fact(f, "has_acroform") && !f.has_family("transparency:group")) continue;
    SCOPED_TRACE(f.rel);
    if (!open(f, kViewModeContinuous)) {
      closeDocument();
      continue;
    }
    // Laying the pages out records one page, unless the page walk failed before reaching it.
    const QorDocument::FormXObjectRecord record = doc->getFormXObjectRecord();
    ASSERT_LE(record.size(), 1u);
    manager->docWillClose();
    ASSERT_EQ(loader->events.size(), record.size());
    if (record.empty()) {
      closeDocument();
      continue;
    }
    const auto [page, flags] = *record.begin();
    ASSERT_GE(page, 0);
    ASSERT_LT(page, manager->getNumPages());
    const std::string& event = loader->events[0];
    EXPECT_EQ(event, !flags.first ? "NO_FORM_XOBJECT"
                     : flags.second ? "FORM_XOBJECT_WITH_RESOURCES"
                                    : "FORM_XOBJECT_WITHOUT_RESOURCES");
    ++files;
    // The page's own resources, as mutool reads them (inherited resources are not followed there).
    const std::string at = "pages/" + std::to_string(page + 1) + "/Resources";
    if (MutoolShow(f, at).rfind("null", 0) == 0) {
      closeDocument();
      continue;
    }
    bool form = false, formWithResources = false;
    static const std::regex nameRe(R"(^\s*/([^\s/<\[]+)\s)");
    std::string xobjects = MutoolShow(f, at + "/XObject");
    std::istringstream lines(xobjects);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, nameRe)) continue;
      const std::string x = at + "/XObject/" + m[1].str();
      if (MutoolShow(f, x + "/Subtype").find("/Form") == std::string::npos) continue;
      form = true;
      const std::string own = MutoolShow(f, x + "/Resources");
      if (own.find('/') != std::string::npos) formWithResources = true;
    }
    EXPECT_EQ(flags.first, form);
    if (form) {
      ++withForms;
      EXPECT_EQ(flags.second, formWithResources);
    }
    closeDocument();
  }
  std::printf("form XObjects: %d files closed with a recorded page, %d recorded pages draw form XObjects\n", files, withForms);
  EXPECT_GT(files, 5);
}

}  // namespace
}  // namespace talvoreader::testing
