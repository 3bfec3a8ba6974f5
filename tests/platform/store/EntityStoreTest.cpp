/*
 * Writes small stores into a scratch directory and checks that what is read back matches, before a
 * save, after it and after reopening. Most tests follow one path: open with a model, insert or
 * change objects, save, close, then open the same file again, perhaps with another model version.
 * Small helpers add records and turn fetch results into lists of names that are easy to compare.
 * Two tests go beneath the store, one reading the schema through SQLite directly and one killing a
 * process during a save.
 */
#include "platform/store/EntityStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testkit/ScratchDir.h"

namespace mira::platform::store {
namespace {

// The recent-files entity as the document library keeps it.
Model RecentsModel(int version) {
  Model m;
  m.version = version;
  EntityDescription e{"PVRecentFileObject",
                      {{"filepath", AttributeType::Text},
                       {"assetID", AttributeType::Text},
                       {"name", AttributeType::Text},
                       {"size", AttributeType::Integer},
                       {"modifiedDate", AttributeType::Date},
                       {"lastAccess", AttributeType::Date}}};
  // Version 2 differs by one added attribute and one added entity. The attribute goes last because
  // a column added to an existing table also ends up last, and the schema test compares the two.
  if (version >= 2) e.attributes.push_back({"pinned", AttributeType::Boolean});
  m.entities.push_back(e);
  if (version >= 2) m.entities.push_back({"Tag", {{"label", AttributeType::Text}}});
  return m;
}

std::vector<std::string> Names(const std::vector<Ref<ManagedObject>>& objects) {
  std::vector<std::string> out;
  // An object without a name shows as <nil>, so a missing value can be told from an empty one.
  for (const auto& o : objects) out.push_back(o->text("name").value_or("<nil>"));
  return out;
}

std::vector<std::string> AllByAccess(EntityStore& s) {
  // The false asks for descending order, so the latest access comes first. The marker keeps a
  // failed fetch from looking like an empty store.
  auto all = s.fetch({"PVRecentFileObject", {}, "lastAccess", false, 0});
  return all ? Names(*all) : std::vector<std::string>{"<fetch failed>"};
}

// Leaves the new object pending, as saving is up to the caller. A null path or asset leaves that
// attribute unset, which is what conditions against nullptr look for.
void AddRecent(EntityStore& s, const std::string& name, double access, const char* path, const char* asset) {
  Ref<ManagedObject> o = s.insertNewObject("PVRecentFileObject");
  o->setValue("name", name);
  o->setValue("lastAccess", access);
  o->setValue("size", int64_t(1000));
  if (path) o->setValue("filepath", std::string(path));
  if (asset) o->setValue("assetID", std::string(asset));
}

// The tables a store file records, as "name: sql" in the order of their names.
std::vector<std::string> Schema(const std::string& path) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  // Opens its own read-only connection, so the result is what the file records and not what the
  // store believes. Any failure gives an empty list.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW)
        out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + ": " +
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    // Finalize and close both accept null, so they are reached on every path, including after a
    // failed open, where SQLite may still have made a handle.
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

// GoogleTest makes a new fixture for each test, so each one gets its own directory, while path()
// stays the same within a test so that a store can be reopened.
class EntityStoreTest : public ::testing::Test {
 protected:
  testkit::ScratchDir dir{"entity-store-"};
  std::string path() const { return (dir.path / "Recents.CDBStore").string(); }
};

TEST_F(EntityStoreTest, InsertFetchSortUpdateDeleteAndReopen) {
  {
    std::string error;
    auto s = EntityStore::open(path(), RecentsModel(1), &error);
    ASSERT_TRUE(s) << error;
    AddRecent(*s, "a.pdf", 10, "/a.pdf", nullptr);
    AddRecent(*s, "cloud.pdf", 30, nullptr, "asset-1");
    AddRecent(*s, "b.pdf", 20, "/b.pdf", nullptr);
    // A value that looks like SQL is only a value.
    AddRecent(*s, "x'); DROP TABLE \"PVRecentFileObject\"; --", 5, "/x.pdf", nullptr);
    // Pending records are found and sorted before the save, as after it.
    EXPECT_EQ(AllByAccess(*s), (std::vector<std::string>{"cloud.pdf", "b.pdf", "a.pdf", "x'); DROP TABLE \"PVRecentFileObject\"; --"}));
    // NotEqual with nullptr means that the attribute has a value; only cloud.pdf was given an
    // asset.
    EXPECT_EQ(Names(*s->fetch({"PVRecentFileObject", {{"assetID", Condition::Op::NotEqual, nullptr}}, "", true, 0})),
              std::vector<std::string>{"cloud.pdf"});
    ASSERT_TRUE(s->save(&error)) << error;
    EXPECT_FALSE(s->hasChanges());
  }
  // The first store was closed at the end of its block, so everything read from here on comes from
  // the file.
  auto s = EntityStore::open(path(), RecentsModel(1));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->openedVersion(), 1);
  EXPECT_EQ(AllByAccess(*s), (std::vector<std::string>{"cloud.pdf", "b.pdf", "a.pdf", "x'); DROP TABLE \"PVRecentFileObject\"; --"}));
  struct Case {
    const char* name;
    std::vector<Condition> conditions;
    std::vector<std::string> expected;
  };
  // Several conditions must all hold. In "both", three records have no asset and all have size
  // 1000, and the path condition then drops a.pdf, leaving two. The quoted text in "no match" must
  // be compared as a plain value, or it would match every row.
  const std::vector<Case> cases = {
      {"by path", {{"filepath", Condition::Op::Equal, std::string("/b.pdf")}}, {"b.pdf"}},
      {"by asset", {{"assetID", Condition::Op::Equal, std::string("asset-1")}}, {"cloud.pdf"}},
      {"cloud entries", {{"assetID", Condition::Op::NotEqual, nullptr}}, {"cloud.pdf"}},
      {"local entries", {{"assetID", Condition::Op::Equal, nullptr}}, {"b.pdf", "a.pdf", "x'); DROP TABLE \"PVRecentFileObject\"; --"}},
      {"both", {{"assetID", Condition::Op::Equal, nullptr}, {"size", Condition::Op::Equal, int64_t(1000)}, {"filepath", Condition::Op::NotEqual, std::string("/a.pdf")}},
       {"b.pdf", "x'); DROP TABLE \"PVRecentFileObject\"; --"}},
      {"no match", {{"filepath", Condition::Op::Equal, std::string("' OR 1=1 --")}}, {}},
  };
  for (const Case& c : cases) {
    auto r = s->fetch({"PVRecentFileObject", c.conditions, "lastAccess", false, 0});
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(Names(*r), c.expected) << c.name;
  }
  // An unknown attribute or entity makes the fetch fail, which is different from a fetch that
  // succeeds and finds nothing.
  EXPECT_FALSE(s->fetch({"PVRecentFileObject", {{"nope", Condition::Op::Equal, nullptr}}, "", true, 0}));
  EXPECT_FALSE(s->fetch({"Missing", {}, "", true, 0}));

  // A change is seen by fetches before the save, and kept by it; a deletion likewise.
  auto b = s->fetch({"PVRecentFileObject", {{"name", Condition::Op::Equal, std::string("b.pdf")}}, "", true, 0});
  ASSERT_EQ(b->size(), 1u);
  (*b)[0]->setValue("lastAccess", 40.0);
  auto a = s->fetch({"PVRecentFileObject", {{"name", Condition::Op::Equal, std::string("a.pdf")}}, "", true, 0});
  s->deleteObject((*a)[0].get());
  // The test gives up its references before the save, so the store itself must hold the pending
  // change and deletion.
  b->clear();
  a->clear();
  EXPECT_TRUE(s->hasChanges());
  // b.pdf moved from 20 to 40 and now comes before cloud.pdf at 30, and a.pdf is gone although
  // nothing has been saved yet.
  EXPECT_EQ(AllByAccess(*s), (std::vector<std::string>{"b.pdf", "cloud.pdf", "x'); DROP TABLE \"PVRecentFileObject\"; --"}))
      << "the changed access time orders the list before the save";
  ASSERT_TRUE(s->save());
  // Closed explicitly, because in a plain assignment the new store would be opened before the old
  // one is destroyed.
  s.reset();
  s = EntityStore::open(path(), RecentsModel(1));
  EXPECT_EQ(AllByAccess(*s), (std::vector<std::string>{"b.pdf", "cloud.pdf", "x'); DROP TABLE \"PVRecentFileObject\"; --"}));
}

TEST_F(EntityStoreTest, ModelsWithNamesThatAreNotIdentifiersAreRefused) {
  // SQL can't take names as bound parameters, so they become part of the statement text and are
  // checked on opening. rowid is well formed, but every table here already has its own key column
  // of that name.
  for (const char* bad : {"", "a b", "x\"; DROP TABLE t; --", "1abc", "rowid"}) {
    Model m = RecentsModel(1);
    m.entities[0].attributes.push_back({bad, AttributeType::Text});
    std::string error;
    EXPECT_FALSE(EntityStore::open(path(), m, &error)) << bad;
    EXPECT_NE(error.find("malformed"), std::string::npos);
  }
  // Entity names become table names and go through the same check.
  Model m = RecentsModel(1);
  m.entities[0].name = "t; DROP";
  EXPECT_FALSE(EntityStore::open(path(), m));
}

TEST_F(EntityStoreTest, VersionOneOpensAsVersionTwoWithItsRows) {
  {
    auto s = EntityStore::open(path(), RecentsModel(1));
    ASSERT_TRUE(s);
    AddRecent(*s, "old.pdf", 1, "/old.pdf", nullptr);
    AddRecent(*s, "older.pdf", 0, "/older.pdf", nullptr);
    ASSERT_TRUE(s->save());
  }
  std::string error;
  auto s = EntityStore::open(path(), RecentsModel(2), &error);
  ASSERT_TRUE(s) << error;
  // openedVersion tells which version the file had when it was opened, so it is 1 here although
  // the model is 2. The next opening below reports 2.
  EXPECT_EQ(s->openedVersion(), 1);
  EXPECT_EQ(AllByAccess(*s), (std::vector<std::string>{"old.pdf", "older.pdf"}));
  auto rows = s->fetch({"PVRecentFileObject", {}, "", true, 0});
  EXPECT_EQ((*rows)[0]->value("pinned"), FieldValue(nullptr)) << "the added column starts empty";
  (*rows)[0]->setValue("pinned", int64_t(1));
  s->insertNewObject("Tag")->setValue("label", std::string("work"));
  ASSERT_TRUE(s->save(&error)) << error;
  s.reset();
  s = EntityStore::open(path(), RecentsModel(2));
  EXPECT_EQ(s->openedVersion(), 2);
  auto pinned = s->fetch({"PVRecentFileObject", {{"pinned", Condition::Op::Equal, int64_t(1)}}, "", true, 0});
  // Only the row given a 1 matches; the other still has no value in the new column.
  EXPECT_EQ(Names(*pinned), std::vector<std::string>{"old.pdf"});
  EXPECT_EQ(s->fetch({"Tag", {}, "", true, 0})->size(), 1u);
  s.reset();
  // A store written by a newer model is not opened by an older one.
  EXPECT_FALSE(EntityStore::open(path(), RecentsModel(1), &error));
  // The error text has to name the reason, so that a store from a newer model can be told from a
  // damaged file.
  EXPECT_NE(error.find("newer"), std::string::npos);
  // Nor is a file that is no store.
  const std::string junk = (dir.path / "junk").string();
  FILE* f = fopen(junk.c_str(), "wb");
  // The file needs some content, since SQLite takes an empty file for a new database.
  fputs("not a database, just some bytes that go on for a while ........................................", f);
  fclose(f);
  EXPECT_FALSE(EntityStore::open(junk, RecentsModel(1), &error));
}

// A store made new records the tables a store of an earlier model records once it has opened under
// the later one and been given the new columns one by one.
TEST_F(EntityStoreTest, ANewStoreRecordsTheSchemaOfAnUpgradedOne) {
  const std::string fresh = (dir.path / "Fresh.CDBStore").string();
  // Each store here is a temporary that closes at the end of its statement, so the version 1 file
  // is closed before version 2 opens it.
  ASSERT_TRUE(EntityStore::open(fresh, RecentsModel(2)));
  ASSERT_TRUE(EntityStore::open(path(), RecentsModel(1)));
  ASSERT_TRUE(EntityStore::open(path(), RecentsModel(2)));
  // SQLite keeps the text of each CREATE TABLE and edits it when a column is added, so even
  // spacing and quoting must agree between the two ways. Dates are stored as REAL and booleans as
  // INTEGER. SQLite makes sqlite_sequence itself for AUTOINCREMENT.
  const std::vector<std::string> expected = {
      "PVRecentFileObject: CREATE TABLE \"PVRecentFileObject\" (rowid INTEGER PRIMARY KEY AUTOINCREMENT, "
      "\"filepath\" TEXT, \"assetID\" TEXT, \"name\" TEXT, \"size\" INTEGER, \"modifiedDate\" REAL, "
      "\"lastAccess\" REAL, \"pinned\" INTEGER)",
      "Tag: CREATE TABLE \"Tag\" (rowid INTEGER PRIMARY KEY AUTOINCREMENT, \"label\" TEXT)",
      "sqlite_sequence: CREATE TABLE sqlite_sequence(name,seq)",
  };
  EXPECT_EQ(Schema(path()), expected);
  EXPECT_EQ(Schema(fresh), expected);
}

// A process killed in the middle of a save leaves the contents of the previous save.
TEST_F(EntityStoreTest, KillDuringSaveKeepsThePreviousContents) {
  {
    auto s = EntityStore::open(path(), RecentsModel(1));
    ASSERT_TRUE(s);
    for (int i = 0; i < 5; ++i) AddRecent(*s, "keep" + std::to_string(i), i, ("/keep" + std::to_string(i)).c_str(), nullptr);
    ASSERT_TRUE(s->save());
  }
  // Taken once and used for all three kills, since no interrupted save may change the contents for
  // the next round.
  const std::vector<std::string> before = AllByAccess(*EntityStore::open(path(), RecentsModel(1)));
  // Killed after the first statement, in the middle, and after the last one before the commit.
  for (size_t killAt : {size_t(1), size_t(30), size_t(52)}) {
    // No store is open in the parent at this point, which matters because an SQLite connection
    // must not be carried across a fork. The child opens its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto s = EntityStore::open(path(), RecentsModel(1));
      if (!s) _exit(2);
      auto all = s->fetch({"PVRecentFileObject", {}, "", true, 0});
      // One deletion, one renamed record and the 50 insertions below make the 52 statements, so 52
      // is the last point before the commit.
      s->deleteObject((*all)[0].get());
      (*all)[1]->setValue("name", std::string("renamed"));
      for (int i = 0; i < 50; ++i) AddRecent(*s, "new" + std::to_string(i), 100 + i, nullptr, "a");
      // The hook receives the number of the statement just run, counted from 1. SIGKILL can't be
      // caught, so no destructor or rollback runs in the child.
      s->afterSaveStatement = [killAt](size_t n) {
        if (n == killAt) kill(getpid(), SIGKILL);
      };
      s->save();
      _exit(3);  // not reached: the save runs 52 statements
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that exits by itself, with 2 for a failed open or 3 for a save that ran through,
    // fails here instead of passing as a kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to be killed at statement " << killAt;
    auto s = EntityStore::open(path(), RecentsModel(1));
    ASSERT_TRUE(s);
    // Opening the store again is enough to bring back the earlier contents; the test takes no
    // repair step of its own.
    EXPECT_EQ(AllByAccess(*s), before) << "killed at statement " << killAt;
  }
  // The store still takes saves after the interrupted ones.
  auto s = EntityStore::open(path(), RecentsModel(1));
  AddRecent(*s, "after", 99, "/after", nullptr);
  EXPECT_TRUE(s->save());
  // 99 is above the 0 to 4 of the kept records but below the 100 and up of the interrupted
  // insertions, so any of those left behind would come first instead.
  EXPECT_EQ(AllByAccess(*s).front(), "after");
}

}  // namespace
}  // namespace mira::platform::store
