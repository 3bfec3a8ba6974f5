// Preparing an open document for handing on: the copy under the document's file name in a
// subfolder of its own, the fallback to the document's own file only where the user did not ask
// for a flattened copy, the alert and nothing handed on where they did, and one flow's tidy-up
// leaving another flow's copy alone.
#include <fstream>
#include <sstream>

#include "../opening/OpeningTestSupport.h"
#include "app/MiraSharePreparation.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/uikit/AlertView.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocLoaderManager.h"

namespace talvoreader::testing {
namespace {

// One page with a square comment that has an appearance stream.
std::string CommentedPdf() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve(), page = b.Reserve();
  const int content = b.AddStream("", "0 0 1 rg 20 20 100 60 re f");
  const int ap = b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "1 0 0 RG 4 w 2 2 96 96 re S");
  const int annot = b.Add("<< /Type /Annot /Subtype /Square /Rect [200 200 300 300] /C [1 0 0] /P " +
                          std::to_string(page) + " 0 R /AP << /N " + std::to_string(ap) + " 0 R >> >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                  std::to_string(content) + " 0 R /Annots [" + std::to_string(annot) + " 0 R] >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return b.Build(catalog);
}

// One page, no comments, a form whose viewers are asked to draw the fields' appearances.
std::string PlainFormPdf() {
  return mira::testkit::PdfBuilder::Pages({"0 0 1 rg 20 20 100 60 re f"}, {}, "/AcroForm << /Fields [] /NeedAppearances true >>");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr const char* kFlatteningKey = "FileOpenUtilsConstantstempDirForFlattening";

class SharePreparationTest : public OpeningTest {
 protected:
  void TearDown() override {
    if (!blocked_.empty()) std::filesystem::remove(blocked_);
    mira::platform::UserDefaults::standardUserDefaults().removeObjectForKey(kFlatteningKey);
    OpeningTest::TearDown();
  }
  MiraDocumentViewControllerBase* openCommented() {
    open(WriteFile(dir.path / "commented.pdf", CommentedPdf()));
    return shownDocument();
  }
  std::vector<std::string> alerts() const {
    std::vector<std::string> out;
    for (auto* a : mira::ui::AlertView::visibleAlerts()) out.push_back(a->title() + " | " + a->message());
    return out;
  }
  std::string blocked_;
};

TEST_F(SharePreparationTest, EachPreparationWritesItsCopyInAFolderOfItsOwn) {
  MiraDocumentViewControllerBase* doc = openCommented();
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->hasDocViewManager());
  const std::string flattened = FileOpenUtils::shared()->tempDirectoryForFlattenedCopies();

  const auto first = MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(),
                                                   MiraSharePreparation::kFlattenMode, true);
  const auto second = MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(),
                                                    MiraSharePreparation::kFlattenMode, true);
  ASSERT_TRUE(first && second);
  for (const auto* p : {&*first, &*second}) {
    EXPECT_TRUE(p->isCopy());
    EXPECT_EQ(MiraSharePreparation::fileNameOfPath(p->path), "commented.pdf");
    EXPECT_EQ(p->folder.rfind(flattened + "/", 0), 0u) << p->folder;
    EXPECT_EQ(ReadAll(p->path).rfind("%PDF-", 0), 0u);
  }
  EXPECT_NE(first->folder, second->folder);

  // A print job finishing tidies up its own copy; the share sheet's copy stays where it is.
  second->discard();
  EXPECT_FALSE(std::filesystem::exists(second->path));
  EXPECT_TRUE(std::filesystem::exists(first->path));
  first->discard();
  EXPECT_TRUE(std::filesystem::exists(flattened));
  EXPECT_TRUE(alerts().empty());
}

TEST_F(SharePreparationTest, AFailedCopyAlertsAndHandsNothingOnOnlyWhereACopyWasAskedFor) {
  MiraDocumentViewControllerBase* doc = openCommented();
  ASSERT_NE(doc, nullptr);
  // No folder can be made for the copy: a plain file stands where this process's copies folder
  // belongs (a read-only folder would not stop a superuser).
  mira::platform::UserDefaults::standardUserDefaults().setObject(
      kFlatteningKey, mira::platform::Value(std::string("flattening_blocked_") + std::to_string(::getpid())));
  blocked_ = FileOpenUtils::shared()->tempDirectoryForFlattenedCopies();
  ASSERT_NE(blocked_.find("flattening_blocked_"), std::string::npos) << blocked_;
  std::filesystem::remove_all(blocked_);
  WriteFile(blocked_, "not a folder");

  const auto flattened = MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(),
                                                       MiraSharePreparation::kFlattenMode, true);
  EXPECT_FALSE(flattened) << "the user's comments must not leave unflattened";
  EXPECT_EQ(alerts(), (std::vector<std::string>{PVGetLocalizedString("IDS_ERROR_TITLE_STR") + " | " +
                                                PVGetLocalizedString("IDS_ERR_CANT_SAVE")}));
  for (auto* a : mira::ui::AlertView::visibleAlerts()) a->forceDismiss();
  settle();

  // Open In asked for a copy of the document as it is: the document's own file will do.
  const auto plain = MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(),
                                                   MiraSharePreparation::kCopyMode, false);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->isCopy());
  EXPECT_EQ(plain->path, std::string(doc->docLoaderManager()->getFilePath().view()));
  EXPECT_TRUE(alerts().empty());
}

// Nothing to flatten: the engine writes no copy, and the document as saved, with the change made
// in this session, is what leaves, as a copy of this flow's own where a folder can be made.
TEST_F(SharePreparationTest, ADocumentWithNothingToFlattenLeavesAsSavedWithItsChanges) {
  const struct {
    const char* what;
    uint32_t mode;
    bool copyRequired, folderBlocked;
  } rows[] = {
      {"a flattened copy", MiraSharePreparation::kFlattenMode, true, false},
      {"the document unchanged", MiraSharePreparation::kCopyMode, false, false},
      {"the document unchanged, no folder for a copy", MiraSharePreparation::kCopyMode, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = WriteFile(dir.path / "form.pdf", PlainFormPdf());
    open(path);
    MiraDocumentViewControllerBase* doc = shownDocument();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->hasDocViewManager());
    if (row.folderBlocked) {
      mira::platform::UserDefaults::standardUserDefaults().setObject(
          kFlatteningKey, mira::platform::Value(std::string("flattening_blocked_") + std::to_string(::getpid())));
      blocked_ = FileOpenUtils::shared()->tempDirectoryForFlattenedCopies();
      std::filesystem::remove_all(blocked_);
      WriteFile(blocked_, "not a folder");
    }
    const std::string before = ReadAll(path);
    // A change of this session, not yet saved.
    doc->docLoaderManager()->getDocument()->deleteNeedAppearancesKey();

    const auto handed = MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(), row.mode,
                                                      row.copyRequired);
    ASSERT_TRUE(handed);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(handed->isCopy(), !row.folderBlocked);
    EXPECT_EQ(MiraSharePreparation::fileNameOfPath(handed->path), "form.pdf");
    const std::string saved = ReadAll(path);
    EXPECT_NE(saved, before) << "the change was saved";
    EXPECT_EQ(saved.compare(0, before.size(), before), 0) << "as an update appended to the file";
    EXPECT_EQ(ReadAll(handed->path), saved);
    handed->discard();
    EXPECT_TRUE(std::filesystem::exists(path));
    closeAll();
    if (row.folderBlocked) {
      std::filesystem::remove(blocked_);
      blocked_.clear();
      mira::platform::UserDefaults::standardUserDefaults().removeObjectForKey(kFlatteningKey);
    }
  }
}

TEST_F(SharePreparationTest, ADocumentInsideTheCopiesFolderIsNeverCopiedOntoItself) {
  // The document itself lies where an older flow left its copy.
  const std::string flattened = FileOpenUtils::shared()->tempDirectoryForFlattenedCopies();
  const std::string path = WriteFile(std::filesystem::path(flattened) / "commented.pdf", CommentedPdf());
  const std::string before = ReadAll(path);
  open(path);
  MiraDocumentViewControllerBase* doc = shownDocument();
  ASSERT_NE(doc, nullptr);

  const auto prepared = MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(),
                                                      MiraSharePreparation::kFlattenMode, true);
  ASSERT_TRUE(prepared);
  EXPECT_NE(prepared->path, path);
  EXPECT_EQ(ReadAll(path), before) << "the open document's file is untouched";
  prepared->discard();
  EXPECT_TRUE(std::filesystem::exists(path));
  closeAll();
  std::filesystem::remove(path);
}

TEST(SharePreparationNames, TheFileNameIsThePartAfterTheLastSlash) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"/a/b/c.pdf", "c.pdf"}, {"c.pdf", "c.pdf"}, {"/a/b/", ""}, {"/x y/€.pdf", "€.pdf"}};
  for (const auto& [path, name] : rows) EXPECT_EQ(MiraSharePreparation::fileNameOfPath(path), name) << path;
}

}  // namespace
}  // namespace talvoreader::testing
