// The library's safe file operations: a no-replace move that loses a race leaves both files; moves
// across file systems keep bytes, thumbnails and positions; written files and leftovers; a process
// killed with SIGKILL while it moves hand-overs and writes thumbnails never leaves a truncated file,
// and the next launch clears its temporaries; and the library's default home is not ~/Documents.
#include "reader_ios_src/MiraSafeFileOperations.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"

extern char** environ;

namespace talvoreader::testing {
namespace {

namespace fs = std::filesystem;
using mira::testkit::ReadFileBytes;
using mira::testkit::ScratchDir;

void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The hidden temporaries at or below `folder`.
std::vector<fs::path> Temporaries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (MiraSafeFileOperations::isTemporaryName(it->path().filename().string())) out.push_back(it->path());
  }
  return out;
}

// The child program of these tests with the environment changed: a value sets, nullopt removes.
struct Child {
  pid_t pid = -1;
  int out = -1;
  Child(const std::string& mode, const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [key, value] : changes)
      if (value) env.push_back(key + "=" + *value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string program = (mira::testkit::BinaryDir() / MIRA_FILE_OPEN_UTILS_CHILD).string();
    char* argv[] = {program.data(), const_cast<char*>(mode.c_str()), nullptr};
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out = fds[0];
  }
  ~Child() {
    if (out >= 0) ::close(out);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
  // Standard output to its end, and the exit status.
  std::pair<std::string, int> finish() {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
  }
};

class MiraSafeFileOperationsTest : public ReaderClockTest {
 protected:
  void TearDown() override {
    MiraSafeFileOperations::setTestHooks({});
    ReaderClockTest::TearDown();
  }
  ScratchDir dir{"reader-ios-safe-"};
};

TEST_F(MiraSafeFileOperationsTest, ANoReplaceMoveThatLosesARaceLeavesBothItems) {
  // With the kernel's no-replace rename, and as on a file system without it (link, or for folders
  // a check just before the rename).
  for (const bool without : {false, true}) {
    for (const bool folder : {false, true}) {
      SCOPED_TRACE(std::to_string(without) + std::to_string(folder));
      fs::remove_all(dir.path / "s");
      const fs::path from = dir.path / "s" / "from";
      const fs::path to = dir.path / "s" / "to";
      if (folder) {
        Write(from / "inside", "mine");
      } else {
        Write(from, "mine");
      }
      // Folders are checked before their fallback rename, so the race is shown on files there.
      const bool raceBeforeCheck = !(folder && without);
      bool raced = false;
      MiraSafeFileOperations::setTestHooks({[&](const std::string& target) {
                                              if (raceBeforeCheck && !raced && target == to.string()) {
                                                raced = true;
                                                Write(to, "theirs");
                                              }
                                            },
                                            without});
      mira::platform::Error error;
      if (raceBeforeCheck) {
        EXPECT_FALSE(MiraSafeFileOperations::moveItem(from.string(), to.string(), &error));
        EXPECT_EQ(error.code, EEXIST);
        EXPECT_EQ(ReadFileBytes(to), "theirs");
        EXPECT_EQ(ReadFileBytes(folder ? from / "inside" : from), "mine");
      }
      fs::remove(to);
      EXPECT_TRUE(MiraSafeFileOperations::moveItem(from.string(), to.string(), &error));
      EXPECT_EQ(ReadFileBytes(folder ? to / "inside" : to), "mine");
      EXPECT_FALSE(fs::exists(from));
    }
  }
}

TEST_F(MiraSafeFileOperationsTest, ReplacesAndWritesPutWholeFilesInPlace) {
  Write(dir.path / "old", "old");
  Write(dir.path / "new", "new");
  EXPECT_TRUE(MiraSafeFileOperations::replaceItem((dir.path / "new").string(), (dir.path / "old").string()));
  EXPECT_EQ(ReadFileBytes(dir.path / "old"), "new");
  EXPECT_FALSE(fs::exists(dir.path / "new"));
  const std::string bytes(100000, 'w');
  EXPECT_TRUE(MiraSafeFileOperations::writeFile((dir.path / "old").string(),
                                                std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  EXPECT_EQ(ReadFileBytes(dir.path / "old"), bytes);
  EXPECT_EQ(fs::status(dir.path / "old").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(Temporaries(dir.path).empty());
  mira::platform::Error error;
  EXPECT_FALSE(MiraSafeFileOperations::writeFile((dir.path / "none" / "f").string(), {}, 0600, &error));
  EXPECT_EQ(error.code, ENOENT);

  // Leftovers go once they are a minute old; younger ones may still be written.
  Write(dir.path / "a" / ".mira-tmp-old", "x");
  fs::create_directories(dir.path / "a" / ".mira-tmp-folder" / "x");
  Write(dir.path / "a" / ".mira-tmp-young", "x");
  Write(dir.path / "a" / "kept", "x");
  for (const char* name : {".mira-tmp-old", ".mira-tmp-folder"})
    fs::last_write_time(dir.path / "a" / name, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  EXPECT_EQ(MiraSafeFileOperations::removeTemporaryLeftovers(dir.path.string()), 2u);
  EXPECT_EQ(Temporaries(dir.path), std::vector<fs::path>{dir.path / "a" / ".mira-tmp-young"});
  EXPECT_TRUE(fs::exists(dir.path / "a" / "kept"));
}

TEST_F(MiraSafeFileOperationsTest, MovesAcrossFileSystemsKeepBytesThumbnailsAndPositions) {
  struct stat shm {}, disk {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path.c_str(), &disk) != 0 || shm.st_dev == disk.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const fs::path memory = fs::path("/dev/shm") / dir.path.filename();
  fs::create_directories(memory);
  FileOpenUtils& u = *FileOpenUtils::shared();
  std::string bytes(300000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  QorLastViewedPosition p;
  p.page = 12;
  // There and back: memory to disk, then disk to memory; a folder with its thumbnails too.
  const std::pair<fs::path, fs::path> trips[] = {{memory, dir.path}, {dir.path, memory}};
  for (const auto& [from, to] : trips) {
    SCOPED_TRACE(from.string());
    Write(from / "a.pdf", bytes);
    // A file's thumbnail where the reader keeps it (these folders are none of its own: the cache);
    // a folder's thumbnails within it.
    const fs::path fromThumbnail = u.thumbnailPathForDocumentPath((from / "a.pdf").string(), true);
    const fs::path toThumbnail = u.thumbnailPathForDocumentPath((to / "a.pdf").string(), false);
    Write(fromThumbnail, "thumbnail");
    u.setLastViewedPosition(p, (from / "a.pdf").string());
    Write(from / "Folder" / "b.pdf", "b");
    Write(from / "Folder" / ".thumbnails" / "b.pdf", "thumbnail b");
    ASSERT_TRUE(u.moveItemAndThumbnailAtPath((from / "a.pdf").string(), (to / "a.pdf").string(), nullptr));
    ASSERT_TRUE(u.moveItemAndThumbnailAtPath((from / "Folder").string(), (to / "Folder").string(), nullptr));
    EXPECT_EQ(ReadFileBytes(to / "a.pdf"), bytes);
    EXPECT_EQ(ReadFileBytes(toThumbnail), "thumbnail");
    EXPECT_EQ(u.lastViewedPositionForFile((to / "a.pdf").string()).page, 12);
    EXPECT_EQ(ReadFileBytes(to / "Folder" / ".thumbnails" / "b.pdf"), "thumbnail b");
    EXPECT_FALSE(fs::exists(from / "a.pdf"));
    EXPECT_FALSE(fs::exists(fromThumbnail));
    EXPECT_FALSE(fs::exists(from / "Folder"));
    EXPECT_TRUE(Temporaries(to).empty());
    // Across file systems too, an existing target is never replaced.
    Write(from / "a.pdf", "second");
    EXPECT_FALSE(MiraSafeFileOperations::moveItem((from / "a.pdf").string(), (to / "a.pdf").string()));
    EXPECT_EQ(ReadFileBytes(to / "a.pdf"), bytes);
    EXPECT_EQ(ReadFileBytes(from / "a.pdf"), "second");
    fs::remove_all(to);
    fs::remove_all(from);
    fs::create_directories(to);
    fs::create_directories(from);
  }
  fs::remove_all(memory);
}

TEST_F(MiraSafeFileOperationsTest, AProcessKilledMidWriteNeverLeavesATruncatedFile) {
  const fs::path documents = dir.path / "Documents";
  const fs::path inbox = documents / "Inbox";
  const std::map<std::string, std::optional<std::string>> env = {
      {"MIRA_DOCUMENTS_DIR", documents.string()},
      {"MIRA_DEFAULTS_FILE", (dir.path / "defaults.json").string()},
      {"TMPDIR", (dir.path / "tmp").string()},
      {"HOME", dir.path.string()}};
  fs::create_directories(dir.path / "tmp");
  std::set<std::string> originals;
  std::mt19937 random(97);
  size_t leftoversSeen = 0;
  for (int round = 0, rounds = int(mira::testkit::StressRounds(200)); round < rounds; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 3; ++i) {
      const std::string bytes = "round " + std::to_string(round) + " file " + std::to_string(i) + "\n" +
                                std::string(4000 + random() % 4000, static_cast<char>('a' + i));
      Write(inbox / ("hand-" + std::to_string(round) + "-" + std::to_string(i) + ".pdf"), bytes);
      originals.insert(bytes);
    }
    {
      Child child("work", env);
      ASSERT_GT(child.pid, 0);
      // Killed after a random number of steps and a random part of the next one.
      const int steps = static_cast<int>(random() % 4);
      char c;
      for (int s = 0; s < steps && ::read(child.out, &c, 1) == 1; ++s) {
      }
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 15000);
      while (std::chrono::steady_clock::now() < until) {
      }
      ::kill(child.pid, SIGKILL);
    }
    // Every visible document is whole and one of the originals; every original is somewhere.
    std::set<std::string> found;
    for (const fs::path& folder : {documents, inbox}) {
      if (!fs::exists(folder)) continue;
      for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.' || !e.is_regular_file()) continue;
        const std::string bytes = ReadFileBytes(e.path());
        ASSERT_TRUE(originals.count(bytes)) << e.path() << " holds " << bytes.size() << " unknown bytes";
        found.insert(bytes);
      }
    }
    ASSERT_EQ(found.size(), originals.size());
    if (fs::exists(documents / ".thumbnails")) {
      for (const auto& e : fs::directory_iterator(documents / ".thumbnails")) {
        if (MiraSafeFileOperations::isTemporaryName(e.path().filename().string())) continue;
        const std::string png = ReadFileBytes(e.path());
        ASSERT_EQ(png.size(), 64u * 1024) << e.path();
        ASSERT_EQ(png.find_first_not_of(png[0]), std::string::npos) << e.path();
      }
    }
    // The next launch, a minute or more later, clears what the killed process left.
    const auto leftovers = Temporaries(documents);
    leftoversSeen += leftovers.size();
    for (const auto& t : leftovers)
      fs::last_write_time(t, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    Child launch("launch", env);
    ASSERT_EQ(launch.finish().second, 0);
    ASSERT_TRUE(Temporaries(documents).empty());
  }
  // The kills did land in the middle of writes.
  EXPECT_GT(leftoversSeen, 0u);
}

TEST_F(MiraSafeFileOperationsTest, WithoutASettingTheLibraryLivesInTheDataFolderNotInDocuments) {
  Child child("handover", {{"HOME", dir.path.string()},
                           {"MIRA_DOCUMENTS_DIR", std::nullopt},
                           {"XDG_DATA_HOME", std::nullopt},
                           {"MIRA_DEFAULTS_FILE", std::nullopt},
                           {"TMPDIR", dir.path.string()}});
  const auto [out, status] = child.finish();
  ASSERT_EQ(status, 0);
  const fs::path library = dir.path / ".local" / "share" / "mira" / "Documents";
  EXPECT_EQ(out, (library / "handed.pdf").string() + "\n");
  EXPECT_EQ(ReadFileBytes(library / ".thumbnails" / "handed.pdf").size(), 64u * 1024);
  EXPECT_FALSE(fs::exists(dir.path / "Documents"));
}

}  // namespace
}  // namespace talvoreader::testing
