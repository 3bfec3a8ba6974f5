/*
 * Changes a real folder and counts how often its watcher calls back. Calls arrive through the main
 * run loop, so a test makes its change, turns the loop until it is idle and then reads the
 * counter. What counts is a change to the folder's own entries, gathered into one call per burst.
 */
#include "platform/foundation/FolderWatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "testkit/ScratchDir.h"

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// Turns of the main loop until nothing is left to run.
void Drain() {
  // Stops when a turn has nothing to run. The bound of 20 keeps a source that is always ready from
  // hanging the test.
  for (int i = 0; i < 20 && RunLoop::main().runMode(RunLoopMode::Default, 0); ++i) {
  }
}

TEST(FolderWatcherTest, OneCallPerBurstOfEntryChangesAndNoneForContent) {
  testkit::ScratchDir dir("folder-watcher-");
  fs::create_directories(dir.path / "sub");
  Write(dir.path / "existing.pdf", "old");
  int calls = 0;
  auto w = make<FolderWatcher>(dir.path.string(), [&] { ++calls; });
  ASSERT_TRUE(w->watching()) << w->error();
  struct Case {
    const char* name;
    std::function<void()> change;
    int calls;
  };
  // The order matters: the first case creates the files f0 to f99, and later ones append to,
  // rename, delete or move some of them. A rename removes one name and adds another, yet it counts
  // as one call.
  const std::vector<Case> cases = {
      {"100 files created at once",
       [&] {
         for (int i = 0; i < 100; ++i) Write(dir.path / ("f" + std::to_string(i) + ".pdf"), "x");
       },
       1},
      {"content rewritten in place", [&] { Write(dir.path / "existing.pdf", "new content"); }, 0},
      {"content appended", [&] { std::ofstream(dir.path / "f1.pdf", std::ios::app) << "more"; }, 0},
      {"attributes changed", [&] { fs::permissions(dir.path / "f2.pdf", fs::perms::owner_read, fs::perm_options::replace); }, 0},
      {"file created in a subfolder", [&] { Write(dir.path / "sub" / "inner.pdf", "x"); }, 0},
      {"one rename", [&] { fs::rename(dir.path / "f3.pdf", dir.path / "renamed.pdf"); }, 1},
      {"one deletion", [&] { fs::remove(dir.path / "f4.pdf"); }, 1},
      {"moved out of the folder", [&] { fs::rename(dir.path / "f5.pdf", dir.path / "sub" / "f5.pdf"); }, 1},
  };
  for (const Case& c : cases) {
    // Reset before the change and drained after it, so a late call cannot be counted for the next
    // case.
    calls = 0;
    c.change();
    Drain();
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

TEST(FolderWatcherTest, NothingArrivesAfterTheWatcherIsGone) {
  testkit::ScratchDir dir("folder-watcher-gone-");
  int calls = 0;
  auto w = make<FolderWatcher>(dir.path.string(), [&] { ++calls; });
  Write(dir.path / "a.pdf", "x");
  // Read but not yet delivered, then the watcher goes.
  RunLoop::main().runMode(RunLoopMode::Default, 0);
  // Dropping the last reference must also cancel a call that is already on its way. The count of 0
  // below shows too that the single turn above did not deliver it.
  w = nullptr;
  Write(dir.path / "b.pdf", "x");
  Drain();
  EXPECT_EQ(calls, 0);
  // A folder that cannot be watched reports why and calls nothing.
  auto missing = make<FolderWatcher>((dir.path / "missing").string(), [&] { ++calls; });
  EXPECT_FALSE(missing->watching());
  // The reason has to contain the name of the folder, so that a log entry tells which one failed.
  EXPECT_NE(missing->error().find("missing"), std::string::npos);
}

}  // namespace
}  // namespace mira::platform
