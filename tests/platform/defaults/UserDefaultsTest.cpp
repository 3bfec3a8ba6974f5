/*
 * Exercises a key-value store kept in a JSON file: typed reads and writes, change notices, when
 * the file is written and what survives a writer being killed. Values live in memory until a
 * synchronize, so most tests write through one store and then open a second one on the same path
 * to see what reached the disk. The write tests tell a rewrite from no write by the file's inode.
 * The last test changes process-wide environment variables, so it must not run alongside others in
 * the same process.
 */
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/defaults/DocumentsFolder.h"
#include "platform/foundation/NotificationCenter.h"

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

// Gives a name and creates nothing. The process id keeps parallel runs out of each other's files.
fs::path TempPath(const char* name) {
  return fs::temp_directory_path() / (std::string("mira-defaults-test-") + std::to_string(getpid()) + "-" + name);
}

TEST(UserDefaultsTest, TypedValuesSurviveSynchronizeAndReload) {
  const fs::path dir = TempPath("sync");
  // Neither folder exists yet, so the first synchronize has to create both.
  const std::string file = (dir / "sub" / "defaults.json").string();
  {
    UserDefaults d(file);
    EXPECT_FALSE(d.BoolForKey("log_to_file_Flow").has_value());
    // An absent key has no value in the optional form and reads as false here.
    EXPECT_FALSE(d.boolForKey("log_to_file_Flow"));
    d.SetBool("log_to_file_Flow", true);
    d.SetNumber("ReclaimThreshold", 12.5);
    d.SetString("name", "x");
    ASSERT_TRUE(d.Synchronize());
  }
  UserDefaults again(file);
  EXPECT_EQ(again.BoolForKey("log_to_file_Flow"), true);
  EXPECT_EQ(again.NumberForKey("ReclaimThreshold"), 12.5);
  // A nonzero number also reads as true, but it does not read as a string, as checked two lines
  // below.
  EXPECT_EQ(again.BoolForKey("ReclaimThreshold"), true);
  EXPECT_EQ(again.StringForKey("name"), "x");
  EXPECT_FALSE(again.StringForKey("ReclaimThreshold").has_value());
  // The removal stays in memory because nothing synchronizes it, so the reload drops it and brings
  // the key back from the file.
  again.Remove("name");
  EXPECT_FALSE(again.HasKey("name"));
  again.Reload();
  EXPECT_TRUE(again.HasKey("name"));
  fs::remove_all(dir);
}

TEST(UserDefaultsTest, EveryValueKindRoundTripsThroughTheFile) {
  const fs::path dir = TempPath("kinds");
  const std::string file = (dir / "defaults.json").string();
  // A plain dictionary that has "$data" as a key must come back as a dictionary and not be taken
  // for encoded bytes.
  const Value::Dictionary tagLike{{"$data", "not data"}, {"plain", 1}};
  // The integer is -(2^53 + 1), which a double cannot hold: passing through one would give ...992
  // instead of ...993. The whole-number real and the strings and containers must likewise come
  // back as the kind they were.
  const std::vector<std::pair<std::string, Value>> values = {
      {"bool", true},
      {"integer", int64_t{-9007199254740993}},
      {"real", 2.0},
      {"string", "caf\xc3\xa9"},
      {"data", Data(std::vector<uint8_t>{0, 1, 2, 255})},
      {"date", Date(1767225600.25)},
      {"array", Value::Array{1, "two", Value::Array{3.5}}},
      {"dictionary", Value::Dictionary{{"nested", Value::Dictionary{{"x", false}}}}},
      {"tagLike", tagLike},
  };
  {
    UserDefaults d(file);
    for (const auto& [k, v] : values) d.setObject(k, v);
    ASSERT_TRUE(d.synchronize());
  }
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The stored file is for its owner alone, and the folder made for it must give group and others
  // nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  UserDefaults again(file);
  for (const auto& [k, v] : values) EXPECT_EQ(again.objectForKey(k), v) << k;
  // The kinds are checked by themselves, so the test does not depend on equality telling an
  // integer from a real of the same value.
  EXPECT_EQ(again.objectForKey("integer").kind(), Value::Kind::Integer);
  EXPECT_EQ(again.objectForKey("real").kind(), Value::Kind::Real);
  fs::remove_all(dir);
}

// A typed read of another kind answers as if the key were absent, except that numbers convert
// among themselves: the integer 7 reads as 7.0 and as true. No synchronize is called, so the store
// is used purely in memory.
TEST(UserDefaultsTest, TypedReadsAnswerAbsentForAnotherKind) {
  UserDefaults d((TempPath("typed") / "x.json").string());
  d.setObject("s", "text");
  d.setInteger("i", 7);
  d.setObject("data", Data("ab", 2));
  d.setObject("date", Date(5));
  EXPECT_EQ(d.stringForKey("s"), "text");
  EXPECT_FALSE(d.stringForKey("i"));
  EXPECT_FALSE(d.integerForKey("s"));
  EXPECT_FALSE(d.boolValueForKey("s"));
  EXPECT_FALSE(d.boolForKey("s"));
  EXPECT_EQ(d.integerForKey("i"), 7);
  EXPECT_EQ(d.doubleForKey("i"), 7.0);
  EXPECT_EQ(d.boolValueForKey("i"), true);
  EXPECT_FALSE(d.dataForKey("date"));
  EXPECT_FALSE(d.dateForKey("data"));
  EXPECT_EQ(d.dateForKey("date"), Date(5));
  EXPECT_FALSE(d.arrayForKey("s"));
  EXPECT_FALSE(d.dictionaryForKey("missing"));
  // Registered values are a fallback under those set explicitly, so "s" still reads "text" until
  // its own value is removed.
  d.registerDefaults({{"mmapCacheTiles", true}, {"s", "registered"}});
  EXPECT_TRUE(d.boolForKey("mmapCacheTiles"));
  EXPECT_EQ(d.stringForKey("s"), "text");
  d.setObject("s", Value());  // null removes: the registered default shows through
  EXPECT_EQ(d.stringForKey("s"), "registered");
}

TEST(UserDefaultsTest, ChangesAreAnnounced) {
  UserDefaults d((TempPath("announce") / "x.json").string());
  auto observer = make<Object>();
  int seen = 0;
  // Passing the store as the sender limits the count to this store's notices.
  NotificationCenter::defaultCenter().addObserver(observer.get(), UserDefaults::kDidChangeNotification, &d,
                                                  [&](const Notification&) { ++seen; });
  d.setBool("a", true);
  d.removeObjectForKey("a");
  d.removeObjectForKey("a");  // nothing changed
  // Setting the key and first removing it count one each; removing a key that is already gone
  // announces nothing.
  EXPECT_EQ(seen, 2);
  // The callback refers to the local counter, so it has to be detached before the function
  // returns.
  NotificationCenter::defaultCenter().removeObserver(observer.get());
}

// A writer killed at any moment leaves either the previous file or the new one, never a part, and
// no partial temporary beside it (the file is written unnamed and named once complete).
TEST(UserDefaultsTest, AKilledWriterLeavesTheFileWhole) {
  const fs::path dir = TempPath("killed");
  const std::string file = (dir / "defaults.json").string();
  {
    UserDefaults d(file);
    d.setObject("version", "old");
    ASSERT_TRUE(d.synchronize());
  }
  // Returns the child's id to the parent, or a negative number if the fork failed. The child exits
  // without running the test process's exit handlers or going on with the test.
  const auto writer = [&] {
    pid_t child = fork();
    if (child == 0) {
      UserDefaults d(file);
      d.setObject("version", "new");
      // 8 MiB makes the write long enough for a kill to land in the middle of it.
      d.setObject("bulk", std::string(8u << 20, 'x'));
      d.synchronize();
      _exit(0);
    }
    return child;
  };
  // The kill points spread over a whole write as this machine takes it (an undisturbed one timed).
  const auto started = std::chrono::steady_clock::now();
  // This first writer runs to its end, so the measured time covers the fork, the building of the
  // values and the write.
  const pid_t timed = writer();
  ASSERT_GE(timed, 0);
  int status = 0;
  waitpid(timed, &status, 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  {
    // The timed run left "new" in the file. Without this reset, a round killed before writing
    // would find "new" and prove nothing.
    UserDefaults reset(file);
    reset.removeObjectForKey("bulk");
    reset.setObject("version", "old");
    ASSERT_TRUE(reset.synchronize());
  }
  int left = 0;
  for (int tenth = 0; tenth <= 10; ++tenth) {
    // Eleven delays from none to the full time: a write of 50000 microseconds is killed at 0,
    // 5000, 10000 and so on up to 50000.
    const int delayUs = int(took.count() * tenth / 10);
    const pid_t child = writer();
    ASSERT_GE(child, 0);
    usleep(static_cast<useconds_t>(delayUs));
    kill(child, SIGKILL);
    // Until this wait the child's id stays reserved even if it has already finished, so the kill
    // above cannot reach an unrelated process.
    waitpid(child, &status, 0);
    // Only a writer killed in the instant between naming its complete file and renaming it over
    // the old one leaves that name (removed by the next store made on the file).
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename() == "defaults.json") continue;
      ++left;
      // The leftover is opened as a store of its own; it must parse and hold the whole 8 MiB
      // string.
      const auto bulk = UserDefaults(e.path().string()).stringForKey("bulk");
      EXPECT_TRUE(bulk && bulk->size() == 8u << 20) << "delay " << delayUs << ": a partial temporary: " << e.path();
      // Removed so that the next round does not count it again.
      fs::remove(e.path());
    }
    UserDefaults after(file);
    // A file cut short would not parse and would load as an empty store, so a missing version here
    // means the file was damaged.
    const auto version = after.stringForKey("version");
    ASSERT_TRUE(version) << "delay " << delayUs;
    if (*version == "new") {
      // The new version must come with all of its bulk, since both were set before the same write.
      EXPECT_EQ(after.stringForKey("bulk")->size(), 8u << 20);
    } else {
      EXPECT_EQ(*version, "old");
    }
    // Leave the old content for the next round.
    UserDefaults reset(file);
    reset.removeObjectForKey("bulk");
    reset.setObject("version", "old");
    ASSERT_TRUE(reset.synchronize());
  }
  EXPECT_LE(left, 1) << "temporaries left by killed writes";
  fs::remove_all(dir);
}

// A synchronize with nothing changed since the store's last write leaves its file alone; a change,
// or a file another writer replaced or removed meanwhile, is written.
TEST(UserDefaultsTest, ASynchronizeWritesOnlyWhatTheFileDoesNotHold) {
  const fs::path dir = TempPath("unchanged");
  const std::string file = (dir / "defaults.json").string();
  // A write puts a new file in place of the old one while both exist, so their inode numbers
  // differ and an equal number means no write. Zero stands for a missing file.
  auto inode = [&] {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
  };
  UserDefaults d(file);
  d.SetString("a", "1");
  ASSERT_TRUE(d.synchronize());
  const uint64_t first = inode();
  ASSERT_NE(first, 0u);
  // Setting an equal value must not count as a change.
  d.SetString("a", "1");
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(inode(), first) << "the same values: no write";
  d.SetString("a", "2");
  ASSERT_TRUE(d.synchronize());
  const uint64_t second = inode();
  EXPECT_NE(second, first) << "a changed value is written";
  {
    // Loads "a" from the file, adds "b" and replaces the file behind the first store's back.
    UserDefaults other(file);
    other.SetString("b", "other");
    ASSERT_TRUE(other.synchronize());
  }
  // Nothing changed in this store, but its file did, so it writes again. Its own values replace
  // the file whole; the other writer's "b" is not merged in.
  ASSERT_TRUE(d.synchronize());
  EXPECT_FALSE(UserDefaults(file).StringForKey("b")) << "the store writes its values over another writer's";
  EXPECT_EQ(UserDefaults(file).StringForKey("a"), "2");
  fs::remove(file);
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(UserDefaults(file).StringForKey("a"), "2") << "a removed file is written again";
  fs::remove_all(dir);
}

// While a batch is open, a synchronize made by its thread on its store reports success but is put
// off, and the outermost batch's end does a single write. Other stores and other threads are not
// held back.
TEST(UserDefaultsTest, ABatchWritesItsThreadsSynchronizesOnceAtItsEnd) {
  const fs::path dir = TempPath("batch");
  const std::string file = (dir / "defaults.json").string();
  const std::string elsewhere = (dir / "other.json").string();
  auto inode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
  };
  UserDefaults d(file), other(elsewhere);
  d.SetString("kept", "before");
  ASSERT_TRUE(d.synchronize());
  const uint64_t before = inode(file);
  {
    UserDefaults::Batch batch(d);
    d.SetString("a", "1");
    EXPECT_TRUE(d.synchronize());
    {
      UserDefaults::Batch inner(d);
      d.SetString("b", "2");
      EXPECT_TRUE(d.synchronize());
    }
    // The inner batch has ended by now, yet the file is still the one written before the outer
    // batch began.
    EXPECT_EQ(inode(file), before) << "an inner batch leaves its write to the outer one";
    other.SetString("c", "3");
    EXPECT_TRUE(other.synchronize());
    EXPECT_EQ(UserDefaults(elsewhere).StringForKey("c"), "3") << "another store is written at once";
    // Joined at once, so the thread's write is finished before the file is read.
    std::thread([&] {
      d.SetString("d", "4");
      EXPECT_TRUE(d.synchronize());
    }).join();
    EXPECT_EQ(UserDefaults(file).StringForKey("d"), "4") << "another thread's write goes through at once";
    d.SetString("e", "5");
    EXPECT_TRUE(d.synchronize());
    EXPECT_FALSE(UserDefaults(file).StringForKey("e")) << "held until the batch ends";
  }
  // The batch's destructor has run, so a store opened here must see the held values along with the
  // one the other thread wrote earlier.
  const UserDefaults after(file);
  EXPECT_EQ(after.StringForKey("kept"), "before");
  for (const auto& [key, value] : {std::pair{"a", "1"}, {"b", "2"}, {"d", "4"}, {"e", "5"}})
    EXPECT_EQ(after.StringForKey(key), value) << key;
  // Taken before an empty batch, whose end must leave the same file in place.
  const uint64_t written = inode(file);
  { UserDefaults::Batch nothing(d); }
  EXPECT_EQ(inode(file), written) << "a batch that synchronized nothing writes nothing";
  d.SetString("f", "6");
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(UserDefaults(file).StringForKey("f"), "6") << "after the batch, writes go through again";
  fs::remove_all(dir);
}

// Loading reports no error for a file that cannot be parsed or does not exist; the store simply
// starts with no keys.
TEST(UserDefaultsTest, MalformedOrMissingFilesGiveAnEmptyStore) {
  const fs::path file = TempPath("bad.json");
  std::ofstream(file) << "{not json";
  UserDefaults d(file.string());
  EXPECT_FALSE(d.HasKey("x"));
  UserDefaults missing((TempPath("none") / "x.json").string());
  EXPECT_FALSE(missing.HasKey("x"));
  fs::remove(file);
}

TEST(UserDefaultsTest, LocationsFollowTheEnvironment) {
  const char* home = std::getenv("HOME");
  // Copied because the text getenv points to may change once setenv is called; afterwards the
  // pointer serves just to tell whether the variable was set.
  const std::string saved_home = home ? home : "";
  setenv("MIRA_DEFAULTS_FILE", "/tmp/some/defaults.json", 1);
  EXPECT_EQ(UserDefaults::DefaultPath(), "/tmp/some/defaults.json");
  // The explicit file setting wins over the home folder, so it must be cleared before the fallback
  // path can be seen.
  unsetenv("MIRA_DEFAULTS_FILE");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(UserDefaults::DefaultPath(), "/home/someone/.config/mira/defaults.json");
  setenv("MIRA_DOCUMENTS_DIR", "/tmp/docs", 1);
  EXPECT_EQ(DocumentsDirectory(), "/tmp/docs");
  unsetenv("MIRA_DOCUMENTS_DIR");
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::string saved_data = data ? data : "";
  // With neither the documents variable nor this one set, the folder is derived from HOME, which
  // still holds the made-up path.
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DocumentsDirectory(), "/home/someone/.local/share/mira/Documents");
  if (data) setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
  // A variable that was unset at the start is unset again rather than left empty, so later tests
  // in this process see the same environment.
  if (home) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
}  // namespace mira::platform
