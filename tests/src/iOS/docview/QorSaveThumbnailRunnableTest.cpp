// The file browser's picture of a document, saved each time the first page's thumbnail has been
// painted: beside the document as PNG for a plain file of the library (in the cache folder for one
// outside it), nothing but the password register's entry
// for an encrypted one, nothing in night mode or for a file in the attachments folder, and nothing
// once the document has closed with a save still queued.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DocViewTestSupport.h"
#include "services_app/QorServices.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "reader_ios_src/QorPasswordProtectedFilesManager.h"
#include "reader_ios_src/QorSaveThumbnailRunnable.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorThumbnailManager.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;

// The reader's requestCanvasRedraw: hands every ready tile to the thumbnail save.
class SavingDocController : public CountingDocController {
 public:
  using CountingDocController::CountingDocController;
  // The base class's redraw is not called here; the tile's key goes straight to the save function,
  // and the counter moves only when that function answers true.
  void requestCanvasRedraw(QorTileKey key) override {
    if (saveFirstPageThumbnailForReadyTile(docViewManager(), key)) ++saves;
  }
  // Counts saves accepted, not files written: an encrypted document raises it although no PNG
  // appears.
  int saves = 0;
};

// Each test writes a PDF, opens it through openSaving, paints page 0's thumbnail, and then looks
// at the disk, the password register and the notifications collected in `notified`.
class QorSaveThumbnailRunnableTest : public DocViewTest {
 protected:
  void SetUp() override {
    DocViewTest::SetUp();
    // The observer captures this, so its token is kept and the observer removed in TearDown. A
    // notification without a file name is recorded as "?", which equals no path and so fails the
    // comparisons instead of going unnoticed.
    token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        FileOpenUtilsConstants::notificationThumbnailForFileBrowserUpdated(), nullptr,
        [this](const mira::platform::Notification& n) {
          const auto* name = n.userInfo[FileOpenUtilsConstants::thumbnailForFileBrowserUpdatedFilename()].asString();
          notified.push_back(name ? *name : "?");
        });
  }
  // The process id in the name keeps test processes running side by side out of each other's
  // folder. The folder is created on each call, so callers can write into it right away.
  fs::path library() const {
    const fs::path folder = fs::path(mira::platform::FileManager::documentsDirectory()) /
                            ("thumbnails-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
  }
  // Night mode, the attachments folder and the background thread outlive a test, so all are put
  // back here. The thread is resumed only if still paused, which happens when an assertion ends a
  // test between its pause and its resume.
  void TearDown() override {
    fs::remove_all(library());
    mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
    docViewApp().setNightMode(false);
    docViewApp().attachments = "/nonexistent/attachments";
    if (QorThreadManager::isBackgroundThreadPaused()) QorThreadManager::resumeBackgroundThread();
    DocViewTest::TearDown();
  }
  // The documents are the library's (a folder of the test's own in Documents) unless `in` says
  // otherwise.
  std::string plainPdf(const std::string& name, const fs::path& in = {}) {
    // Two pages: the first is 300 by 500, whose ratio of 0.6 is measured below, and the second
    // serves as the page whose thumbnail must not be saved.
    return WriteFile((in.empty() ? library() : in) / name, MakePdf({{"[0 0 300 500]"}, {}}));
  }
  // Encrypts a plain copy with qpdf; the copy stays in the library under its "plain-" name. An
  // empty user password gives a file that opens without asking and is still encrypted. A qpdf
  // failure is recorded but does not stop the test here, and the path is returned all the same.
  std::string encryptedPdf(const std::string& name, const std::string& user) {
    const std::string plain = plainPdf("plain-" + name);
    const std::string locked = (library() / name).string();
    const auto r = mira::testkit::RunProcess({"qpdf", "--encrypt", user, "owner", "256", "--", plain, locked});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return locked;
  }
  // Opens the file in the saving controller; null when it does not open.
  SavingDocController* openSaving(const std::string& path, std::vector<std::string> passwords = {}) {
    // The fixture's `controller` keeps the new controller, so the raw pointer returned is for use
    // only while that controller is the current one.
    OpeningLoader* loader = loadedLoader(path, std::move(passwords));
    if (!loader) return nullptr;
    auto c = mira::platform::make<SavingDocController>(loader->getDocument(), loader);
    controller = c;
    showController();
    return c.get();
  }
  // Needs an open document, as it goes through `controller` without a check.
  QorThumbnailManager* thumbnails() const { return controller->docViewManager()->getThumbnailManager(); }
  // Paints page 0's thumbnail and lets the save run.
  void paintFirstThumbnail() {
    thumbnails()->requestThumbnail(0, true);
    settle();
  }
  // The picture keeps the document's whole name, extension included: /a/b.pdf gives
  // /a/.thumbnails/b.pdf, although the content is PNG.
  static std::string thumbnailOf(const std::string& path) {
    const fs::path p(path);
    return (p.parent_path() / ".thumbnails" / p.filename()).string();
  }
  // The register is asked with the trimmed path, not the full one, so the path is converted first.
  static bool registered(const std::string& path) {
    return QorPasswordProtectedFilesManager::shared().isPasswordProtectedFile(QorServices::trimmedPathFromFullPath(path));
  }

  Ref<mira::platform::Object> token;
  std::vector<std::string> notified;
};

TEST_F(QorSaveThumbnailRunnableTest, APlainDocumentGetsItsFirstPageBesideIt) {
  const std::string path = plainPdf("plain.pdf");
  SavingDocController* c = openSaving(path);
  ASSERT_NE(c, nullptr);
  paintFirstThumbnail();
  // A lower bound, so the test does not depend on how often the tile is reported ready.
  EXPECT_GE(c->saves, 1);
  const auto png = mira::platform::Image::imageWithContentsOfFile(thumbnailOf(path));
  ASSERT_TRUE(png) << "no PNG at " << thumbnailOf(path);
  // Page 0 (300 × 500) fitted into the box.
  const int boxW = thumbnails()->getThumbnailWidth(), boxH = thumbnails()->getThumbnailHeight();
  EXPECT_LE(png->pixelWidth(), boxW);
  EXPECT_LE(png->pixelHeight(), boxH);
  // One side must fill the box, or a picture that is merely too small would pass the two limits
  // above. In a box of 100 by 100, for example, the page would come out 60 by 100: the height
  // fills it and the ratio is 0.6. The tolerance below leaves room for rounding to whole pixels.
  EXPECT_TRUE(png->pixelWidth() == boxW || png->pixelHeight() == boxH);
  EXPECT_NEAR(static_cast<double>(png->pixelWidth()) / png->pixelHeight(), 0.6, 0.02);
  EXPECT_FALSE(registered(path));
  ASSERT_FALSE(notified.empty());
  EXPECT_EQ(notified.back(), path);

  // Every repaint saves again, replacing the file.
  fs::remove(thumbnailOf(path));
  // The count is taken before the cache is cleared, and with the cached thumbnail gone the next
  // request has to paint anew.
  const int before = c->saves;
  thumbnails()->clearThumbnailCache(true);
  paintFirstThumbnail();
  EXPECT_GT(c->saves, before);
  EXPECT_TRUE(fs::exists(thumbnailOf(path)));
}

TEST_F(QorSaveThumbnailRunnableTest, ADocumentOutsideTheLibraryHasItsPictureInTheCache) {
  const fs::path folder = dir.path / "papers";
  fs::create_directories(folder);
  const std::string path = plainPdf("paper.pdf", folder);
  ASSERT_NE(openSaving(path), nullptr);
  paintFirstThumbnail();
  ASSERT_FALSE(notified.empty());
  // Nothing in the person's folder but the document.
  std::vector<std::string> beside;
  // The iterator also lists names that begin with a dot, so a .thumbnails folder beside the
  // document would show up here.
  for (const auto& entry : fs::directory_iterator(folder)) beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"paper.pdf"});
  const std::string cached = FileOpenUtils::shared()->thumbnailPathForDocumentPath(path, false);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // path begins with the cache folder.
  EXPECT_EQ(cached.rfind(mira::platform::FileManager::cachesDirectory() + "/", 0), 0u) << cached;
  EXPECT_TRUE(mira::platform::Image::imageWithContentsOfFile(cached)) << cached;
  // The lookup by the document's own path has to find the cached picture too, not just the path
  // computed above.
  EXPECT_TRUE(FileOpenUtils::shared()->pngThumnailForPath(path));
}

TEST_F(QorSaveThumbnailRunnableTest, OtherTilesAndUnpaintedThumbnailsSaveNothing) {
  const std::string path = plainPdf("other.pdf");
  SavingDocController* c = openSaving(path);
  ASSERT_NE(c, nullptr);
  QorDocViewManager* m = controller->docViewManager();
  // The key can be had before anything is painted, so a valid key alone must not be enough for a
  // save.
  EXPECT_FALSE(saveFirstPageThumbnailForReadyTile(m, thumbnails()->getThumbnailTileKey(0))) << "not painted yet";
  thumbnails()->requestThumbnail(1, true);
  settle();
  // Page 1's thumbnail has been requested and settled by now, so the refusal comes from the page
  // and not from a missing picture.
  EXPECT_FALSE(saveFirstPageThumbnailForReadyTile(m, thumbnails()->getThumbnailTileKey(1)));
  EXPECT_FALSE(saveFirstPageThumbnailForReadyTile(m, m->getVisibleAreaKey()));
  EXPECT_FALSE(saveFirstPageThumbnailForReadyTile(nullptr, thumbnails()->getThumbnailTileKey(0)));
  EXPECT_FALSE(fs::exists(thumbnailOf(path)));
}

TEST_F(QorSaveThumbnailRunnableTest, EncryptedDocumentsAreRegisteredInsteadOfPictured) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  const struct {
    const char* name;
    const char* user;
  } rows[] = {{"owner-only.pdf", ""}, {"user.pdf", "secret"}};
  // The first row opens with an empty password yet must be treated as encrypted, just like the one
  // that needs "secret".
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    notified.clear();
    const std::string path = encryptedPdf(r.name, r.user);
    SavingDocController* c = openSaving(path, {r.user});
    ASSERT_NE(c, nullptr);
    paintFirstThumbnail();
    EXPECT_GE(c->saves, 1);
    EXPECT_FALSE(fs::exists(thumbnailOf(path)));
    EXPECT_TRUE(registered(path));
    // Compares every entry with the path without fixing their number: two notifications must read
    // {path, path}. An empty list would pass as well, which is why the next line rules it out.
    EXPECT_EQ(notified, std::vector<std::string>(notified.size(), path));
    EXPECT_FALSE(notified.empty());
    close();
  }
}

TEST_F(QorSaveThumbnailRunnableTest, NightModeWritesNothing) {
  const std::string plain = plainPdf("night.pdf");
  ASSERT_NE(openSaving(plain), nullptr);
  // Switched on before the paint, because the save follows as soon as the thumbnail is ready.
  docViewApp().setNightMode(true);
  paintFirstThumbnail();
  EXPECT_FALSE(fs::exists(thumbnailOf(plain)));
  EXPECT_TRUE(notified.empty());
}

TEST_F(QorSaveThumbnailRunnableTest, AttachmentsNeverGetAThumbnail) {
  // Naming the library itself as the attachments folder turns the document written next into an
  // attachment.
  docViewApp().attachments = library().string();
  const std::string path = plainPdf("attachment.pdf");
  SavingDocController* c = openSaving(path);
  ASSERT_NE(c, nullptr);
  paintFirstThumbnail();
  // The refusal comes before a save is accepted, unlike an encrypted document, whose save is
  // counted.
  EXPECT_EQ(c->saves, 0);
  EXPECT_FALSE(fs::exists(thumbnailOf(path)));
}

TEST_F(QorSaveThumbnailRunnableTest, ASaveQueuedWhenTheDocumentClosesDoesNothing) {
  const std::string path = plainPdf("closing.pdf");
  SavingDocController* c = openSaving(path);
  ASSERT_NE(c, nullptr);
  thumbnails()->requestThumbnail(0, true);
  settle();
  // The first save has finished by now. Its file and notifications are removed so that whatever
  // turns up later can only come from the queued save.
  fs::remove(thumbnailOf(path));
  notified.clear();
  QorDocument* document = controller->docViewManager()->getDocument();
  // With the thread paused, the accepted save stays in the queue and the closing below is certain
  // to come between its queuing and its run.
  QorThreadManager::pauseBackgroundThread();
  ASSERT_TRUE(saveFirstPageThumbnailForReadyTile(controller->docViewManager(), thumbnails()->getThumbnailTileKey(0)));
  // Only the state changes; the document object stays, so the late runnable below can still be
  // given it.
  document->setState(kDocumentStateClosed);
  QorThreadManager::resumeBackgroundThread();
  settle();
  EXPECT_FALSE(fs::exists(thumbnailOf(path)));
  EXPECT_TRUE(notified.empty());
  // The runnable itself, run late on the document thread, does nothing either.
  QorRunnableSmartPtr late(new QorSaveThumbnailRunnable(document, mira::platform::Image::blank(8, 8)));
  // The call waits until the function has run, so capturing the local `late` by reference is
  // sound.
  QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, [&late] { (*late)(); });
  settle();
  EXPECT_FALSE(fs::exists(thumbnailOf(path)));
}

}  // namespace
}  // namespace talvoreader::testing
