// The document screen over corpus files chosen for their features (1, 4, 5 and 30 pages, with and
// without an outline, encrypted with and without restrictions, with an attachment, one that forbids
// comments) and one of 300 pages written here, on a phone and on a tablet: the toolbar shows
// exactly the buttons the document calls for (the lock and the comments button by the reader core's
// permissions, refusing at least what qpdf refuses), every button says what it is, and the screens at rest, with the
// bars faded, with the scrubber's bubble and in night mode match their approved images.
#include <fstream>
#include <sstream>

#include "../opening/OpeningTestSupport.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "app/MiraScrubber.h"
#include "platform/testing/ScreenshotComparison.h"
#include "talvoreader/QorPrefs.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

using C = MiraPDFDocumentNavigationItemConstants;
using mira::platform::Image;
using mira::platform::Ref;
using mira::testkit::CorpusFile;
using mira::testkit::CorpusFileNamed;

const char* const kFiles[] = {
    "pysample/minimal-document.pdf",      "pysample/pdflatex-4-pages.pdf",      "pysample/pdflatex-outline.pdf",
    "pdfjs/hello_world_rotated.pdf",      "pdfjs/file_pdfjs_test.pdf",          "qpdf/c-linearized.pdf",
    "qpdf/minimal-signed-restricted.pdf", "qpdf/V4.pdf",                        "pysample/with-attachment.pdf",
    "pdfjs/issue9972-1.pdf",
};

// qpdf's reading of the permissions: whether any is refused, and whether annotations may change.
struct Permissions {
  bool restricted = false;
  bool annotations = true;
};
Permissions QpdfPermissions(const std::string& path, const std::string& password) {
  std::vector<std::string> argv{"qpdf", "--show-encryption"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(path);
  const auto run = mira::testkit::RunProcess(argv, 60);
  Permissions p;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(": not allowed") == std::string::npos) continue;
    p.restricted = true;
    if (line.rfind("modify annotations", 0) == 0) p.annotations = false;
  }
  return p;
}

class DocumentScreenCorpusTest : public OpeningTest {
 protected:
  void TearDown() override {
    QorPrefs::shared().set_nightMode(false);
    OpeningTest::TearDown();
  }
  MiraDocumentViewControllerReader* show(const std::string& path) {
    loading_ = mira::platform::make<MiraDocLoaderControllerReader>(zq::String(path));
    nav->pushViewController(loading_.get(), false);
    settle();
    return dynamic_cast<MiraDocumentViewControllerReader*>(nav->topViewController());
  }
  std::string copy(const CorpusFile& f) {
    const auto to = dir.path / std::filesystem::path(f.rel).filename();
    std::filesystem::copy_file(f.path, to, std::filesystem::copy_options::overwrite_existing);
    return to.string();
  }
  static std::vector<std::string> Actions(const std::vector<Ref<mira::ui::BarButtonItem>>& items) {
    std::vector<std::string> actions;
    for (const auto& item : items)
      if (auto* b = dynamic_cast<MiraBaseUIBarButtonItem*>(item.get())) actions.push_back(b->action());
    return actions;
  }
  // The screen once the pages are painted, compared with its approved image.
  Ref<Image> shot(const std::string& name) { return expectFrameApproved("docscreen", name); }

  Ref<MiraDocLoaderControllerReader> loading_;
};

TEST_F(DocumentScreenCorpusTest, EachDocumentShowsExactlyTheButtonsItCallsFor) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  struct Case {
    std::string name, path, password;
    int pages;
    bool outline, attachments;
  };
  std::vector<Case> cases;
  for (const char* rel : kFiles) {
    const CorpusFile* f = CorpusFileNamed(rel);
    ASSERT_NE(f, nullptr) << rel;
    cases.push_back({rel, copy(*f), f->password(), f->expected_pages(), f->facts.value("has_outlines", false),
                     f->facts.value("attachments", 0) > 0});
  }
  cases.push_back({"300 pages", WriteFile(dir.path / "long.pdf", MakePdf(std::vector<PageSpec>(300))), "", 300, false, false});

  for (auto profile : {mira::platform::DeviceProfile::phone(), mira::platform::DeviceProfile::tablet()}) {
    useProfile(profile);
    int restricted = 0, refusingComments = 0, beyondQpdf = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      MiraDocumentViewControllerReader* reader = show(c.path);
      ASSERT_NE(reader, nullptr);
      MiraPDFDocumentNavigationItem* item = reader->defaultNavigationItem();
      const Permissions qpdf = QpdfPermissions(c.path, c.password);
      restricted += qpdf.restricted;
      refusingComments += !qpdf.annotations;

      // The lock and the comments button follow the reader core's permission table; whatever qpdf
      // refuses the table refuses too (the table may refuse more: edits of an encrypted file).
      QorDocViewManager* vm = reader->docViewManager();
      const bool lock = vm->hasRestrictedPermissions(), comments = vm->isOperationPermitted(1, 0, true);
      EXPECT_TRUE(lock || !qpdf.restricted);
      EXPECT_TRUE(!comments || qpdf.annotations);
      beyondQpdf += (lock != qpdf.restricted) + (comments != qpdf.annotations);
      std::vector<std::string> expected;
      if (c.pages >= 5) expected.push_back("scrubber:");
      if (c.outline) expected.push_back("bookmarks:");
      if (lock) expected.push_back("security:");
      if (c.attachments) expected.push_back("attachments:");
      EXPECT_EQ(Actions(reader->toolbarItems), expected);
      EXPECT_EQ(item->customToolbarItemsAlignment,
                c.pages >= 5 ? MiraToolbarItemsAlignmentDistributed : MiraToolbarItemsAlignmentRight);
      // A local document can always be sent to the services (its upload item).
      EXPECT_EQ(Actions(reader->navigationItem()->rightBarButtonItems),
                (std::vector<std::string>{"find:", "share:", "commentsAndTools:", "services:", "viewMode:"}));
      // Refused comments leave the button when the lock shows: a press opens the lock's screen.
      EXPECT_EQ(item->commentsAndToolsButton()->isEnabled(), comments || lock);
      // The accessibility walk: every button says what it is; the scrubber reads its page.
      for (const auto* items : {&reader->navigationItem()->rightBarButtonItems, &reader->toolbarItems}) {
        for (const auto& b : *items) {
          if (!b->isSpace() && !b->customView()) {
            EXPECT_FALSE(b->accessibilityLabel.empty()) << b->title();
          }
        }
      }
      if (c.pages >= 5) {
        EXPECT_EQ(item->scrubber()->accessibilityValue(), "Page 1 of " + std::to_string(c.pages));
      }
      // The tablet's title is the file's name.
      if (profile.idiom == mira::platform::DeviceProfile::tablet().idiom) {
        EXPECT_EQ(reader->title(), std::filesystem::path(c.path).filename().string());
      }
      closeAll();
    }
    EXPECT_GE(restricted, 1);
    EXPECT_GE(refusingComments, 1);
    std::printf("document toolbar: %zu documents, %d restricted and %d refusing comments by qpdf, %d answers "
                "stricter than qpdf's\n",
                cases.size(), restricted, refusingComments, beyondQpdf);
  }
}

TEST_F(DocumentScreenCorpusTest, TheScreensAtRestFadedScrubbingAndAtNightMatchTheirApprovedImages) {
  const CorpusFile* f = CorpusFileNamed("pdfjs/file_pdfjs_test.pdf");
  if (!f) GTEST_SKIP() << "corpus absent";
  const std::string path = copy(*f);
  for (const auto& d : BothDevices()) {
    SCOPED_TRACE(d.name);
    useProfile(d.profile);
    const std::string suffix = std::string("-") + d.name;
    MiraDocumentViewControllerReader* reader = show(path);
    ASSERT_NE(reader, nullptr);
    MiraPDFDocumentNavigationItem* item = reader->defaultNavigationItem();
    advance(1000);
    const Ref<Image> rest = shot("rest" + suffix);
    advance(C::fadeDelay() * 1000 + 500);
    ASSERT_TRUE(nav->isNavigationBarHidden());
    shot("faded" + suffix);
    item->fadeIn();
    advance(1000);
    MiraScrubber* scrubber = item->scrubber();
    scrubber->setValue(2.4);
    scrubber->sendActionsForControlEvents(mira::ui::ControlEventTouchDown);
    advance(1000);
    shot("scrubbing" + suffix);
    scrubber->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
    advance(1000);
    EXPECT_EQ(reader->docViewManager()->getCurrentPage(), 3);
    // Night mode flipped from the preference draws the pages again, in the night colours.
    reader->docViewManager()->goToPage(0, false);
    item->fadeIn();
    advance(1000);
    QorPrefs::shared().set_nightMode(true);
    advance(1000);
    const Ref<Image> night = shot("night" + suffix);
    ASSERT_TRUE(rest && night);
    EXPECT_FALSE(mira::platform::CompareImages(*night, *rest).matches);
    QorPrefs::shared().set_nightMode(false);
    closeAll();
  }
}

TEST_F(DocumentScreenCorpusTest, OpeningPlacesThePageTheSameWhetherOrNotTheBarWasLaidOutFirst) {
  // The document screen may arrive while its stack has its bar hidden (the bar laid out after the
  // pages) or shown (the pages laid out below a bar already there): either way the page opens in
  // one place.
  const CorpusFile* f = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!f) GTEST_SKIP() << "corpus absent";
  const std::string path = copy(*f);
  useProfile(mira::platform::DeviceProfile::tablet());
  std::vector<Ref<Image>> opened;
  for (const bool barFirst : {true, false}) {
    SCOPED_TRACE(barFirst ? "bar laid out first" : "pages laid out first");
    nav->setNavigationBarHidden(!barFirst, false);
    MiraDocumentViewControllerReader* reader = show(path);
    ASSERT_NE(reader, nullptr);
    advance(1000);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    opened.push_back(paintedFrame());
    ASSERT_TRUE(opened.back());
    nav->popViewControllerAnimated(false);
    settle();
  }
  const mira::platform::ScreenshotResult same = mira::platform::CompareImages(*opened[1], *opened[0]);
  EXPECT_TRUE(same.matches) << same.message;
}

}  // namespace
}  // namespace talvoreader::testing
