// A process renaming, moving (within one file system and between /dev/shm and disk), duplicating
// and deleting files through the file infos, and one running the sequential mover over 50 files
// between /dev/shm and disk, killed with SIGKILL at random moments 300 times: every original file's bytes stay under a visible name (exactly once when everything stays on one file
// system), no visible file is truncated, and only the copies the process deleted are gone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "LibraryTestSupport.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"

extern char** environ;

namespace library_test {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 6;
constexpr size_t kSize = 192 * 1024;

void MakeOriginals(const fs::path& folder, int files = kFiles) {
  fs::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.bin", i);
    std::ofstream(folder / name, std::ios::binary) << std::string(kSize, static_cast<char>(i + 1));
  }
}

// How many visible whole copies each original has; a visible file that is not a whole copy of one
// original is reported in `faults`.
std::map<int, int> Census(const std::vector<fs::path>& folders, std::vector<std::string>& faults, int files = kFiles) {
  std::map<int, int> copies;
  for (const fs::path& folder : folders) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.') continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const int fill = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]);
      if (bytes.size() != kSize || fill < 1 || fill > files || bytes.find_first_not_of(bytes[0]) != std::string::npos) {
        faults.push_back(entry.path().string() + " is not a whole copy (" + std::to_string(bytes.size()) + " bytes)");
        continue;
      }
      ++copies[fill - 1];
    }
  }
  return copies;
}

// Runs the child until it has reported a few steps (1 to `maxSteps`), then kills it a random moment
// (below `maxDelayMicros`) later.
void RunAndKill(const std::vector<std::string>& args, const std::vector<std::string>& env, std::mt19937& random,
                size_t maxSteps = 6, unsigned maxDelayMicros = 4000) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> argvStrings{(mira::testkit::BinaryDir() / MIRA_LIBRARY_ENTRIES_CHILD).string()};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = env;
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  const size_t wanted = 1 + random() % maxSteps;
  size_t steps = 0;
  char buf[64];
  while (steps < wanted) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    steps += static_cast<size_t>(n);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % maxDelayMicros);
  while (std::chrono::steady_clock::now() < until) {
  }
  ::kill(pid, SIGKILL);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << status;
}

std::vector<std::string> ChildEnvironment(const fs::path& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('='));
    if (key != "XDG_DATA_HOME" && key != "MIRA_DEFAULTS_FILE" && key != "MIRA_DOCUMENTS_DIR") env.push_back(entry);
  }
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("MIRA_DEFAULTS_FILE=" + (home / "defaults.json").string());
  env.push_back("MIRA_DOCUMENTS_DIR=" + (home / "Documents").string());
  return env;
}

// Whether /dev/shm stands on another file system than `home`, for the moves across file systems.
bool SecondFileSystemBeside(const fs::path& home) {
  struct stat shm {};
  struct stat disk {};
  return ::stat("/dev/shm", &shm) == 0 && ::stat(home.c_str(), &disk) == 0 && shm.st_dev != disk.st_dev;
}

TEST(LibraryEntriesKillTest, RenamesAndMovesOnOneFileSystemKeepEveryFileExactlyOnce) {
  mira::testkit::ScratchDir home("library-kill-within-");
  const fs::path root = home.path / "Documents";
  MakeOriginals(root / "A");
  fs::create_directories(root / "B");
  const auto env = ChildEnvironment(home.path);
  std::mt19937 random(7);
  bool sawMoves = false;
  for (int round = 0, rounds = int(mira::testkit::StressRounds(100)); round < rounds; ++round) {
    SCOPED_TRACE(round);
    RunAndKill({"within", root.string(), std::to_string(round)}, env, random);
    std::vector<std::string> faults;
    const auto copies = Census({root / "A", root / "B"}, faults);
    ASSERT_TRUE(faults.empty()) << faults.front();
    for (int i = 0; i < kFiles; ++i) ASSERT_EQ(copies.count(i) ? copies.at(i) : 0, 1) << "file " << i;
    sawMoves |= !fs::is_empty(root / "B");
  }
  EXPECT_TRUE(sawMoves);
}

TEST(LibraryEntriesKillTest, MovesAcrossFileSystemsDuplicatesAndDeletesLoseNoOriginalAndLeaveNoPartialFile) {
  mira::testkit::ScratchDir home("library-kill-across-");
  if (!SecondFileSystemBeside(home.path)) GTEST_SKIP() << "no second file system";
  mira::testkit::ScratchDir away("/dev/shm/library-kill-");
  const fs::path a = home.path / "Documents" / "A";
  MakeOriginals(a);
  const auto env = ChildEnvironment(home.path);
  std::mt19937 random(11);
  bool sawCopies = false, sawMoves = false;
  for (int round = 0, rounds = int(mira::testkit::StressRounds(100)); round < rounds; ++round) {
    SCOPED_TRACE(round);
    RunAndKill({"across", a.string(), away.path.string(), std::to_string(round)}, env, random);
    std::vector<std::string> faults;
    const auto copies = Census({a, away.path}, faults);
    ASSERT_TRUE(faults.empty()) << faults.front();
    for (int i = 0; i < kFiles; ++i) ASSERT_GE(copies.count(i) ? copies.at(i) : 0, 1) << "file " << i;
    for (const auto& [file, count] : copies) sawCopies |= count > 1;
    sawMoves |= !fs::is_empty(away.path);
  }
  // The process did what it is there for.
  EXPECT_TRUE(sawCopies);
  EXPECT_TRUE(sawMoves);
}

TEST(LibraryEntriesKillTest, TheSequentialMoverAcrossFileSystemsLosesAndTruncatesNothing) {
  mira::testkit::ScratchDir home("library-kill-mover-");
  if (!SecondFileSystemBeside(home.path)) GTEST_SKIP() << "no second file system";
  mira::testkit::ScratchDir away("/dev/shm/library-kill-mover-");
  const fs::path a = home.path / "Documents" / "A";
  MakeOriginals(a, 50);
  const auto env = ChildEnvironment(home.path);
  std::mt19937 random(13);
  bool sawMoves = false;
  for (int round = 0, rounds = int(mira::testkit::StressRounds(100)); round < rounds; ++round) {
    SCOPED_TRACE(round);
    // The child reports as it starts; a move of all the files takes a few tenths of a second.
    RunAndKill({"mover", a.string(), away.path.string()}, env, random, 1, 500000);
    std::vector<std::string> faults;
    const auto copies = Census({a, away.path}, faults, 50);
    ASSERT_TRUE(faults.empty()) << faults.front();
    for (int i = 0; i < 50; ++i) ASSERT_GE(copies.count(i) ? copies.at(i) : 0, 1) << "file " << i;
    sawMoves |= !fs::is_empty(away.path);
  }
  EXPECT_TRUE(sawMoves);
}

}  // namespace
}  // namespace library_test
