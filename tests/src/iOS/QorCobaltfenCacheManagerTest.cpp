// The application's cloud file cache over real copies: the one-time move of the earlier versions'
// cache (the legacy archive's fallbacks, missing and moved files, a list already current, the
// earlier class name read as the current entry afterwards), purges and removals that spare files
// with unfinished Outbox work, and the store's answers applied to the cached files (dates, names with
// their thumbnails and recents, pages kept while locally changed, the rooted flag, files the store no
// longer reports, an answer with a malformed element removing nothing).
#include "OutboxTestSupport.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraCobaltfenCacheEntry.h"
#include "reader_ios_src/QorRecentFilesManager.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Data;
using mira::platform::Date;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Ref;
using mira::platform::Value;

// Preferences, Documents and Application Support of this process's own (unless the binary placed them).
const bool kPlaces = [] {
  static const std::string dir = (fs::temp_directory_path() / ("mira-qorcache-" + std::to_string(::getpid()))).string();
  fs::remove_all(dir);
  fs::create_directories(dir + "/Documents");
  ::setenv("MIRA_DEFAULTS_FILE", (dir + "/defaults.json").c_str(), 0);
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 0);
  ::setenv("MIRA_DOCUMENTS_DIR", (dir + "/Documents").c_str(), 0);
  std::atexit([] { fs::remove_all(dir); });
  return true;
}();

// An entry as the oldest versions archived it: "isDirty" in place of "isDirtyForPageNumUpdate" and
// no page.
class OldestLegacyEntry : public mira::platform::Object, public mira::platform::KeyedCoding {
 public:
  OldestLegacyEntry(std::string path, std::string assetID, Date date, bool dirty)
      : path_(std::move(path)), assetID_(std::move(assetID)), date_(date), dirty_(dirty) {}
  std::string classNameForKeyedArchiver() const override { return MiraCobaltfenCacheEntry::kClassName; }
  void encodeWithCoder(KeyedArchiver& coder) const override {
    coder.encodeString(path_, "path");
    coder.encodeString(assetID_, "assetID");
    coder.encodeDate(date_, "modifiedDate");
    coder.encodeBool(dirty_, "isDirty");
  }

 private:
  std::string path_, assetID_;
  Date date_;
  bool dirty_;
};

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class QorCobaltfenCacheManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(SVServices::pathToCobaltfenRootFolder());
    fs::remove_all(QorCobaltfenCacheManager::legacyCacheFolderPath());
    cache().setCachedFilesList({});
    cache().commit();
    for (const char* id : {"a", "b", "c", "d"}) {
      outbox_test::SetUnfinished(false, id);
      outbox().dequeueFileWithAssetID(id, true);
    }
    SVServicesManager::shared().setAutoUploadID(std::string("auto"));
  }
  void TearDown() override {
    fs::remove_all(SVServices::pathToCobaltfenRootFolder());
    fs::remove_all(QorCobaltfenCacheManager::legacyCacheFolderPath());
  }

  static QorCobaltfenCacheManager& cache() { return QorCobaltfenCacheManager::shared(); }
  static QorServicesOutboxQueueManager& outbox() { return QorServicesOutboxQueueManager::shared(); }
  static std::string copy(const std::string& id, const std::string& name) {
    return *SVServices::cobaltFenFilePathForAssetID(id, name, false);
  }
  // A cached copy of `id` under `name`, listed in the cache.
  static std::string put(const std::string& id, const std::string& name, bool pageDirty = false) {
    const std::string path = *SVServices::cobaltFenFilePathForAssetID(id, name, true);
    Write(path, "%PDF-1.4 " + id);
    cache().addFileToCacheWithFilename(name, id, Date(1000), pageDirty, false, false, true);
    return path;
  }
  static std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& e : cache().cachedFilesList()) out.push_back(e->assetID());
    return out;
  }
  static void migrate(const std::optional<Data>& stored) {
    BBPrefs::shared().set_cobaltFenCacheMigrated(false);
    BBPrefs::shared().set_cobaltFenCachedFileList(stored);
    QorCobaltfenCacheManager::migrateOldCacheToNewCache();
  }
  static std::string legacy(const std::string& name) { return QorCobaltfenCacheManager::legacyCacheFolderPath() + "/" + name; }
};

TEST_F(QorCobaltfenCacheManagerTest, IsTheSharedCacheOfTheBase) {
  EXPECT_EQ(static_cast<SVCobaltfenCacheManager*>(&cache()), &SVCobaltfenCacheManager::shared());
}

TEST_F(QorCobaltfenCacheManagerTest, LegacyEntriesDecodeWithTheirFallbacks) {
  MiraCobaltfenCacheEntry::registerForKeyedUnarchiving();
  KeyedUnarchiver::setClassForClassName(MiraCobaltfenCacheEntry::kClassName, MiraCobaltfenCacheEntry::kClassName);
  const OldestLegacyEntry oldest("/x/Documents/Skelderhub/a.pdf", "a", Date(5), true);
  auto current = MiraCobaltfenCacheEntry::initWithPath("/p.pdf", "b", Date(6), false, 7, true, std::string("[]"));
  auto decoded = KeyedUnarchiver::unarchivedObjectsWithData(KeyedArchiver::archivedDataWithRootObjects(
      std::vector<const mira::platform::KeyedCoding*>{&oldest, current.get()}));
  KeyedUnarchiver::setClassForClassName("SVCobaltfenCacheEntry", MiraCobaltfenCacheEntry::kClassName);
  ASSERT_TRUE(decoded && decoded->size() == 2);
  auto a = mira::platform::cast<MiraCobaltfenCacheEntry>((*decoded)[0]);
  auto b = mira::platform::cast<MiraCobaltfenCacheEntry>((*decoded)[1]);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->isDirtyForPageNumUpdate());
  EXPECT_EQ(a->lastPageNum(), -1);
  EXPECT_EQ(b->lastPageNum(), 7);
  EXPECT_FALSE(b->isDirtyForPageNumUpdate());
  EXPECT_FALSE(b->isDirtyForBookmarksUpdate());
  // Equal by path and asset id only.
  EXPECT_TRUE(b->isEqual(MiraCobaltfenCacheEntry::initWithPath("/p.pdf", "b", std::nullopt, true, 1, false, {}).get()));
  EXPECT_FALSE(b->isEqual(MiraCobaltfenCacheEntry::initWithPath("/q.pdf", "b", Date(6), false, 7, false, {}).get()));
}

TEST_F(QorCobaltfenCacheManagerTest, MigrationMovesLegacyFilesAndRunsOnce) {
  const std::string docs = BBDocumentsDirectoryPath();
  Write(legacy("moved.pdf"), "moved");
  Write(legacy("left.txt"), "stray");
  // Paths recorded under another Documents folder are re-rooted in the current one.
  const OldestLegacyEntry moved("/old/device/Documents/Skelderhub/moved.pdf", "a", Date(1234), true);
  const OldestLegacyEntry missing("/old/device/Documents/Skelderhub/missing.pdf", "b", Date(1), false);
  migrate(KeyedArchiver::archivedDataWithRootObjects(std::vector<const mira::platform::KeyedCoding*>{&moved, &missing}));

  EXPECT_TRUE(BBPrefs::shared().get_cobaltFenCacheMigrated());
  EXPECT_FALSE(fs::exists(QorCobaltfenCacheManager::legacyCacheFolderPath()));
  ASSERT_EQ(ids(), std::vector<std::string>{"a"});
  const auto& e = cache().cachedFilesList()[0];
  EXPECT_EQ(e->name(), "moved.pdf");
  EXPECT_EQ(e->modifiedDate(), Date(1234));
  EXPECT_TRUE(e->isPageNumDirty());
  EXPECT_TRUE(e->isRooted());
  EXPECT_FALSE(e->isShared());
  EXPECT_FALSE(e->isParent());
  EXPECT_TRUE(fs::exists(copy("a", "moved.pdf")));

  // The stored list now reads as current entries, also under the earlier class name.
  cache().populateCachedFileListFromPrefs();
  EXPECT_EQ(ids(), std::vector<std::string>{"a"});
  auto again = KeyedUnarchiver::unarchivedObjectsWithData(
      KeyedArchiver::archivedDataWithRootObjects(std::vector<const mira::platform::KeyedCoding*>{&moved}));
  ASSERT_TRUE(again && again->size() == 1);
  EXPECT_TRUE(mira::platform::cast<SVCobaltfenCacheEntry>((*again)[0]));

  // A second run changes nothing: not the list, not a legacy folder made since.
  const auto storedBefore = BBPrefs::shared().get_cobaltFenCachedFileList();
  Write(legacy("late.pdf"), "late");
  QorCobaltfenCacheManager::migrateOldCacheToNewCache();
  EXPECT_EQ(BBPrefs::shared().get_cobaltFenCachedFileList(), storedBefore);
  EXPECT_TRUE(fs::exists(legacy("late.pdf")));
}

TEST_F(QorCobaltfenCacheManagerTest, MigrationEdgeCases) {
  // No stored list: only the legacy folder goes and the flag is set.
  Write(legacy("x.pdf"), "x");
  migrate(std::nullopt);
  EXPECT_FALSE(fs::exists(QorCobaltfenCacheManager::legacyCacheFolderPath()));
  EXPECT_TRUE(BBPrefs::shared().get_cobaltFenCacheMigrated());
  EXPECT_FALSE(BBPrefs::shared().get_cobaltFenCachedFileList());

  // Damaged data counts as no list and is cleared.
  migrate(Data(std::vector<uint8_t>{'n', 'o'}));
  EXPECT_FALSE(BBPrefs::shared().get_cobaltFenCachedFileList());
  EXPECT_TRUE(BBPrefs::shared().get_cobaltFenCacheMigrated());

  // A list that is already current is stored back as it was.
  Write(*SVServices::cobaltFenFilePathForAssetID("c", "c.pdf", true), "c");
  auto current = SVCobaltfenCacheEntry::initWithName("c.pdf", "c", Date(9), false, false, false, false, false);
  const OldestLegacyEntry after("/old/Documents/Skelderhub/z.pdf", "d", Date(1), false);
  const Data stored = KeyedArchiver::archivedDataWithRootObjects(
      std::vector<const mira::platform::KeyedCoding*>{current.get(), &after});
  migrate(stored);
  EXPECT_EQ(BBPrefs::shared().get_cobaltFenCachedFileList(), stored);
  EXPECT_EQ(ids(), (std::vector<std::string>{"c", "d"}));
}

TEST_F(QorCobaltfenCacheManagerTest, PurgeAndRemovalSpareUnfinishedOutboxWork) {
  const std::string a = put("a", "a.pdf");
  const std::string b = put("b", "b.pdf");
  // Newest first: b at 0, a at 1.
  outbox_test::SetUnfinished(true, "a");
  EXPECT_FALSE(cache().purgeFromCacheFileWithIndex(1));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(cache().removeFromCacheFileWithAssetID("a", false));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(outbox().hasUnfinishedTransferForAssetID("a"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a"}));

  EXPECT_FALSE(cache().purgeFromCacheFileWithIndex(2));
  EXPECT_FALSE(cache().purgeFromCacheFileWithIndex(-1));
  // A listed entry whose copy went missing is kept.
  fs::remove(b);
  EXPECT_FALSE(cache().purgeFromCacheFileWithIndex(0));
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a"}));

  // With force the Outbox lets go and the copy goes with its folder.
  EXPECT_TRUE(cache().removeFromCacheFileWithAssetID("a", true));
  EXPECT_FALSE(outbox().hasUnfinishedTransferForAssetID("a"));
  EXPECT_FALSE(fs::exists(fs::path(a).parent_path()));
  EXPECT_FALSE(cache().removeFromCacheFileWithAssetID("unknown", true));
}

// A cached copy written since the store last had it holds the only copy of that change: trimming
// passes over it, a removal keeps it in Documents first, and at sign-out every such copy is kept
// once, whether an unsent Outbox update carries it or no update was ever queued; an unchanged copy
// is not kept.
TEST_F(QorCobaltfenCacheManagerTest, ChangedCopiesAreKeptBeforeTheyGo) {
  const fs::path kept = QorServicesOutboxQueueManager::unsentChangesFolderPath();
  fs::remove_all(kept);
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const auto change = [&](const std::string& path) {
    std::ofstream(path, std::ios::app) << "\n% a comment of " << fs::path(path).stem().string() << "\n";
    return read(path);
  };
  const std::string a = put("a", "a.pdf");
  const std::string b = put("b", "b.pdf");
  const std::string c = put("c", "c.pdf");
  const std::string d = put("d", "d.pdf");
  const std::string bBytes = change(b), cBytes = change(c), dBytes = change(d);
  auto update = QorServicesOutboxQueueFileInfo::initWithPath(c, "c", QorServicesQueueFileInfo::kUpdate, 0, "[]", false);
  update->setFileTransferStatus(QorServicesQueueFileInfo::kPending);
  outbox().insertObjectInFileInfoArray(update, 0);
  ASSERT_EQ(ids(), (std::vector<std::string>{"d", "c", "b", "a"}));

  EXPECT_FALSE(cache().purgeFromCacheFileWithIndex(2)) << "trimming passes over a changed copy";
  EXPECT_TRUE(fs::exists(b));
  EXPECT_TRUE(cache().purgeFromCacheFileWithIndex(3)) << "an unchanged one goes";

  // The store no longer has d: the copy goes, its change kept first.
  EXPECT_TRUE(cache().removeFromCacheFileWithAssetID("d", false));
  EXPECT_FALSE(fs::exists(d));
  EXPECT_EQ(read(kept / "d.pdf"), dBytes);

  // Sign-out: what is kept goes before the cache.
  put("a", "a.pdf");
  EXPECT_TRUE(outbox().keepAllUnsentChanges(false).has_value());
  cache().clearCache();
  EXPECT_FALSE(fs::exists(SVServices::pathToCobaltfenRootFolder()));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kept)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.pdf", "c.pdf", "d.pdf"})) << "each change once, nothing unchanged";
  EXPECT_EQ(read(kept / "b.pdf"), bBytes);
  EXPECT_EQ(read(kept / "c.pdf"), cBytes);
  fs::remove_all(kept);
}

TEST_F(QorCobaltfenCacheManagerTest, RefreshAppliesTheStoresAnswer) {
  FileOpenUtils& utils = *FileOpenUtils::shared();
  const std::string a = put("a", "a.pdf");
  const std::string b = put("b", "b.pdf", /*pageDirty=*/true);
  const std::string c = put("c", "c.pdf");
  utils.setLastViewedPage(4, b);
  const std::string thumb = utils.thumbnailPathForDocumentPath(a, true);
  Write(thumb, "png");
  QorRecentFilesManager::shared().addFileWithAssetID("a", std::string("a.pdf"), 1, std::nullopt, std::nullopt);

  const std::string when = NSString_BuildingBlocks::utcDateStringWithDate(Date(1700000000));
  Value::Array results{
      Value(Value::Dictionary{{"id", "a"}, {"name", "renamed.pdf"}, {"last_pagenum", 3}, {"modified", when}, {"parent_id", "auto"}}),
      Value(Value::Dictionary{{"id", "b"}, {"last_pagenum", 9}, {"parent_id", "folder"}}),
      Value(Value::Dictionary{{"id", "c"}, {"modified", ""}}),
      Value(Value::Dictionary{{"id", "gone-from-cache"}, {"name", "x.pdf"}}),
  };
  cache().applyRefreshedMetadata({"c", "b", "a"}, Value(results));

  // a: renamed with its thumbnail and recents, dated, page taken, under the automatic-upload folder.
  EXPECT_FALSE(fs::exists(a));
  const std::string renamed = copy("a", "renamed.pdf");
  EXPECT_TRUE(fs::exists(renamed));
  EXPECT_FALSE(fs::exists(thumb));
  EXPECT_TRUE(fs::exists(utils.thumbnailPathForDocumentPath(renamed, false)));
  auto recents = QorRecentFilesManager::shared().fetchUsingAssetID("a");
  ASSERT_FALSE(recents.empty());
  EXPECT_EQ(recents[0]->text("name"), "renamed.pdf");
  auto ea = cache().entryWithAssetID("a");
  EXPECT_EQ(ea->name(), "renamed.pdf");
  EXPECT_EQ(ea->modifiedDate(), Date(1700000000));
  EXPECT_EQ(utils.lastViewedPositionForFile(renamed).page, 3);
  EXPECT_FALSE(ea->isRooted());
  // b: the locally changed page stays; another parent is rooted.
  EXPECT_EQ(utils.lastViewedPositionForFile(b).page, 4);
  EXPECT_TRUE(cache().entryWithAssetID("b")->isRooted());
  // c: an empty date gives none; no parent is not rooted.
  EXPECT_FALSE(cache().entryWithAssetID("c")->modifiedDate());
  EXPECT_FALSE(cache().entryWithAssetID("c")->isRooted());
  EXPECT_TRUE(fs::exists(c));
}

TEST_F(QorCobaltfenCacheManagerTest, RefreshRemovesUnreportedFilesOnlyWhenSafe) {
  struct Case {
    const char* what;
    Value::Array answer;
    bool pendingB;
    std::vector<std::string> kept;
  };
  const Value okA(Value::Dictionary{{"id", "a"}});
  const std::vector<Case> cases{
      {"an unreported file goes", {okA}, false, {"a"}},
      {"an unreported file with Outbox work stays", {okA}, true, {"b", "a"}},
      {"an element that is no object removes nothing", {okA, Value("b")}, false, {"b", "a"}},
      {"an element without id removes nothing", {okA, Value(Value::Dictionary{{"name", "b.pdf"}})}, false, {"b", "a"}},
      {"a member of the wrong kind removes nothing",
       {Value(Value::Dictionary{{"id", "a"}, {"name", 5}})},
       false,
       {"b", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const std::string a = put("a", "a.pdf");
    const std::string b = put("b", "b.pdf");
    outbox_test::QueueFinished("b");
    outbox_test::SetUnfinished(c.pendingB, "b");
    cache().applyRefreshedMetadata({"b", "a"}, Value(c.answer));
    EXPECT_EQ(ids(), c.kept);
    const bool bKept = c.kept.size() == 2;
    EXPECT_EQ(fs::exists(b), bKept);
    const auto queued = outbox_test::QueuedAssetIDs();
    EXPECT_EQ(std::find(queued.begin(), queued.end(), "b") != queued.end(), bKept);
    EXPECT_TRUE(fs::exists(a));
  }
}

TEST_F(QorCobaltfenCacheManagerTest, RenameMovesTheThumbnail) {
  FileOpenUtils& utils = *FileOpenUtils::shared();
  const std::string a = put("a", "a.pdf");
  const std::string thumb = utils.thumbnailPathForDocumentPath(a, true);
  Write(thumb, "png");
  cache().renameFileWithAssetID("a", "b.pdf");
  EXPECT_TRUE(fs::exists(copy("a", "b.pdf")));
  EXPECT_TRUE(fs::exists(utils.thumbnailPathForDocumentPath(copy("a", "b.pdf"), false)));
  EXPECT_FALSE(fs::exists(thumb));
  // Unknown assets change nothing.
  cache().renameFileWithAssetID("none", "c.pdf");
  EXPECT_EQ(ids(), std::vector<std::string>{"a"});
}

}  // namespace
