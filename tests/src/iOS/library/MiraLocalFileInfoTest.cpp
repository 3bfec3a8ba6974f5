// Local file infos, folder models, the local folder provider and the file-info utilities on real
// folders below this process's Documents folder: opening through a recording application delegate,
// names, icons and thumbnails, capabilities, the listing order and its synchronous report, the icon
// table, the batch analytics, and the edit operations done safely (refused names, no replacing what
// was not agreed to, a folder never replacing a file, races at the moment of the move).
#include "reader_ios_src/MiraLocalFileInfo.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "LibraryTestSupport.h"
#include "services_app/QorServices.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/Application.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraFileBrowserUtils.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "reader_ios_src/MiraFolder.h"
#include "reader_ios_src/MiraLocalFolderContentProvider.h"
#include "reader_ios_src/MiraSafeFileOperations.h"
#include "reader_ios_src/QorPasswordProtectedFilesManager.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "strings/LocalizedString.h"
#include "testkit/InertFileBrowser.h"
#include "testkit/ScratchDir.h"

namespace library_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;

// Missing parent folders are made first and an existing file is truncated, so a second call for
// the same path replaces its bytes. The temporary stream closes at the end of the statement, so
// the bytes are in the file when the function returns.
void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}
std::string Read(const fs::path& p) { return mira::testkit::ReadFileBytes(p); }

// Every name below a folder, hidden ones too, sorted ("sub/name" for nested ones).
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    names.push_back(fs::relative(it->path(), root).string());
  }
  // A directory iterator gives entries in no specified order. The sort is what lets two listings
  // of the same folder be compared with EXPECT_EQ.
  std::sort(names.begin(), names.end());
  return names;
}

// Asks with false as the second argument, where the fixture's thumbnail() passes true for the path
// it is about to write.
std::string ThumbnailOf(const std::string& path) {
  return FileOpenUtils::shared()->thumbnailPathForDocumentPath(path, false);
}

// A two-by-two PNG, enough for a thumbnail.
std::vector<uint8_t> SmallPng() {
  // The width of two pixels is what the icon test looks for to tell a loaded thumbnail from the
  // generic icon.
  auto image = mira::platform::Image::blank(2, 2);
  const auto png = image->pngData();
  return std::vector<uint8_t>(png.begin(), png.end());
}

// The application delegate of these tests: records what goDocument receives.
class RecordingDelegate : public mira::testkit::InertFileBrowser {
 public:
  // Keeps a Ref to the screen, so a test can still look at it after selectWithDestination has
  // returned. The animated flag is checked on each call, so a test needs no expectation of its own
  // for it.
  void goDocument(mira::ui::ViewController* controller, const std::string& backButtonTitle, bool animated) override {
    shown.push_back(Ref<mira::ui::ViewController>(controller));
    titles.push_back(backButtonTitle);
    EXPECT_TRUE(animated);
  }
  // Filled together with titles: the same index in both vectors belongs to one goDocument call, so
  // they have to be cleared together.
  std::vector<Ref<mira::ui::ViewController>> shown;
  std::vector<std::string> titles;
};

// A screen that remembers what it was made for.
class MadeFor : public mira::ui::ViewController {
 public:
  // Inside the parentheses the names mean the parameters, not the members they hide, so each
  // argument is moved into the member of the same name.
  MadeFor(std::string kind, std::string path) : kind(std::move(kind)), path(std::move(path)) {}
  std::string kind, path;
};

// Each test starts with an empty Documents folder, no alerts and no tracked events, and with
// screens that merely record what they were made for. Tests therefore compare whole folder
// listings and exact counts.
class MiraLocalFileInfoTest : public talvoreader::testing::ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    docs = BBDocumentsDirectoryPath();
    // The whole folder is removed rather than single files, so hidden files and subfolders left by
    // an earlier test cannot show up in Tree() or in the listing counts.
    fs::remove_all(docs);
    fs::create_directories(docs);
    app().alerts.clear();
    QorAnalyticsReader::shared().clearTracked();
    // The delegate is passed as a plain pointer to a member of this fixture. The one found here is
    // remembered so that TearDown can put it back before the fixture is destroyed.
    previousDelegate_ = mira::platform::Application::shared().delegate();
    mira::platform::Application::shared().setDelegate(&delegate);
    // The three makers go by position: folder list, PDF loading screen, preview of another file.
    // The last two have the same signature, so swapping them would still compile; the kind strings
    // are what reveals it.
    MiraLocalFileInfo::setDestinations(
        {[](Ref<MiraFolder> folder) { return Ref<mira::ui::ViewController>(mira::platform::make<MadeFor>("list", folder->path())); },
         [](const std::string& path) { return Ref<mira::ui::ViewController>(mira::platform::make<MadeFor>("loading", path)); },
         [](const std::string& path) { return Ref<mira::ui::ViewController>(mira::platform::make<MadeFor>("preview", path)); }});
  }
  void TearDown() override {
    // Hooks set by a test capture this, so they have to go before the fixture does. Clearing them
    // here also covers a test that returned early from a failed ASSERT.
    MiraSafeFileOperations::setTestHooks({});
    MiraLocalFileInfo::setDestinations({});
    mira::platform::Application::shared().setDelegate(previousDelegate_);
    ReaderClockTest::TearDown();
  }
  // Joins onto the Documents folder. A rel that begins with a slash would replace docs altogether,
  // as the path operator does with absolute paths.
  std::string at(const std::string& rel) const { return (fs::path(docs) / rel).string(); }
  // Makes or overwrites the file, then its entry. The arguments after the path are the date (none,
  // so the file's own counts), the mutable flag, the back title override and the recent flag.
  Ref<MiraLocalFileInfo> file(const std::string& rel, const std::string& bytes = "%PDF-1.4 body") {
    Write(at(rel), bytes);
    return MiraFileInfoUtils::fileInfoForPath(at(rel), std::nullopt, true, std::nullopt, false);
  }
  // Creating a folder that exists already is no error, so a test may call this twice for the same
  // name and get a second entry.
  Ref<MiraLocalFileInfo> folder(const std::string& rel) {
    fs::create_directories(at(rel));
    return MiraLocalFileInfo::initWithDirectoryPath(at(rel));
  }
  // Writes 64 equal bytes instead of a real image, which is enough where a test just moves, copies
  // or deletes it. Different fill values tell afterwards which of two thumbnails survived.
  void thumbnail(const std::string& rel, uint8_t fill = 7) {
    const std::string t = FileOpenUtils::shared()->thumbnailPathForDocumentPath(at(rel), true);
    Write(t, std::string(64, static_cast<char>(fill)));
  }
  std::vector<std::string> tracked() const { return QorAnalyticsReader::shared().tracked(); }

  std::string docs;
  RecordingDelegate delegate;
  std::vector<std::string> alerts() const { return app().alerts; }

 private:
  mira::platform::ApplicationDelegate* previousDelegate_ = nullptr;
};

// --- opening ---

TEST_F(MiraLocalFileInfoTest, OpensPdfsAsLoadingScreensOtherFilesAsPreviewsAndFoldersAsLists) {
  struct Case {
    const char* rel;
    bool isFolder;
    const char* kind;
  };
  // The upper-case extension shows that the choice of the loading screen ignores case. The folder
  // comes last because the navigation stack is shared by the cases: a case after it would find the
  // list still pushed.
  const Case cases[] = {{"Reports/Report.PDF", false, "loading"}, {"Reports/notes.txt", false, "preview"},
                        {"Reports/Q3", true, "list"}};
  auto root = mira::platform::make<mira::ui::ViewController>();
  auto navigation = mira::platform::make<mira::ui::NavigationController>(root.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    delegate.shown.clear();
    delegate.titles.clear();
    auto info = c.isFolder ? folder(c.rel) : file(c.rel);
    info->selectWithDestination(navigation.get());
    // Folders and files take different ways out: a folder's list is pushed onto the given
    // navigation controller, while a file's screen goes to the application delegate, which here
    // records it.
    if (c.isFolder) {
      EXPECT_TRUE(delegate.shown.empty());
      const auto stack = navigation->viewControllers();
      // Two entries: the root controller made above and the list just pushed.
      ASSERT_EQ(stack.size(), 2u);
      auto* list = dynamic_cast<MadeFor*>(stack.back());
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->kind, "list");
      EXPECT_EQ(list->path, at(c.rel));
    } else {
      ASSERT_EQ(delegate.shown.size(), 1u);
      auto* screen = dynamic_cast<MadeFor*>(delegate.shown[0].get());
      ASSERT_NE(screen, nullptr);
      EXPECT_EQ(screen->kind, c.kind);
      EXPECT_EQ(screen->path, at(c.rel));
      // Without an override the back title is the name of the folder that holds the file.
      EXPECT_EQ(delegate.titles[0], "Reports");
    }
  }
}

TEST_F(MiraLocalFileInfoTest, ARecentEntryOpensWithItsBackTitleOverrideAndADocumentsFileWithTheLocalizedName) {
  Write(at("a.pdf"), "x");
  auto recent = MiraFileInfoUtils::fileInfoForPath(at("a.pdf"), std::nullopt, true, std::string("Recents"), true);
  // A null navigation controller will do for a file, because its screen goes through the delegate.
  // The titles of both calls pile up and are compared in order at the end.
  recent->selectWithDestination(nullptr);
  auto plain = MiraFileInfoUtils::fileInfoForPath(at("a.pdf"), std::nullopt, true, std::nullopt, false);
  plain->selectWithDestination(nullptr);
  EXPECT_EQ(delegate.titles, (std::vector<std::string>{"Recents", "Documents"}));
}

// --- names, icons, capabilities ---

TEST_F(MiraLocalFileInfoTest, DisplayNamesDropAFilesLastExtensionOnly) {
  // With two dots just the last part goes: a.b.pdf shows as a.b. The folder x.y below keeps its
  // full name, since what follows a folder's dot is not an extension.
  EXPECT_EQ(file("a.b.pdf")->displayName(), "a.b");
  EXPECT_EQ(file("notes")->displayName(), "notes");
  EXPECT_EQ(folder("x.y")->displayName(), "x.y");
  EXPECT_EQ(folder("x.y")->searchableText(), "x.y");
}

TEST_F(MiraLocalFileInfoTest, ReloadsItsIconOnTheThumbnailNotificationForItsOwnPathOnly) {
  auto info = file("Report.pdf");
  Write(at("Other.pdf"), "x");
  // Taken while no thumbnail exists, so it is the generic icon and serves as the reference for
  // "nothing changed".
  const auto generic = info->icon();
  ASSERT_NE(generic, nullptr);
  int changes = 0;
  info->observe("icon", [&changes](const auto&, const auto&) { ++changes; });
  const auto png = SmallPng();
  // The thumbnail is in place before either notification is sent. The entry must still keep its
  // old icon after the first one, which names another path.
  ASSERT_TRUE(MiraSafeFileOperations::writeFile(FileOpenUtils::shared()->thumbnailPathForDocumentPath(at("Report.pdf"), true), png));

  FileOpenUtils::shared()->sendThumbnailUpdatedNotification(at("Other.pdf"));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(info->icon(), generic);

  FileOpenUtils::shared()->sendThumbnailUpdatedNotification(at("Report.pdf"));
  EXPECT_EQ(changes, 1);
  ASSERT_NE(info->icon(), nullptr);
  // Two pixels is the width of SmallPng(), so the new icon was read from the thumbnail file and is
  // not another generic one.
  EXPECT_EQ(info->icon()->pixelWidth(), 2);
}

TEST_F(MiraLocalFileInfoTest, CapabilitiesFollowKindAndMutability) {
  struct Case {
    const char* what;
    Ref<MiraLocalFileInfo> info;
    // Filled by position in the rows below, in the same order as the expectations in the loop; a
    // new flag has to be added at the same place in both.
    bool exportable, folio, upload, remove, rename, duplicate, move;
  };
  Write(at("locked.pdf"), "x");
  // Export goes with PDFs and folio making with other files. A mutable folder can just be deleted
  // and renamed. Losing mutability takes away delete, rename, duplicate and move, but leaves a
  // file its export and upload. The rows are evaluated in order, so Folder exists when the fixed
  // folder row is reached.
  const Case cases[] = {
      {"pdf", file("Report.pdf"), true, false, true, true, true, true, true},
      {"text", file("notes.txt"), false, true, true, true, true, true, true},
      {"folder", folder("Folder"), false, false, false, true, true, false, false},
      {"fixed file", MiraFileInfoUtils::fileInfoForPath(at("locked.pdf"), std::nullopt, false, std::nullopt, false), true,
       false, true, false, false, false, false},
      {"fixed folder", MiraLocalFileInfo::initWithDirectoryPath(at("Folder"), 0, false), false, false, false, false, false,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.info->canExport(), c.exportable);
    EXPECT_EQ(c.info->canMakeFolio(), c.folio);
    EXPECT_EQ(c.info->canUpload(), c.upload);
    EXPECT_EQ(c.info->canDelete(), c.remove);
    EXPECT_EQ(c.info->canRename(), c.rename);
    EXPECT_EQ(c.info->canDuplicate(), c.duplicate);
    EXPECT_EQ(c.info->canMove(), c.move);
  }
  fs::create_directories(at("Target"));
  Write(at("Target/Report.pdf"), "y");
  // The target holds a Report.pdf already, so the name clashes and the answer is false; notes.txt
  // is free there. Calling file() again rewrites the source with its default bytes.
  EXPECT_FALSE(file("Report.pdf")->canMoveToPath(at("Target")));
  EXPECT_TRUE(file("notes.txt")->canMoveToPath(at("Target")));
}

TEST_F(MiraLocalFileInfoTest, FileInfosFromPathsCarryTheFilesDateAndSizeOrTheGivenDate) {
  Write(at("a.pdf"), std::string(1234, 'x'));
  auto info = MiraFileInfoUtils::fileInfoForPath(at("a.pdf"), std::nullopt, true, std::nullopt, false);
  EXPECT_EQ(info->size(), 1234u);
  ASSERT_TRUE(info->displayDate());
  // Compared with the date the utility reads from the same file, so the test does not depend on
  // when the file was written.
  EXPECT_EQ(info->displayDate()->timeIntervalSince1970(),
            FileOpenUtils::shared()->fileModifiedDateForPath(at("a.pdf"))->timeIntervalSince1970());
  auto given = MiraFileInfoUtils::fileInfoForPath(at("a.pdf"), mira::platform::Date(1000), true, std::nullopt, true);
  EXPECT_EQ(given->displayDate()->timeIntervalSince1970(), 1000);
  EXPECT_TRUE(given->isRecentFileInfo());
  // A path with no file behind it still gives an entry: size 0 and not a directory, rather than
  // null.
  auto missing = MiraFileInfoUtils::fileInfoForPath(at("gone.pdf"), std::nullopt, true, std::nullopt, false);
  EXPECT_EQ(missing->size(), 0u);
  EXPECT_FALSE(missing->isDirectory());
  EXPECT_TRUE(folder("F")->displayDate() == std::nullopt);
}

TEST_F(MiraLocalFileInfoTest, FoldersModelTheDocumentsFolderWhenGivenNoPath) {
  auto documents = MiraFolder::folderWithPath(std::nullopt);
  EXPECT_EQ(documents->path(), BBDocumentsDirectoryPath());
  // The Documents folder carries no name of its own here, yet the provider test below gets
  // "Documents" as its folder name, so that title is worked out by the provider.
  EXPECT_EQ(documents->name(), std::nullopt);
  EXPECT_EQ(documents->assetID(), std::nullopt);
  // A given path is taken over as it is.
  EXPECT_EQ(MiraFolder::folderWithPath(std::string("/x/y"))->path(), "/x/y");
}

// --- the local provider ---

class Client : public mira::platform::Object, public MiraFolderContentsProviderDelegate {
 public:
  // Copies each report, so that the number of calls and their contents can be checked later. The
  // provider pointer is kept for comparison alone and never followed.
  void folderContentsProvider(MiraFolderContentsProviderBase* provider, const MiraFileInfoArray& contents) override {
    reports.push_back(contents);
    from = provider;
  }
  void folderContentsProviderFailedToLoad(MiraFolderContentsProviderBase*, const mira::platform::Error&) override {
    ++failures;
  }
  std::vector<MiraFileInfoArray> reports;
  MiraFolderContentsProviderBase* from = nullptr;
  int failures = 0;
};

// Keeps the order of the contents, unlike Tree(), because that order is what the provider test
// checks.
std::vector<std::string> Names(const MiraFileInfoArray& contents) {
  std::vector<std::string> names;
  for (const auto& info : contents) names.push_back(info->name());
  return names;
}

TEST_F(MiraLocalFileInfoTest, TheLocalProviderReportsFoldersThenFilesInListingOrderWhileItIsMade) {
  auto client = mira::platform::make<Client>();
  auto empty = MiraFolderContentsProviderBase::initWithFolder<MiraLocalFolderContentProvider>(
      MiraFolder::folderWithPath(std::nullopt), client.get());
  // The report arrives inside initWithFolder, before the caller has the provider in hand. An empty
  // folder is also reported, once and with an empty list, instead of being passed over.
  ASSERT_EQ(client->reports.size(), 1u);
  EXPECT_TRUE(client->reports[0].empty());
  EXPECT_EQ(client->from, empty.get());
  EXPECT_EQ(empty->folderName(), "Documents");

  fs::create_directories(at("b"));
  fs::create_directories(at("a"));
  fs::create_directories(at("Inbox"));
  Write(at("z.pdf"), "z");
  Write(at("y.txt"), "y");
  Write(at(".hidden.pdf"), "h");
  std::vector<std::string> expected;
  // Folders are appended before files, each group in the order the utility lists it. The test thus
  // fixes that folders come first and that the provider keeps the utility's order, without stating
  // that order itself.
  for (const auto& p : FileOpenUtils::shared()->directoriesInPath(docs)) expected.push_back(fs::path(p).filename());
  for (const auto& p : FileOpenUtils::shared()->filesInPath(docs)) expected.push_back(fs::path(p).filename());
  // Six entries were made above and four are listed, two folders and two files. The indexes used
  // further down rely on this count.
  ASSERT_EQ(expected.size(), 4u);

  client->reports.clear();
  auto provider = MiraFolderContentsProviderBase::initWithFolder<MiraLocalFolderContentProvider>(
      MiraFolder::folderWithPath(std::nullopt), client.get());
  ASSERT_EQ(client->reports.size(), 1u);
  const auto& contents = client->reports[0];
  EXPECT_EQ(Names(contents), expected);
  EXPECT_TRUE(contents[0]->isDirectory() && contents[1]->isDirectory());
  EXPECT_FALSE(contents[2]->isDirectory() || contents[3]->isDirectory());
  EXPECT_EQ(client->failures, 0);

  // Detached, or with the client gone, a report reaches nobody.
  provider->detach();
  provider->fileListGenerated({});
  EXPECT_EQ(client->reports.size(), 1u);
  auto other = MiraFolderContentsProviderBase::initWithFolder<MiraLocalFolderContentProvider>(
      MiraFolder::folderWithPath(at("a")), client.get());
  EXPECT_EQ(other->folderName(), "a");
  // Gives up the test's reference while the provider still exists. The two calls below have no
  // expectation after them: they pass by returning without touching the client.
  client = nullptr;
  other->fileListGenerated({});
  other->fileListGenerationFailed({});
}

// --- the icon table and the analytics ---

TEST_F(MiraLocalFileInfoTest, TheIconTableGoesByRegisterExtensionAndMimeKind) {
  // The register goes by full path, which is why the locked case is the one row given as a path.
  // The register is shared by the process, so the mark is taken off again at the end.
  QorPasswordProtectedFilesManager::shared().setPasswordProtectedFile(true, at("Locked.pdf"));
  struct Case {
    std::string name;
    const char* list;
    const char* progress;
  };
  // None of the bare names exists as a file, so the name alone decides. Where no kind fits, as
  // with notes or archive.zip, the list and the progress view share the same generic image.
  const Case cases[] = {
      {"REPORT.PDF", "m_ftpdf", "m_loadpdf"}, {"scan.jpeg", "m_ftimg", "m_loadimg"},
      {"notes", "m_ftgen", "m_ftgen"},        {at("Locked.pdf"), "m_ftpdflock", "m_loadpdflock"},
      {"Plan.docx", "m_ftdoc", "m_loaddoc"},  {"Deck.pptx", "m_ftptt", "m_loadptt"},
      {"Sums.xlsx", "m_ftxls", "m_loadxls"},  {"readme.txt", "m_fttxt", "m_loadtxt"},
      {"old.doc", "m_ftdoc", "m_loaddoc"},    {"archive.zip", "m_ftgen", "m_ftgen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MiraFileInfoUtils::imageNameForFileWithName(c.name, MiraFileIconTypeFileBrowser), c.list);
    EXPECT_EQ(MiraFileInfoUtils::imageNameForFileWithName(c.name, MiraFileIconTypeProgressView), c.progress);
  }
  EXPECT_NE(MiraFileInfoUtils::fileBrowserImageForFileWithName("a.pdf"), nullptr);
  EXPECT_EQ(MiraFileInfoUtils::imageForFileWithName("a.pdf", 2), nullptr);
  QorPasswordProtectedFilesManager::shared().setPasswordProtectedFile(false, at("Locked.pdf"));
}

// An entry of another kind (a cloud file).
class OtherEntry : public MiraFileInfo {
 public:
  void selectWithDestination(mira::ui::NavigationController*) override {}
  Ref<mira::platform::Image> icon() const override { return nullptr; }
  std::string name() const override { return "cloud.pdf"; }
  std::string displayName() const override { return "cloud"; }
  std::string path() const override { return "/cloud/cloud.pdf"; }
  std::optional<mira::platform::Date> displayDate() const override { return std::nullopt; }
  uint32_t size() const override { return 0; }
  bool isDirectory() const override { return false; }
  std::string searchableText() const override { return name(); }
  bool isRecentFileInfo() const override { return false; }
};

TEST_F(MiraLocalFileInfoTest, BatchAnalyticsRecordOneEventForSelectionsThatStartLocal) {
  // The event names are read from the same constants the code under test gets, so the expectations
  // follow a change of wording; the literal at the end pins the full text of one of them.
  const auto& k = QorAnalyticsReader::shared().constants();
  const MiraFileInfoArray local{file("a.pdf"), file("b.pdf")};
  const MiraFileInfoArray cloudFirst{mira::platform::make<OtherEntry>(), file("c.pdf")};
  struct Case {
    MiraFileInfoArray files;
    std::vector<std::string> events;
  };
  // No files give no event, one local file the single event, and two local files one batch event
  // rather than two single ones. A cloud entry in front silences the whole selection, although a
  // local file follows it.
  const Case cases[] = {{{}, {}},
                        {{local[0]}, {k.get_FM_LOCAL_DELETE_SINGLE()}},
                        {local, {k.get_FM_LOCAL_DELETE_BATCH()}},
                        {cloudFirst, {}}};
  for (const Case& c : cases) {
    QorAnalyticsReader::shared().clearTracked();
    MiraFileBrowserUtils::shared().logAnalyticsForFileInfoArray(c.files, k.get_FM_LOCAL_DELETE_SINGLE(),
                                                                k.get_FM_LOCAL_DELETE_BATCH());
    EXPECT_EQ(tracked(), c.events);
  }
  EXPECT_EQ(k.get_FM_LOCAL_DELETE_BATCH(), "Pagewisp : iOS FM Local Delete Batch");
}

TEST_F(MiraLocalFileInfoTest, RecentRecordsBecomeLocalEntriesOrTheCloudClientsEntries) {
  Write(at("r.pdf"), "r");
  auto& recents = QorRecentFilesManager::shared();
  recents.addFileWithPath(at("r.pdf"), std::nullopt);
  recents.addFileWithAssetID("asset-1", std::string("cloud.pdf"), 10, std::nullopt, std::nullopt);
  const auto list = recents.recentFileList();
  ASSERT_TRUE(list);
  Ref<QorRecentFileObject> local, cloud;
  // The conditional picks which of the two variables is assigned: a record with a filepath is the
  // local one. The order of the recent list therefore does not matter.
  for (const auto& r : *list) (r->text("filepath") ? local : cloud) = r;
  ASSERT_TRUE(local && cloud);

  auto entry = MiraFileInfoUtils::fileInfoForRecentFileObject(*local, true, std::string("Recents"));
  auto* info = dynamic_cast<MiraLocalFileInfo*>(entry.get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->path(), at("r.pdf"));
  EXPECT_TRUE(info->isRecentFileInfo());
  // The date shown for a recent entry is the last access stored in its record, not the
  // modification date of the file.
  EXPECT_EQ(info->displayDate()->timeIntervalSince1970(), *local->real("lastAccess"));

  // Must run before a factory is set: without one, a cloud record has nothing to turn it into an
  // entry and the result is null.
  EXPECT_EQ(MiraFileInfoUtils::fileInfoForRecentFileObject(*cloud, true, std::nullopt), nullptr);
  MiraFileInfoUtils::setCloudFileInfoFactory(
      [](const QorRecentFileObject&, const std::optional<std::string>&) -> Ref<MiraFileInfo> {
        return mira::platform::make<OtherEntry>();
      });
  EXPECT_NE(dynamic_cast<OtherEntry*>(MiraFileInfoUtils::fileInfoForRecentFileObject(*cloud, true, std::nullopt).get()),
            nullptr);
  // The factory and the recent list outlive the test, so both are put back; otherwise later tests
  // would find this factory and these records.
  MiraFileInfoUtils::setCloudFileInfoFactory(nullptr);
  recents.removeFileWithPath(at("r.pdf"), std::nullopt);
  recents.clearQSFEntries();
}

// --- edit operations ---

TEST_F(MiraLocalFileInfoTest, RenamingToANameThatLeavesTheListOrBreaksPathsIsRefusedAndChangesNothing) {
  auto info = file("Report.pdf");
  thumbnail("Report.pdf");
  const auto before = Tree(docs);
  const std::string invalid = "Name not allowed | " + talvoreader::QorGetLocalizedString("IDS_INVALID_CHARACTER_ALERT_MESSAGE");
  // "a\x01" is kept apart from "b.pdf" because a hex escape takes every hex digit that follows, so
  // the b would be swallowed. The length 12 keeps the bytes after the NUL, which a plain literal
  // would cut off. \xC2\x85 is the UTF-8 form of the control character U+0085. The last name has
  // 252 + 4 = 256 characters.
  const std::string names[] = {".", "..", ".hidden", ".hidden.pdf", std::string("a\x01") + "b.pdf", "tab\there.pdf",
                               "a/b.pdf", "", std::string("nul\0byte.pdf", 12), "c1\xC2\x85.pdf",
                               std::string(252, 'n') + ".pdf"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Each name must bring exactly one alert, so the alerts of the name before it are dropped
    // first.
    app().alerts.clear();
    bool succeeded = false;
    std::optional<mira::platform::Error> failed;
    info->renameWithFilename(name, [&] { succeeded = true; }, [&](const mira::platform::Error& e) { failed = e; });
    EXPECT_FALSE(succeeded);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, MiraFileListViewControllerConstants::inputValidationErrorDomain());
    EXPECT_EQ(failed->code, 1);
    EXPECT_EQ(alerts(), std::vector<std::string>{invalid});
    EXPECT_EQ(Tree(docs), before);
  }
  // No name at all passes the character check, whereas the empty string is among the names refused
  // above.
  EXPECT_TRUE(info->filenameHasValidCharacters(std::nullopt));
  EXPECT_TRUE(info->filenameHasValidCharacters(std::string("Q3 (final) ü.pdf")));
  // 251 + 4 = 255 characters is the longest name accepted; one more is refused. The two lines mark
  // both sides of the limit.
  EXPECT_TRUE(info->filenameIsValidLength(std::string(251, 'n') + ".pdf"));
  EXPECT_FALSE(info->filenameIsValidLength(std::string(252, 'n') + ".pdf"));
  EXPECT_TRUE(tracked().empty());
}

TEST_F(MiraLocalFileInfoTest, RenamingMovesTheThumbnailDropsTheCloudMarkAndRecordsTheEvent) {
  auto info = file("Report.pdf", "report bytes");
  thumbnail("Report.pdf");
  // The attribute is put on the file itself. On a file system without user attributes the call
  // fails and the test stops here, instead of passing below for the wrong reason.
  ASSERT_EQ(::setxattr(at("Report.pdf").c_str(), "user.cloudName", "x", 1, 0), 0);
  bool succeeded = false;
  info->renameWithFilename("Q3.pdf", [&] { succeeded = true; }, [](const mira::platform::Error&) { FAIL(); });
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(Read(at("Q3.pdf")), "report bytes");
  EXPECT_FALSE(fs::exists(at("Report.pdf")));
  EXPECT_TRUE(fs::exists(ThumbnailOf(at("Q3.pdf"))));
  EXPECT_FALSE(fs::exists(ThumbnailOf(at("Report.pdf"))));
  // With a size of 0 getxattr reports the length of the value, or -1 when there is none. A plain
  // rename keeps a file's attributes, so a negative result shows that the mark was removed on
  // purpose.
  EXPECT_LT(::getxattr(at("Q3.pdf").c_str(), "user.cloudName", nullptr, 0), 0);
  EXPECT_EQ(tracked(), std::vector<std::string>{"Pagewisp : iOS FM Local Rename Single"});
  EXPECT_TRUE(alerts().empty());
  // The entry itself stays as it was; the list lists the folder again.
  EXPECT_EQ(info->path(), at("Report.pdf"));
}

TEST_F(MiraLocalFileInfoTest, RenamingOntoAnExistingNameOrOneMadeMeanwhileKeepsBothFiles) {
  auto info = file("Report.pdf", "mine");
  Write(at("Taken.pdf"), "theirs");
  // A file appears under the new name between the check and the move.
  MiraSafeFileOperations::setTestHooks({[this](const std::string& target) {
    if (target == at("Late.pdf") && !fs::exists(target)) Write(target, "late");
  }});
  for (const char* name : {"Taken.pdf", "Late.pdf"}) {
    SCOPED_TRACE(name);
    app().alerts.clear();
    int failures = 0;
    info->renameWithFilename(name, [] { FAIL(); }, [&](const mira::platform::Error&) { ++failures; });
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(alerts().size(), 1u);
  }
  EXPECT_EQ(Read(at("Report.pdf")), "mine");
  EXPECT_EQ(Read(at("Taken.pdf")), "theirs");
  EXPECT_EQ(Read(at("Late.pdf")), "late");
}

TEST_F(MiraLocalFileInfoTest, MovingOntoANameMadeBetweenTheCheckAndTheMoveLeavesBothFiles) {
  fs::create_directories(at("Target"));
  auto info = file("Report.pdf", "mine");
  // At this point the name is free, so nobody was asked about replacing anything. The file the
  // hook makes afterwards must then stop the move.
  ASSERT_TRUE(info->canMoveToPath(at("Target")));
  MiraSafeFileOperations::setTestHooks({[this](const std::string& target) {
    if (target == at("Target/Report.pdf") && !fs::exists(target)) Write(target, "theirs");
  }});
  EXPECT_FALSE(info->moveToPath(at("Target")));
  EXPECT_EQ(alerts().size(), 1u);
  EXPECT_EQ(Read(at("Report.pdf")), "mine");
  EXPECT_EQ(Read(at("Target/Report.pdf")), "theirs");
}

TEST_F(MiraLocalFileInfoTest, MovingOntoAnAgreedNameReplacesTheFileAndItsThumbnailInOneStep) {
  auto info = file("Report.pdf", "new");
  thumbnail("Report.pdf", 1);
  Write(at("Target/Report.pdf"), "old");
  thumbnail("Target/Report.pdf", 2);
  auto& recents = QorRecentFilesManager::shared();
  recents.addFileWithPath(at("Report.pdf"), std::nullopt);

  // False here just reports the clash, as a caller would need in order to ask. Going on to
  // moveToPath counts as the agreement, and the file that was already there is replaced.
  EXPECT_FALSE(info->canMoveToPath(at("Target")));
  EXPECT_TRUE(info->moveToPath(at("Target")));
  EXPECT_TRUE(alerts().empty());
  EXPECT_FALSE(fs::exists(at("Report.pdf")));
  EXPECT_EQ(Read(at("Target/Report.pdf")), "new");
  // Fill value 1 came with the source and 2 with the old target, so the thumbnail has moved along
  // with the file.
  EXPECT_EQ(Read(ThumbnailOf(at("Target/Report.pdf"))), std::string(64, '\1'));
  EXPECT_FALSE(fs::exists(ThumbnailOf(at("Report.pdf"))));
  // The recent record follows the file: one record under the new trimmed path and none under the
  // old.
  EXPECT_EQ(recents.fetchUsingFilepath(QorServices::trimmedPathFromFullPath(at("Target/Report.pdf"))).size(), 1u);
  EXPECT_TRUE(recents.fetchUsingFilepath(QorServices::trimmedPathFromFullPath(at("Report.pdf"))).empty());
  recents.removeFileWithPath(at("Target/Report.pdf"), std::nullopt);
}

TEST_F(MiraLocalFileInfoTest, AFolderNeverReplacesAFileNorAFileAFolder) {
  auto report = file("Report.pdf", "file");
  fs::create_directories(at("Target/Report.pdf"));
  Write(at("Target/Report.pdf/inside.txt"), "kept");
  auto box = folder("Box");
  Write(at("Box/x.txt"), "x");
  Write(at("Other/Box"), "a file named Box");
  // Both clashes are set up before this snapshot. The file inside the folder named Report.pdf
  // makes the snapshot show whether that folder's contents survived as well.
  const auto before = Tree(docs);
  EXPECT_FALSE(report->moveToPath(at("Target")));
  EXPECT_FALSE(box->moveToPath(at("Other")));
  EXPECT_EQ(alerts().size(), 2u);
  EXPECT_EQ(Tree(docs), before);
}

TEST_F(MiraLocalFileInfoTest, MovingAcrossFileSystemsCopiesWholeAndRemovesTheOriginal) {
  struct stat shm {}, disk {};
  // A rename cannot cross devices, so the copying path is reached just when the two folders lie on
  // different ones. Where /dev/shm is missing or on the same device, the test is skipped rather
  // than passed.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(docs.c_str(), &disk) != 0 || shm.st_dev == disk.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  mira::testkit::ScratchDir away("/dev/shm/library-move-");
  const std::string bytes(300000, 'q');
  auto info = file("Big.pdf", bytes);
  EXPECT_TRUE(info->moveToPath(away.path.string()));
  EXPECT_EQ(Read(away.path / "Big.pdf"), bytes);
  EXPECT_FALSE(fs::exists(at("Big.pdf")));
  // The way back is tried too, with an entry made for the file in its new place.
  auto back = MiraFileInfoUtils::fileInfoForPath((away.path / "Big.pdf").string(), std::nullopt, true, std::nullopt, false);
  EXPECT_TRUE(back->moveToPath(docs));
  EXPECT_EQ(Read(at("Big.pdf")), bytes);
  // An empty folder means that neither the moved file nor a partial copy stayed behind.
  EXPECT_TRUE(fs::is_empty(away.path));
}

TEST_F(MiraLocalFileInfoTest, DuplicatesTakeTheNextFreeNameWithTheirThumbnailsAndNeverReplace) {
  auto info = file("Report.pdf", "bytes");
  thumbnail("Report.pdf", 3);
  // Makes Report(1).pdf, with no hook in place yet.
  EXPECT_TRUE(info->duplicate());
  // The first free name is taken between the choice and the rename: the copy takes the next one.
  MiraSafeFileOperations::setTestHooks({[this](const std::string& target) {
    if (target == at("Report(2).pdf") && !fs::exists(target)) Write(target, "theirs");
  }});
  EXPECT_TRUE(info->duplicate());
  MiraSafeFileOperations::setTestHooks({});
  EXPECT_EQ(Read(at("Report(1).pdf")), "bytes");
  EXPECT_EQ(Read(at("Report(2).pdf")), "theirs");
  // The second copy aimed at Report(2).pdf, found it taken by the hook's file and moved on to 3,
  // leaving the other file's bytes alone.
  EXPECT_EQ(Read(at("Report(3).pdf")), "bytes");
  EXPECT_EQ(Read(ThumbnailOf(at("Report(1).pdf"))), std::string(64, '\3'));
  EXPECT_EQ(Read(ThumbnailOf(at("Report(3).pdf"))), std::string(64, '\3'));
  // The original, copies 1 and 3, and the file the hook made.
  EXPECT_EQ(FileOpenUtils::shared()->filesInPath(docs).size(), 4u);
  // Tree() lists hidden names too, so a temporary file left from copying would be seen here even
  // if the normal listing leaves it out.
  for (const auto& name : Tree(docs)) EXPECT_FALSE(MiraSafeFileOperations::isTemporaryName(fs::path(name).filename().string())) << name;
  EXPECT_TRUE(alerts().empty());
}

TEST_F(MiraLocalFileInfoTest, DeletingRemovesTheItemAndItsThumbnailAndReportsFailures) {
  auto info = file("Report.pdf");
  thumbnail("Report.pdf");
  auto box = folder("Box");
  // A nested file, so deleting the folder has to take everything below it.
  Write(at("Box/deep/x.pdf"), "x");
  int successes = 0, failures = 0;
  info->deleteWithSuccess([&] { ++successes; }, [&](const mira::platform::Error&) { ++failures; });
  box->deleteWithSuccess([&] { ++successes; }, [&](const mira::platform::Error&) { ++failures; });
  EXPECT_EQ(successes, 2);
  EXPECT_FALSE(fs::exists(at("Report.pdf")));
  EXPECT_FALSE(fs::exists(ThumbnailOf(at("Report.pdf"))));
  EXPECT_FALSE(fs::exists(at("Box")));
  // The entry still names the file deleted above, so this second attempt fails. The single alert
  // counted at the end also shows that the two successful deletions raised none.
  info->deleteWithSuccess([&] { ++successes; }, [&](const mira::platform::Error&) { ++failures; });
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(alerts().size(), 1u);
}

}  // namespace
}  // namespace library_test
