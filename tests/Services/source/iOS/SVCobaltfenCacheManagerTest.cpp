// The cloud file cache over real copies in the cloud root (corpus PDFs copied in, grown sparsely
// where a size matters): order by use, the size limit through the subclass's purge, commits that
// drop missing copies, renames and duplicates, clearing, the entries' archive, damaged stored lists
// and names from the store that must never leave the cloud root.
#include "Services/SVCobaltfenCacheManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Data;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Ref;

constexpr uint64_t kMiB = 1024 * 1024;

// The preferences and the cloud root lie in scratch folders (when the binary has not placed them).
const bool kPlaces = [] {
  static const mira::testkit::ScratchDir* home = mira::testkit::ScratchDir::LastingToExit("mira-cache-home-");
  ::setenv("MIRA_DEFAULTS_FILE", (home->path / "defaults.json").c_str(), 0);
  ::setenv("XDG_DATA_HOME", (home->path / "data").c_str(), 0);
  return true;
}();

// Records the base's calls to the overridable operations; refuses to purge the assets in `spared`.
class RecordingManager : public SVCobaltfenCacheManager {
 public:
  std::vector<std::string> purged;
  std::vector<std::pair<std::string, bool>> removed;
  std::vector<std::string> spared;

  bool purgeFromCacheFileWithIndex(int32_t index) override {
    if (index >= 0 && static_cast<size_t>(index) < cachedFilesList().size()) {
      const std::string id = cachedFilesList()[static_cast<size_t>(index)]->assetID();
      purged.push_back(id);
      if (std::find(spared.begin(), spared.end(), id) != spared.end()) return false;
    }
    return SVCobaltfenCacheManager::purgeFromCacheFileWithIndex(index);
  }
  bool removeFromCacheFileWithAssetID(const std::string& assetID, bool force) override {
    removed.emplace_back(assetID, force);
    return SVCobaltfenCacheManager::removeFromCacheFileWithAssetID(assetID, force);
  }
};

class SVCobaltfenCacheManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(root());
    BBPrefs::shared().set_cobaltFenCachedFileList(std::nullopt);
    const auto* pdf = mira::testkit::CorpusFileNamed("qpdf/minimal.pdf");
    if (!pdf && !mira::testkit::Corpus().empty()) pdf = &mira::testkit::Corpus().front();
    if (!pdf) GTEST_SKIP() << "no corpus";
    pdf_ = pdf->path;
    cache_ = mira::platform::make<RecordingManager>();
  }
  void TearDown() override { fs::remove_all(root()); }

  static std::string root() { return SVServices::pathToCobaltfenRootFolder(); }

  // A copy of the corpus PDF as the cached file of `id`, grown to `size` bytes when given.
  fs::path put(const std::string& id, const std::string& name, uint64_t size = 0) {
    const fs::path path = *SVServices::cobaltFenFilePathForAssetID(id, name, true);
    fs::copy_file(pdf_, path, fs::copy_options::overwrite_existing);
    if (size) fs::resize_file(path, size);
    return path;
  }
  Ref<SVCobaltfenCacheEntry> entry(const std::string& id, const std::string& name = "doc.pdf") {
    return SVCobaltfenCacheEntry::initWithName(name, id, mira::platform::Date(1), false, false, false, false, true);
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& e : cache_->cachedFilesList()) out.push_back(e->assetID());
    return out;
  }
  // The ids of the list as stored in the preferences.
  static std::vector<std::string> storedIDs() {
    std::vector<std::string> out;
    auto data = BBPrefs::shared().get_cobaltFenCachedFileList();
    if (!data) return out;
    auto list = KeyedUnarchiver::unarchivedObjectsWithData(*data);
    if (!list) return {"<undecodable>"};
    for (const auto& o : *list) {
      auto e = mira::platform::cast<SVCobaltfenCacheEntry>(o);
      out.push_back(e ? e->assetID() : "<foreign>");
    }
    return out;
  }

  fs::path pdf_;
  Ref<RecordingManager> cache_;
};

using Ids = std::vector<std::string>;

// A file made undeletable (immutable) while the object lives.
struct Undeletable {
  explicit Undeletable(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY)) {
    locked = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
             (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  }
  ~Undeletable() {
    if (locked) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  int fd;
  int flags = 0;
  bool locked = false;
};

TEST_F(SVCobaltfenCacheManagerTest, AddingPutsFirstOnceAndCommitDropsMissingCopies) {
  for (const char* id : {"A", "B", "C"}) {
    put(id, "doc.pdf");
    cache_->addFileToCacheWithFilename("doc.pdf", id, mira::platform::Date(1), false, false, false, true);
  }
  EXPECT_EQ(ids(), (Ids{"C", "B", "A"}));
  cache_->addFileToCacheWithFilename("doc.pdf", "A", mira::platform::Date(2), true, false, true, false);
  EXPECT_EQ(ids(), (Ids{"A", "C", "B"}));
  EXPECT_EQ(cache_->dateForEntryWithAssetID("A"), mira::platform::Date(2));
  EXPECT_TRUE(cache_->entryWithAssetID("A")->isPageNumDirty());
  EXPECT_FALSE(cache_->isRootedAssetWithAssetID("A"));
  EXPECT_FALSE(cache_->isRootedAssetWithAssetID("unknown"));

  // No copy on disk: the add's own commit drops it again.
  cache_->addFileToCacheWithFilename("gone.pdf", "D", std::nullopt, false, false, false, true);
  EXPECT_EQ(ids(), (Ids{"A", "C", "B"}));
  fs::remove(*SVServices::cobaltFenFilePathForAssetID("C", "doc.pdf", false));
  cache_->commit();
  EXPECT_EQ(ids(), (Ids{"A", "B"}));
  EXPECT_EQ(storedIDs(), (Ids{"A", "B"}));

  // The dirty page flag moves its entry to the front; the shared operations answer as documented.
  cache_->setDirtyPageNumForEntryWithAssetID("B", true);
  EXPECT_EQ(ids(), (Ids{"B", "A"}));
  EXPECT_TRUE(cache_->entryWithAssetID("B")->isPageNumDirty());
  cache_->setDirtyBookmarksForEntryWithAssetID("missing", true);
  EXPECT_EQ(ids(), (Ids{"B", "A"}));
  EXPECT_TRUE(cache_->setIsShared(true, "B", true));
  EXPECT_FALSE(cache_->isSharedAssetWithAssetID("A"));
  EXPECT_TRUE(cache_->entryWithAssetID("A")->isShared());
  EXPECT_TRUE(cache_->setIsRooted(true, "A", false));
  EXPECT_EQ(ids(), (Ids{"B", "A"}));
  EXPECT_FALSE(cache_->setModifiedDate(std::nullopt, "missing", true));

  // A new manager reads the stored list back: the rooted flag set without a commit was not stored.
  auto again = mira::platform::make<SVCobaltfenCacheManager>();
  ASSERT_EQ(again->cachedFilesList().size(), 2u);
  EXPECT_EQ(again->cachedFilesList()[0]->assetID(), "B");
  EXPECT_FALSE(again->isRootedAssetWithAssetID("A"));
  EXPECT_TRUE(cache_->isRootedAssetWithAssetID("A"));
  EXPECT_TRUE(again->entryWithAssetID("A")->isShared());
}

TEST_F(SVCobaltfenCacheManagerTest, TheSizeLimitPurgesFromTheOldestThroughTheSubclass) {
  const struct {
    const char* what;
    std::vector<uint64_t> cached;  // sizes, newest first
    uint64_t added;
    Ids spared, purged, left;
  } cases[] = {
      {"three 60 MiB and a 10 MiB", {60 * kMiB, 60 * kMiB, 60 * kMiB}, 10 * kMiB, {}, {"c2", "c1"}, {"new", "c0"}},
      {"exactly the limit", {50 * kMiB, 40 * kMiB}, 10 * kMiB, {}, {}, {"new", "c0", "c1"}},
      {"one byte over", {50 * kMiB, 40 * kMiB}, 10 * kMiB + 1, {}, {"c1"}, {"new", "c0"}},
      {"the new entry alone is larger", {10 * kMiB}, 200 * kMiB, {}, {"c0"}, {"new"}},
      {"a refused purge is passed over", {60 * kMiB, 60 * kMiB}, 10 * kMiB, {"c1"}, {"c1", "c0"}, {"new", "c1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::vector<Ref<SVCobaltfenCacheEntry>> list;
    for (size_t i = 0; i < c.cached.size(); ++i) {
      const std::string id = "c" + std::to_string(i);
      put(id, "doc.pdf", c.cached[i]);
      list.push_back(entry(id));
    }
    cache_->setCachedFilesList(list);
    cache_->spared = c.spared;
    put("new", "doc.pdf", c.added);
    cache_->addFileToCacheWithEntry(entry("new"));
    EXPECT_EQ(cache_->purged, c.purged);
    EXPECT_EQ(ids(), c.left);
    EXPECT_EQ(storedIDs(), c.left);
    for (const auto& id : c.purged) {
      const bool spared = std::find(c.spared.begin(), c.spared.end(), id) != c.spared.end();
      EXPECT_EQ(fs::exists(fs::path(root()) / id), spared) << id;
    }
  }
}

TEST_F(SVCobaltfenCacheManagerTest, PurgingRemovesTheAssetFolderAndRefusesOtherIndices) {
  put("A", "doc.pdf");
  put("B", "doc.pdf");
  cache_->setCachedFilesList({entry("A"), entry("B")});
  for (int32_t bad : {-1, 2}) EXPECT_FALSE(cache_->purgeFromCacheFileWithIndex(bad)) << bad;
  EXPECT_EQ(ids(), (Ids{"A", "B"}));
  std::ofstream(fs::path(root()) / "B" / "stray.txt") << "left over";
  EXPECT_TRUE(cache_->purgeFromCacheFileWithIndex(1));
  EXPECT_FALSE(fs::exists(fs::path(root()) / "B"));
  EXPECT_EQ(ids(), (Ids{"A"}));
  // A missing copy: NO, and the entry stays until the next commit.
  cache_->setCachedFilesList({entry("A"), entry("none")});
  EXPECT_FALSE(cache_->removeFromCacheFileWithAssetID("none", false));
  EXPECT_EQ(ids(), (Ids{"A", "none"}));
  EXPECT_FALSE(cache_->removeFromCacheFileWithAssetID("unknown", false));

  // A copy that cannot be deleted: NO, the entry keeps its place, also in the stored list.
  const fs::path stuck = put("S", "doc.pdf");
  cache_->setCachedFilesList({entry("S"), entry("A")});
  Undeletable lock(stuck);
  if (!lock.locked) GTEST_SKIP() << "this file system cannot make a file undeletable";
  EXPECT_FALSE(cache_->purgeFromCacheFileWithIndex(0));
  EXPECT_EQ(ids(), (Ids{"S", "A"}));
  EXPECT_EQ(storedIDs(), (Ids{"S", "A"}));
}

TEST_F(SVCobaltfenCacheManagerTest, ClearingRemovesEveryEntryWithForceAndTheCloudRoot) {
  put("A", "doc.pdf");
  put("B", "doc.pdf");
  cache_->setCachedFilesList({entry("A"), entry("B")});
  std::ofstream(fs::path(root()) / "unlisted.pdf") << "x";
  cache_->clearCache();
  EXPECT_EQ(cache_->removed, (std::vector<std::pair<std::string, bool>>{{"A", true}, {"B", true}}));
  EXPECT_TRUE(ids().empty());
  EXPECT_TRUE(storedIDs().empty());
  EXPECT_TRUE(BBPrefs::shared().get_cobaltFenCachedFileList());
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(SVCobaltfenCacheManagerTest, RenamesAndDuplicatesFollowTheCopyOnDisk) {
  put("A", "old.pdf");
  put("B", "b.pdf");
  cache_->setCachedFilesList({entry("B", "b.pdf"), entry("A", "old.pdf")});
  cache_->renameFileWithAssetID("A", "new.pdf");
  EXPECT_EQ(ids(), (Ids{"A", "B"}));
  EXPECT_EQ(cache_->entryWithAssetID("A")->name(), "new.pdf");
  EXPECT_TRUE(fs::exists(fs::path(root()) / "A" / "new.pdf"));

  // The move fails (a folder with content holds the new name): file and entry keep the old name.
  fs::create_directories(fs::path(root()) / "B" / "taken.pdf" / "inner");
  cache_->renameFileWithAssetID("B", "taken.pdf");
  EXPECT_EQ(cache_->entryWithAssetID("B")->name(), "b.pdf");
  EXPECT_TRUE(fs::is_regular_file(fs::path(root()) / "B" / "b.pdf"));
  cache_->commit();
  EXPECT_TRUE(cache_->entryWithAssetID("B"));

  // Duplicating copies the file to the new name, keeps the source and puts the entry first.
  cache_->duplicateFileWithAssetID("B", "copy.pdf");
  EXPECT_EQ(ids(), (Ids{"B", "A"}));
  EXPECT_EQ(cache_->entryWithAssetID("B")->name(), "copy.pdf");
  EXPECT_EQ(fs::file_size(fs::path(root()) / "B" / "copy.pdf"), fs::file_size(pdf_));
  EXPECT_TRUE(fs::exists(fs::path(root()) / "B" / "b.pdf"));
}

TEST_F(SVCobaltfenCacheManagerTest, DuplicatingOverAnUndeletableFileKeepsItAndPointsThere) {
  put("A", "a.pdf");
  const fs::path old = fs::path(root()) / "A" / "kept.pdf";
  std::ofstream(old) << "the old destination";
  {
    Undeletable lock(old);
    if (!lock.locked) GTEST_SKIP() << "this file system cannot make a file undeletable";
    cache_->setCachedFilesList({entry("A", "a.pdf")});
    cache_->duplicateFileWithAssetID("A", "kept.pdf");
  }
  EXPECT_EQ(mira::testkit::ReadFileBytes(old), "the old destination");
  ASSERT_EQ(ids(), (Ids{"A"}));
  EXPECT_EQ(cache_->entryWithAssetID("A")->name(), "kept.pdf");
}

TEST_F(SVCobaltfenCacheManagerTest, RenamedFolderEntriesStayOnlyWhereAFolderExists) {
  fs::create_directories(fs::path(root()) / "F" / "Reports");
  fs::create_directories(fs::path(root()) / "G" / "Plans");
  fs::create_directories(fs::path(root()) / "G" / "Drafts");
  put("A", "doc.pdf");
  cache_->addFolderToCacheWithName("Reports", "F");
  cache_->addFolderToCacheWithName("Plans", "G");
  cache_->addFileToCacheWithEntry(entry("A"));
  EXPECT_TRUE(cache_->entryWithAssetID("F")->isParent());
  EXPECT_EQ(ids(), (Ids{"A", "G", "F"}));
  cache_->renameFolderWithAssetID("G", "Drafts");  // exists: kept in place
  cache_->renameFolderWithAssetID("F", "Missing");  // nothing there: dropped
  EXPECT_EQ(ids(), (Ids{"A", "G"}));
  EXPECT_EQ(cache_->entryWithAssetID("G")->name(), "Drafts");
}

// A copy written after the store last had it is changed: adding a new entry saves the copy as it
// lies, a write changes it, and re-adding, renaming, duplicating and storing the list keep what
// is known; the store taking a state saves that state, for the entry's own copy only.
TEST_F(SVCobaltfenCacheManagerTest, ACopyWrittenSinceItWasSavedCountsAsChanged) {
  const auto changed = [&](const std::string& id) {
    return SVCobaltfenCacheManager::copyChangedSinceSaved(*cache_->entryWithAssetID(id));
  };
  const auto write = [](const fs::path& path) { std::ofstream(path, std::ios::app) << "\n% a change\n"; };
  const fs::path a = put("A", "a.pdf");
  const fs::path b = put("B", "b.pdf");
  cache_->addFileToCacheWithEntry(entry("A", "a.pdf"));
  cache_->addFileToCacheWithEntry(entry("B", "b.pdf"));
  ASSERT_TRUE(cache_->entryWithAssetID("A")->savedCopyState());
  EXPECT_FALSE(changed("A"));
  write(a);
  EXPECT_TRUE(changed("A"));
  EXPECT_FALSE(changed("B"));
  cache_->setDirtyPageNumForEntryWithAssetID("A", true);  // the same entry, added again
  EXPECT_TRUE(changed("A"));

  // Stored and read back, in another manager (a later launch).
  auto later = mira::platform::make<RecordingManager>();
  ASSERT_TRUE(later->entryWithAssetID("A"));
  EXPECT_TRUE(SVCobaltfenCacheManager::copyChangedSinceSaved(*later->entryWithAssetID("A")));
  EXPECT_FALSE(SVCobaltfenCacheManager::copyChangedSinceSaved(*later->entryWithAssetID("B")));

  // Renamed (moved) and duplicated, each stays what it was.
  cache_->renameFileWithAssetID("B", "b2.pdf");
  EXPECT_FALSE(changed("B"));
  cache_->duplicateFileWithAssetID("B", "b3.pdf");
  EXPECT_FALSE(changed("B"));
  cache_->duplicateFileWithAssetID("A", "a2.pdf");
  EXPECT_TRUE(changed("A"));

  // The store took the copy in a state: that state is saved; a state for another path changes
  // nothing, nor does one for a folder.
  const auto now = SVCobaltfenCacheEntry::copyStateOfFile((fs::path(root()) / "A" / "a2.pdf").string());
  ASSERT_TRUE(now);
  cache_->setCopySavedForAssetID("A", now, (fs::path(root()) / "A" / "a.pdf").string());
  EXPECT_TRUE(changed("A"));
  cache_->setCopySavedForAssetID("A", now, (fs::path(root()) / "A" / "a2.pdf").string());
  EXPECT_FALSE(changed("A"));
  write(fs::path(root()) / "A" / "a2.pdf");
  cache_->setCopySavedForAssetID("A");
  EXPECT_FALSE(changed("A"));
  fs::create_directories(fs::path(root()) / "F" / "Reports");
  cache_->addFolderToCacheWithName("Reports", "F");
  cache_->setCopySavedForAssetID("F");
  EXPECT_FALSE(cache_->entryWithAssetID("F")->savedCopyState());
  EXPECT_FALSE(changed("F"));

  // An entry of an earlier version knows no saved state: its copy counts as unchanged.
  const std::string doc = R"({"$archive":1,"root":[{"$class":"SVCobaltfenCacheEntry","name":"b3.pdf","assetID":"B"}]})";
  BBPrefs::shared().set_cobaltFenCachedFileList(Data(doc.data(), doc.size()));
  cache_->populateCachedFileListFromPrefs();
  ASSERT_TRUE(cache_->entryWithAssetID("B"));
  EXPECT_FALSE(cache_->entryWithAssetID("B")->savedCopyState());
  write(fs::path(root()) / "B" / "b3.pdf");
  EXPECT_FALSE(changed("B"));

  // Clearing leaves the cloud root in place while a changed copy could not be removed.
  put("C", "c.pdf");
  cache_->addFileToCacheWithEntry(entry("C", "c.pdf"));
  write(fs::path(root()) / "C" / "c.pdf");
  cache_->spared = {"C"};
  cache_->clearCache();
  EXPECT_EQ(ids(), (Ids{"C"}));
  EXPECT_TRUE(fs::exists(fs::path(root()) / "C" / "c.pdf"));
  cache_->spared.clear();
  cache_->clearCache();
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(SVCobaltfenCacheManagerTest, EntryArchivesFillMissingFlagsWithTheirDefaults) {
  const struct {
    const char* body;
    bool shared, parent, rooted, bookmarksDirty, pageDirty;
  } cases[] = {
      {R"("name":"x.pdf","assetID":"A","isPageNumDirty":true,"isBookmarksDirty":true)", false, false, true, true, true},
      {R"("name":"x.pdf","assetID":"A","shared":true,"parent":true,"rooted":false)", true, true, false, false, false},
      {R"("name":"x.pdf","assetID":"A","shared":"yes","rooted":0,"isPageNumDirty":1)", false, false, true, false, false},
  };
  for (const char* className : {"SVCobaltfenCacheEntry", SVCobaltfenCacheManager::kEarlierEntryClassName}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(className) + " " + c.body);
      const std::string doc =
          std::string(R"({"$archive":1,"root":[{"$class":")") + className + R"(",)" + c.body + "}]}";
      auto list = KeyedUnarchiver::unarchivedObjectsWithData(Data(doc.data(), doc.size()));
      ASSERT_TRUE(list && list->size() == 1);
      auto e = mira::platform::cast<SVCobaltfenCacheEntry>((*list)[0]);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->name(), "x.pdf");
      EXPECT_FALSE(e->modifiedDate());
      EXPECT_EQ(e->isShared(), c.shared);
      EXPECT_EQ(e->isParent(), c.parent);
      EXPECT_EQ(e->isRooted(), c.rooted);
      EXPECT_EQ(e->isBookmarksDirty(), c.bookmarksDirty);
      EXPECT_EQ(e->isPageNumDirty(), c.pageDirty);
    }
  }
}

TEST_F(SVCobaltfenCacheManagerTest, DamagedStoredListsGiveAUsableCache) {
  put("A", "doc.pdf");
  SVCobaltfenFileMetadata::registerForKeyedUnarchiving();
  auto metadata = SVCobaltfenFileMetadata::initWithAssetID("M", {}, std::string("m.pdf"), {}, 0, false, -1, {}, false);
  const Data good = KeyedArchiver::archivedDataWithRootObjects(std::vector<Ref<SVCobaltfenCacheEntry>>{entry("A")});
  const std::string numbers = R"({"$archive":1,"root":[1,"x",null]})";
  const Ref<SVCobaltfenCacheEntry> a = entry("A");
  const std::vector<const mira::platform::KeyedCoding*> mixed{metadata.get(), a.get()};
  const struct {
    const char* what;
    Data stored;
    Ids expected;
  } cases[] = {
      {"bytes", Data(std::vector<uint8_t>{0xff, 0x00, 0x7b}), {}},
      {"an object, not a list", KeyedArchiver::archivedDataWithRootObject(*metadata), {}},
      {"truncated", Data(good.bytes().data(), good.length() - 5), {}},
      {"foreign elements", KeyedArchiver::archivedDataWithRootObjects(mixed), {"A"}},
      {"numbers in the list", Data(numbers.data(), numbers.size()), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BBPrefs::shared().set_cobaltFenCachedFileList(c.stored);
    auto manager = mira::platform::make<SVCobaltfenCacheManager>();
    Ids got;
    for (const auto& e : manager->cachedFilesList()) got.push_back(e->assetID());
    EXPECT_EQ(got, c.expected);
    put("B", "doc.pdf");
    manager->addFileToCacheWithEntry(entry("B"));
    EXPECT_EQ(manager->cachedFilesList().front()->assetID(), "B");
  }
}

TEST_F(SVCobaltfenCacheManagerTest, NamesAndIdsFromTheStoreNeverLeaveTheCloudRoot) {
  const fs::path outside = fs::path(root()).parent_path() / "outside.pdf";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << "not the cache's";
  const struct {
    std::string id, name;
  } hostile[] = {{"A", "../outside.pdf"}, {"A", "../../outside.pdf"}, {"..", "outside.pdf"}, {"A/..", "x.pdf"},
                 {"A", ".."}, {"", "x.pdf"}, {"A", std::string("x\0y", 3)}};
  put("A", "doc.pdf");
  for (const auto& h : hostile) {
    cache_->setCachedFilesList({entry(h.id, h.name)});
    EXPECT_FALSE(cache_->purgeFromCacheFileWithIndex(0)) << h.id << " " << h.name;
    cache_->renameFileWithAssetID(h.id, "renamed.pdf");
    cache_->addFileToCacheWithEntry(entry(h.id, h.name));
    for (const auto& e : cache_->cachedFilesList()) {
      auto path = SVCobaltfenCacheManager::copyPathForEntry(*e, false);
      ASSERT_TRUE(path);
      EXPECT_TRUE(SVServices::liesInCloudRoot(*path)) << *path;
    }
    // Renaming a good entry to a hostile name keeps the copy in its asset folder.
    cache_->setCachedFilesList({entry("A", "doc.pdf")});
    cache_->renameFileWithAssetID("A", h.name);
    auto path = SVCobaltfenCacheManager::copyPathForEntry(*cache_->entryWithAssetID("A"), false);
    ASSERT_TRUE(path);
    EXPECT_TRUE(SVServices::liesInCloudRoot(*path)) << *path;
    EXPECT_TRUE(fs::exists(*path));
    cache_->renameFileWithAssetID("A", "doc.pdf");
  }
  EXPECT_EQ(mira::testkit::ReadFileBytes(outside), "not the cache's");
  fs::remove(outside);
}

}  // namespace
