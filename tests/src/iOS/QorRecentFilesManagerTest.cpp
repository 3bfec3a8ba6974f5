// The recent-files store: the edge cases of its operations (refreshing, cloud keys, the local limit,
// the dates of the full add, duplicates healed on lookup, renames keeping their place, re-keying,
// lazy pruning and the cloud clears), the import of the old defaults list, persistence across a
// restart, a damaged store set aside, an import that cannot write keeping the old list, paths that
// look like SQL wildcards or quotes matching only themselves, and a process killed mid-write 100
// times leaving a whole store with every committed entry.
#include "reader_ios_src/QorRecentFilesManager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "services_app/QorServices.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"

// POSIX leaves this declaration to the program. The kill test walks the array to build its child's
// environment.
extern char** environ;

namespace talvoreader::testing {
namespace {

namespace fs = std::filesystem;
using mira::platform::Data;
using mira::platform::Date;
using mira::platform::UserDefaults;
using mira::platform::Value;
using Records = QorRecentFilesManager::Records;

// Application Support (where the store lives) is a folder of this process's own, so the tests never
// touch a person's recent files nor each other's store when run in parallel.
const bool kSupportFolder = [] {
  // Static storage lets the exit handler below name the folder without capturing it. The string is
  // built before the handler is registered, so it is destroyed only after the handler has run.
  static const std::string dir =
      (fs::temp_directory_path() / ("reader-ios-support-" + std::to_string(::getpid()))).string();
  // Process ids are reused, so a run that died before its exit handler may have left a folder of
  // the same name behind.
  fs::remove_all(dir);
  fs::create_directories(dir);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  std::atexit([] { fs::remove_all(dir); });
  // The value carries no information. The constant exists so that its initializer sets the
  // variable during static initialization, before a test can ask for the support path.
  return true;
}();

// The two defaults keys the import reads and then deletes. A failed import leaves them in place,
// so reset() clears them as well.
const std::string kOldList = "recentFileList";
const std::string kOldPositions = "lastViewedPositionsDict";

// Gives the tests an empty store, no old defaults and an empty Recents folder. The manager is one
// shared object for the whole process, so state left by one test would otherwise show up in the
// next.
class QorRecentFilesManagerTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    ASSERT_TRUE(kSupportFolder);
    // rfind starting at position 0 can match only at the start, so this checks that the support
    // path lies under the temporary folder.
    ASSERT_EQ(BBApplicationSupportDirectoryPath().rfind(fs::temp_directory_path().string(), 0), 0u);
    reset();
    folder = fs::path(BBDocumentsDirectoryPath()) / "Recents";
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    reset();
    fs::remove_all(folder);
    ReaderClockTest::TearDown();
  }
  void reset() {
    // Closed before its directory goes: an open connection would keep working on the deleted file,
    // while after a close the next call opens a new one.
    m.closeStore();
    fs::remove_all(QorRecentFilesManager::pathToDatabaseDirectory());
    UserDefaults::Standard().removeObjectForKey(kOldList);
    UserDefaults::Standard().removeObjectForKey(kOldPositions);
  }
  // Writes the file, replacing any earlier content, and returns the absolute path, the form the
  // recording calls are given here.
  std::string file(const std::string& name, const std::string& bytes = "%PDF-1.4") {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return (folder / name).string();
  }
  // The form in which the store keeps a local path, without the documents directory: the file at
  // <documents>/Recents/a.pdf is found under "/Recents/a.pdf".
  static std::string trimmed(const std::string& name) { return "/Recents/" + name; }
  // The list as "name" or "#asset" texts, newest first.
  std::vector<std::string> names() {
    // A store that cannot be opened and an empty list both come out as an empty vector. Listing
    // also deletes entries whose file is gone, so calling this can change what rows() returns.
    std::vector<std::string> out;
    for (const auto& r : m.recentFileList().value_or(Records{}))
      out.push_back(r->text("assetID") ? "#" + *r->text("assetID") : r->text("name").value_or("?"));
    return out;
  }
  // Counts stored rows directly, local and cloud, without the pruning that listing does. A failed
  // fetch counts as 0.
  size_t rows() { return m.fetchAllObjectsOfEntityName("PVRecentFileObject").value_or(Records{}).size(); }
  std::string storePath() const { return QorRecentFilesManager::pathToDatabaseDirectory() + "/CoreDataDocuments.CDBStore"; }

  QorRecentFilesManager& m = QorRecentFilesManager::shared();
  fs::path folder;
};

TEST_F(QorRecentFilesManagerTest, OpeningRecordsRefreshesAndKeysCloudFilesByAssetID) {
  const std::string a = file("a.pdf", "12345");
  m.addFileWithPath(a, std::nullopt);
  auto first = m.fetchUsingFilepath(trimmed("a.pdf"));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]->text("name"), "a.pdf");
  EXPECT_EQ(first[0]->integer("size"), 5);
  EXPECT_EQ(first[0]->text("assetID"), std::nullopt);
  const double modified = *first[0]->real("modifiedDate");

  // Opened again later: only lastAccess moves.
  advance(5000);
  // The file grows from 5 to 10 bytes, so a refresh that read it again would show up in the size
  // checked below.
  file("a.pdf", "1234567890");
  m.addFileWithPath(a, std::string());  // an empty asset id is none
  auto again = m.fetchUsingFilepath(trimmed("a.pdf"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]->integer("size"), 5);
  EXPECT_EQ(again[0]->real("modifiedDate"), modified);
  // The exact comparison needs a clock that stands still between the recording and this line.
  EXPECT_EQ(m.lastAccessForFilepath(a, std::nullopt), Date::now());

  // A cloud file opened with its cached path and its asset id: keyed by the asset id, no path.
  const std::string cached = file("cached.pdf");
  m.addFileWithPath(cached, std::string("cloud-1"));
  auto cloud = m.fetchUsingAssetID("cloud-1");
  ASSERT_EQ(cloud.size(), 1u);
  EXPECT_EQ(cloud[0]->text("filepath"), std::nullopt);
  EXPECT_TRUE(m.fetchUsingFilepath(trimmed("cached.pdf")).empty());
  // One row for a.pdf and one for cloud-1. The cached copy's path created no third.
  EXPECT_EQ(rows(), 2u);
}

TEST_F(QorRecentFilesManagerTest, The31stLocalFileDropsTheOldestLocalEntryAndCloudEntriesNeverCount) {
  // Five cloud entries recorded before all the local ones, so if they counted towards the limit
  // they would be the first to go.
  for (int i = 0; i < 5; ++i) m.addFileWithAssetID("c" + std::to_string(i), "c.pdf", 1, std::nullopt, std::nullopt);
  for (int i = 0; i < 30; ++i) {
    advance(1000);
    m.addFileWithPath(file("f" + std::to_string(i) + ".pdf"), std::nullopt);
  }
  // 30 local and 5 cloud rows: the local limit is reached but not passed.
  EXPECT_EQ(rows(), 35u);
  advance(1000);
  m.addFileWithPath(file("f30.pdf"), std::nullopt);
  // f30 came in and one row went out, so the total stays at 35. The clock moved before each add,
  // which makes f0 the oldest local entry.
  EXPECT_EQ(rows(), 35u);
  EXPECT_TRUE(m.fetchUsingFilepath(trimmed("f0.pdf")).empty());
  EXPECT_EQ(m.fetchUsingFilepath(trimmed("f1.pdf")).size(), 1u);
  EXPECT_EQ(m.fetchAllQSFEntries().size(), 5u);
  // A re-keyed entry no longer counts as local: the next file does not push another one out.
  m.setAssetID("c-new", file("f1.pdf"));
  advance(1000);
  m.addFileWithPath(file("f31.pdf"), std::nullopt);
  // Re-keying f1 left 29 local rows and f31 makes 30 again. Had f1 still counted, f31 would have
  // been the 31st and f2, now the oldest, would be gone.
  EXPECT_EQ(m.fetchUsingFilepath(trimmed("f2.pdf")).size(), 1u);
  EXPECT_EQ(m.fetchAllQSFEntries().size(), 6u);
}

TEST_F(QorRecentFilesManagerTest, TheFullAddUpdatesOnlyForASameOrLaterDate) {
  const std::string a = file("a.pdf");
  const Date t0 = Date::now().dateByAddingTimeInterval(100);
  m.addFileWithPath(a, std::nullopt, std::string("first"), 10, t0, t0);
  // The offsets apply to the last date argument, the access date, and the cases build on each
  // other. -1 is refused, 0 is accepted, +1 is accepted and moves the stored date to t0+1, and
  // then 0.5 is refused although it is later than t0. Reordering the rows changes the expected
  // names.
  struct Case {
    double offset;
    const char* name;
    const char* expected;
  } cases[] = {{-1, "earlier", "first"}, {0, "equal", "equal"}, {+1, "later", "later"}, {0.5, "older than stored", "later"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.addFileWithPath(a, std::nullopt, std::string(c.name), 20, t0, t0.dateByAddingTimeInterval(c.offset));
    const auto r = m.fetchUsingFilepath(trimmed("a.pdf"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->text("name"), c.expected);
  }
  // The cloud add overwrites without comparing dates and drops any path.
  m.addFileWithAssetID("x", std::string("new"), 3, t0, t0);
  // 50 seconds before the stored date, which the path-keyed add would have refused.
  m.addFileWithAssetID("x", std::string("older"), 4, t0, t0.dateByAddingTimeInterval(-50));
  EXPECT_EQ(m.fetchUsingAssetID("x")[0]->text("name"), "older");
}

TEST_F(QorRecentFilesManagerTest, DuplicatesAreHealedOnLookupKeepingTheLatest) {
  // The rows go straight into the store because adding the same path twice through the manager
  // refreshes the existing entry instead of creating a duplicate.
  mira::platform::store::EntityStore* store = m.managedObjectContext();
  ASSERT_NE(store, nullptr);
  struct Row {
    std::optional<double> lastAccess;
    const char* name;
  };
  // The newest row is inserted in the middle, so keeping simply the first or the last inserted
  // would fail. The first row has no access date and must lose to dated ones.
  for (const Row& row : {Row{std::nullopt, "none"}, Row{50.0, "newest"}, Row{10.0, "old"}}) {
    auto r = store->insertNewObject("PVRecentFileObject");
    r->setValue("filepath", std::string("/Recents/dup.pdf"));
    r->setValue("name", std::string(row.name));
    if (row.lastAccess) r->setValue("lastAccess", *row.lastAccess);
  }
  ASSERT_TRUE(m.saveRecentFiles());
  const auto found = m.fetchUsingFilepath("/Recents/dup.pdf");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->text("name"), "newest");
  // The lookup deleted the two losing rows from the store; it did not merely leave them out of its
  // result.
  EXPECT_EQ(rows(), 1u);
}

TEST_F(QorRecentFilesManagerTest, RenamesKeepTheirPlaceAndGoneFilesLeaveTheList) {
  const std::string a = file("a.pdf"), b = file("b.pdf"), c = file("c.pdf");
  for (const auto& p : {a, b, c}) {
    advance(1000);
    m.addFileWithPath(p, std::nullopt);
  }
  // Date(1) is far older than the other access dates, which puts the cloud entry last.
  m.addFileWithAssetID("cloud", std::string("cloud.pdf"), 1, std::nullopt, Date(1));
  EXPECT_EQ(names(), (std::vector<std::string>{"c.pdf", "b.pdf", "a.pdf", "#cloud"}));
  fs::rename(folder / "b.pdf", folder / "renamed.pdf");
  // The new path comes first, the old one second. The entry keeps its access date, so it stays
  // between c.pdf and a.pdf, and its name follows the new path.
  m.updateFilepath((folder / "renamed.pdf").string(), b);
  EXPECT_EQ(names(), (std::vector<std::string>{"c.pdf", "renamed.pdf", "a.pdf", "#cloud"}));
  m.updateName("Cloud renamed", "cloud");
  EXPECT_EQ(m.fetchUsingAssetID("cloud")[0]->text("name"), "Cloud renamed");
  // Unlisted entries: nothing happens.
  m.updateFilepath(a + ".x", (folder / "missing.pdf").string());
  m.setAssetID("z", (folder / "missing.pdf").string());
  m.removeFileWithPath((folder / "missing.pdf").string(), std::nullopt);
  EXPECT_EQ(rows(), 4u);

  // Only the file is deleted; the manager is not told. The listing on the next line notices and
  // removes the row, which is why three rows are left below.
  fs::remove(folder / "c.pdf");
  EXPECT_EQ(names(), (std::vector<std::string>{"renamed.pdf", "a.pdf", "#cloud"}));
  m.clearQSFEntriesNotInArray({"cloud"});
  EXPECT_EQ(rows(), 3u);
  // The argument lists the asset ids to keep. "cloud" is not among them and goes, while local
  // entries are not affected.
  m.clearQSFEntriesNotInArray({"other"});
  EXPECT_EQ(names(), (std::vector<std::string>{"renamed.pdf", "a.pdf"}));
  m.addFileWithAssetID("c2", std::nullopt, 0, std::nullopt, std::nullopt);
  m.clearQSFEntries();
  EXPECT_TRUE(m.fetchAllQSFEntries().empty());
  m.removeFileWithPath(a, std::nullopt);
  EXPECT_EQ(names(), (std::vector<std::string>{"renamed.pdf"}));
}

TEST_F(QorRecentFilesManagerTest, PathsWithQuotesWildcardsAndNonASCIIMatchOnlyThemselves) {
  // Some names are chosen in pairs: read as a LIKE pattern, "100%.pdf" would also match
  // "100x.pdf", and "a_b.pdf" would match "axb.pdf". "%" alone would match all the paths in the
  // folder.
  const std::vector<std::string> tricky = {"it's.pdf", "say \"hi\".pdf", "100%.pdf", "100x.pdf", "a_b.pdf",
                                           "axb.pdf",  "Ünïcødé €.pdf",  "%",        "_",        "') OR 1=1 --.pdf"};
  for (size_t i = 0; i < tricky.size(); ++i) {
    // Gives each entry its own access date, so the date comparison below can tell a wrong row from
    // the right one.
    advance(1000);
    m.addFileWithPath(file(tricky[i]), std::nullopt);
  }
  ASSERT_EQ(rows(), tricky.size());
  for (size_t i = 0; i < tricky.size(); ++i) {
    SCOPED_TRACE(tricky[i]);
    const auto r = m.fetchUsingFilepath(trimmed(tricky[i]));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->text("name"), tricky[i]);
    EXPECT_EQ(m.lastAccessForFilepath((folder / tricky[i]).string(), std::nullopt)->timeIntervalSince1970(),
              r[0]->real("lastAccess"));
  }
  for (const auto& name : tricky) {
    SCOPED_TRACE(name);
    const std::string renamed = "renamed " + name;
    fs::rename(folder / name, folder / renamed);
    m.updateFilepath((folder / renamed).string(), (folder / name).string());
    EXPECT_TRUE(m.fetchUsingFilepath(trimmed(name)).empty());
    ASSERT_EQ(m.fetchUsingFilepath(trimmed(renamed)).size(), 1u);
  }
  // Listing drops entries whose file is missing, so a full count shows that the updated paths all
  // lead to the renamed files.
  EXPECT_EQ(m.recentFileList()->size(), tricky.size());
  m.removeFileWithPath((folder / "renamed %").string(), std::nullopt);
  m.removeFileWithPath((folder / "renamed _").string(), std::nullopt);
  // Taken as a pattern, "renamed %" would have removed all the rows. Exactly the two named ones
  // are gone.
  EXPECT_EQ(rows(), tricky.size() - 2);
}

TEST_F(QorRecentFilesManagerTest, ImportOfTheOldList) {
  auto& defaults = UserDefaults::Standard();
  const std::string documents = BBDocumentsDirectoryPath();
  file("one.pdf", "111");
  file("two.pdf", "22");
  file("three.pdf", "3");
  // The posted notification, counted.
  int posted = 0;
  // The block holds a reference to the local counter, so the observer has to be removed before
  // this test returns.
  auto observer = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      QorRecentFilesManagerConstants::recentsMigratedToDatabaseNotification(), nullptr,
      [&](const mira::platform::Notification&) { ++posted; });

  // No old list: only the notification.
  m.migrateRecentsToDatabase();
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(rows(), 0u);

  // "one" twice (absolute, then trimmed), a missing file, a non-string, then the rest.
  const int32_t page = 7;
  // Six items give three entries: the second "one" is a duplicate once the first is trimmed,
  // gone.pdf has no file, and the number is skipped. The old order is kept, with "one" at its
  // first position.
  defaults.setObject(kOldList, Value(Value::Array{Value(documents + "/Recents/one.pdf"), Value("/Recents/gone.pdf"),
                                                  Value(int64_t{3}), Value("/Recents/two.pdf"),
                                                  Value("/Recents/one.pdf"), Value("/Recents/three.pdf")}));
  // Only the first two bytes of the 32-bit page number are stored, on a little-endian machine 07
  // 00. The other two come from the default record, whose page is 0, so the page reads as 7.
  defaults.setObject(kOldPositions, Value(Value::Dictionary{{"/Recents/two.pdf", Value(Data(&page, 2))}}));
  m.migrateRecentsToDatabase();
  EXPECT_EQ(posted, 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"one.pdf", "two.pdf", "three.pdf"}));
  // The old list held only paths; the size 3 comes from the file itself.
  EXPECT_EQ(m.fetchUsingFilepath("/Recents/one.pdf")[0]->integer("size"), 3);
  EXPECT_FALSE(defaults.HasKey(kOldList));
  EXPECT_FALSE(defaults.HasKey(kOldPositions));
  // The short old record overwrote only its leading bytes; a missing one leaves the default record.
  const auto two = FileOpenUtils::shared()->lastViewedPositionForFile(documents + "/Recents/two.pdf");
  EXPECT_EQ(two.page, 7);
  EXPECT_EQ(two.viewMode, 4);
  const auto three = FileOpenUtils::shared()->lastViewedPositionForFile(documents + "/Recents/three.pdf");
  EXPECT_EQ(three.page, 0);
  EXPECT_EQ(three.viewMode, 4);

  // A store that already has records: nothing imported, the old keys still go.
  defaults.setObject(kOldList, Value(Value::Array{Value("/Recents/three.pdf")}));
  defaults.setObject(kOldPositions, Value(Value::Dictionary{}));
  // Takes three.pdf out of the store while the old list still names it. An import that ran would
  // bring it back and make three rows instead of two.
  m.removeFileWithPath(documents + "/Recents/three.pdf", std::nullopt);
  m.migrateRecentsToDatabase();
  EXPECT_EQ(posted, 3);
  EXPECT_EQ(rows(), 2u);
  EXPECT_FALSE(defaults.HasKey(kOldList));
  EXPECT_FALSE(defaults.HasKey(kOldPositions));
  mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get());
}

TEST_F(QorRecentFilesManagerTest, AnImportThatCannotWriteKeepsTheOldList) {
  auto& defaults = UserDefaults::Standard();
  file("one.pdf");
  // A folder where the store file belongs: the store cannot be opened (and is not damage to set aside).
  m.closeStore();
  // SQLite cannot open a directory as a database, so opening fails without there being a damaged
  // file.
  fs::create_directories(storePath());
  defaults.setObject(kOldList, Value(Value::Array{Value("/Recents/one.pdf")}));
  m.migrateRecentsToDatabase();
  EXPECT_TRUE(defaults.HasKey(kOldList));
  // No value, rather than an empty list, tells a store that could not be opened from one without
  // entries.
  EXPECT_EQ(m.recentFileList(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(storePath()));
  // Once the store can be opened, the import runs and the list moves over.
  m.closeStore();
  fs::remove_all(storePath());
  m.migrateRecentsToDatabase();
  EXPECT_FALSE(defaults.HasKey(kOldList));
  EXPECT_EQ(names(), (std::vector<std::string>{"one.pdf"}));
}

TEST_F(QorRecentFilesManagerTest, RecentsPersistAcrossARestartAndADamagedStoreIsSetAside) {
  m.addFileWithPath(file("kept.pdf"), std::nullopt);
  m.addFileWithAssetID("cloud", std::string("c.pdf"), 5, std::nullopt, std::nullopt);
  m.closeStore();
  EXPECT_EQ(names(), (std::vector<std::string>{"kept.pdf", "#cloud"}));

  // 50 bytes ends inside SQLite's 100-byte file header. 1000 and 5000 leave the header whole but
  // cut off content after it.
  for (const uintmax_t size : {uintmax_t{50}, uintmax_t{1000}, uintmax_t{5000}}) {
    SCOPED_TRACE(size);
    m.closeStore();
    const uintmax_t whole = fs::file_size(storePath());
    ASSERT_GT(whole, size);
    fs::resize_file(storePath(), size);
    // This call reopens the store, which is when the damage is found and the file set aside.
    EXPECT_EQ(names(), std::vector<std::string>{});
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(QorRecentFilesManager::pathToDatabaseDirectory()))
      if (e.path().filename().string().rfind("CoreDataDocuments.CDBStore.damaged-", 0) == 0) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    // The damaged file is kept under its new name at the length it was cut to.
    EXPECT_EQ(fs::file_size(aside[0]), size);
    // Removed so that the next round again finds exactly one file set aside.
    fs::remove(aside[0]);
    // The fresh store works.
    m.addFileWithPath(file("kept.pdf"), std::nullopt);
    m.addFileWithAssetID("cloud", std::string("c.pdf"), 5, std::nullopt, std::nullopt);
    m.closeStore();
    EXPECT_EQ(rows(), 2u);
  }
}

// A start that hands a file over holds the saves until its first frame: what it records is found at
// once and reaches the file, in one transaction, at the outermost release.
TEST_F(QorRecentFilesManagerTest, HeldSavesAreFoundAtOnceAndReachTheFileAtTheRelease) {
  // Rows of `table` as another connection reads them from the file.
  const auto inFile = [this](const std::string& table) {
    sqlite3* db = nullptr;
    // -1 means the file or table could not be read, so an expected 0 also proves that the table is
    // already there and empty.
    long count = -1;
    if (sqlite3_open_v2(storePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      // A table name cannot be bound as a parameter, so it is joined into the statement text.
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        count = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
    }
    // Comes after the finalize, since sqlite3_close refuses a connection with open statements. It
    // also runs when opening failed, because SQLite may have allocated a handle even then.
    sqlite3_close(db);
    return count;
  };
  EXPECT_TRUE(m.releaseSaves()) << "nothing held";
  const std::string copy = file("handed.pdf");
  m.holdSaves();
  m.recordHandOver({"/outside/handed.pdf", 8, 42}, copy);
  m.addFileWithPath(copy, std::nullopt);
  EXPECT_EQ(m.libraryCopyOfHandedOverFile({"/outside/handed.pdf", 8, 42}), copy);
  EXPECT_EQ(names(), std::vector<std::string>{"handed.pdf"});
  EXPECT_EQ(inFile("PVRecentFileObject"), 0);
  EXPECT_EQ(inFile("MiraHandOverObject"), 0);
  // A hold inside another writes nothing at its release.
  m.holdSaves();
  advance(1000);
  m.addFileWithPath(file("second.pdf"), std::nullopt);
  // Two holds are open and this releases the inner one. It reports success although nothing has
  // been written yet.
  EXPECT_TRUE(m.releaseSaves());
  EXPECT_EQ(inFile("PVRecentFileObject"), 0);

  EXPECT_TRUE(m.releaseSaves());
  EXPECT_EQ(inFile("PVRecentFileObject"), 2);
  EXPECT_EQ(inFile("MiraHandOverObject"), 1);
  m.closeStore();
  // After the close the answers come from the file, not from objects held in memory.
  EXPECT_EQ(names(), (std::vector<std::string>{"second.pdf", "handed.pdf"}));
  EXPECT_EQ(m.libraryCopyOfHandedOverFile({"/outside/handed.pdf", 8, 42}), copy);
  // Released, saves are written at once again.
  m.removeFileWithPath(copy, std::nullopt);
  EXPECT_EQ(inFile("PVRecentFileObject"), 1);
}

TEST_F(QorRecentFilesManagerTest, RecordingOffTheMainThreadIsAConsistencyStop) {
  bool stopped = false;
  std::thread([&] {
    // Caught inside the thread, because an exception leaving a thread's function ends the process.
    // join() orders the write to the flag before the check, so a plain bool is enough.
    try {
      m.addFileWithPath(std::string("/x.pdf"), std::nullopt);
    } catch (const ConsistencyStop&) {
      stopped = true;
    }
  }).join();
  EXPECT_TRUE(stopped);
}

// The child adding cloud entries, killed at any moment, 100 times.
TEST_F(QorRecentFilesManagerTest, AProcessKilledMidWriteLeavesAWholeStoreWithEveryCommittedEntry) {
  mira::testkit::ScratchDir home("recents-kill-");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('='));
    // XDG_DATA_HOME was pointed at this process's own folder at start-up. Passed on, it would send
    // the child's store there instead of under the scratch home.
    if (key != "HOME" && key != "XDG_DATA_HOME" && key != "MIRA_DEFAULTS_FILE") env.push_back(entry);
  }
  env.push_back("HOME=" + home.path.string());
  env.push_back("MIRA_DEFAULTS_FILE=" + (home.path / "defaults.json").string());
  std::vector<char*> envp;
  // These pointers lead into the strings of env, so env must be complete by now: growing it later
  // could move the strings.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // With XDG_DATA_HOME unset, the data folder falls back to .local/share under HOME.
  const fs::path store = home.path / ".local/share/mira/CoreDataDocuments/CoreDataDocuments.CDBStore";

  // A fixed seed gives the same waits on every run; where the kill lands still depends on timing.
  std::mt19937 random(98);
  // Grows over all rounds, so an entry committed early is checked again after each later kill.
  std::set<long> committed;
  long next = 0;
  for (int round = 0, rounds = int(mira::testkit::StressRounds(100)); round < rounds; ++round) {
    SCOPED_TRACE(round);
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child. The duplicate made for its standard
    // output does not inherit the flag and is the only end it holds.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string program = (mira::testkit::BinaryDir() / MIRA_RECENT_FILES_CHILD).string();
    std::string start = std::to_string(next);
    char* argv[] = {program.data(), const_cast<char*>("add"), start.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // Wait for a few commits, then kill after a random part of the next one.
    std::string text;
    const size_t wanted = 1 + random() % 5;
    char buf[256];
    while (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < wanted) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      // End of output here means the child stopped by itself; the check for death by signal below
      // then fails the round.
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 3000);
    // Spins instead of sleeping, as a sleep can overrun these waits of under 3 ms.
    while (std::chrono::steady_clock::now() < until) {
    }
    ::kill(pid, SIGKILL);
    // Lines the child wrote before it died are still in the pipe and count as committed. The loop
    // ends because no writer is left.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << text;
    size_t at = 0;
    // Takes only lines ending in a newline. If the text is "7\n8\n1", then 7 and 8 are recorded
    // and the cut-off 1 is ignored.
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      committed.insert(std::stol(text.substr(at, nl - at)));
    }
    ASSERT_FALSE(committed.empty());
    // If 7 was the last number reported, 8 may be stored without having been reported, so the next
    // child starts at 9 and never reuses a number in doubt.
    next = *committed.rbegin() + 2;  // the one in flight may or may not have landed

    sqlite3* db = nullptr;
    // Opened for writing because SQLite may have to undo or finish what the killed process left
    // before the file can be read.
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::string integrity;
    sqlite3_stmt* st = nullptr;
    // Yields the single row "ok" for a sound file, otherwise rows describing the problems, which
    // are joined for the failure text.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) integrity += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    EXPECT_EQ(integrity, "ok");
    std::set<long> stored;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT assetID FROM PVRecentFileObject", -1, &st, nullptr), SQLITE_OK);
    // Adding 6 skips the "asset-" prefix, so "asset-12" is read as 12.
    while (sqlite3_step(st) == SQLITE_ROW)
      stored.insert(std::stol(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + 6));
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Checks one direction only: the store may also hold an entry that was written but not
    // reported before the kill.
    for (const long n : committed) ASSERT_TRUE(stored.count(n)) << "asset-" << n << " was committed and is gone";
  }
}

}  // namespace
}  // namespace talvoreader::testing
