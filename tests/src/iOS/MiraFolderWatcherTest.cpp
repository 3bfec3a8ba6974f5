// The library's folder watcher on the main run loop: entry changes reach the delegate, content and
// subfolder changes do not, a gone delegate is called by nobody, and nothing arrives after release.
#include "reader_ios_src/MiraFolderWatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/foundation/RunLoop.h"
#include "testkit/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::RunLoop;
using mira::platform::RunLoopMode;

// The temporary stream closes at the end of the statement, so the text is on disk when this
// returns. An existing file is truncated in place and keeps its folder entry.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// Runs the loop without waiting until a pass reports nothing done. The limit of 20 passes keeps a
// source that is always ready from hanging the test.
void Drain() {
  for (int i = 0; i < 20 && RunLoop::main().runMode(RunLoopMode::Default, 0); ++i) {
  }
}

class Client : public mira::platform::Object, public MiraFolderWatcherDelegate {
 public:
  void folderContentChanged() override { ++calls; }
  int calls = 0;
};

TEST(MiraFolderWatcherTest, EntryChangesReachTheDelegate) {
  mira::testkit::ScratchDir dir("library-watcher-");
  // The subfolder and the file exist before the watcher starts, so creating them is not reported.
  fs::create_directories(dir.path / "sub");
  Write(dir.path / "existing.pdf", "old");
  auto client = mira::platform::make<Client>();
  auto watcher = MiraFolderWatcher::initWithDelegate(client.get(), dir.path.string());
  ASSERT_TRUE(watcher->watching());
  EXPECT_EQ(watcher->folderPath(), dir.path.string());
  struct Case {
    const char* name;
    std::function<void()> change;
    // A range, because changes made before the loop runs may be merged: three copies can arrive as
    // one, two or three calls.
    int minimum, maximum;
  } cases[] = {
      {"three copies while the loop is busy",
       [&] {
         for (int i = 0; i < 3; ++i) fs::copy_file(dir.path / "existing.pdf", dir.path / ("c" + std::to_string(i) + ".pdf"));
       },
       1, 3},
      {"a file created in a subfolder", [&] { Write(dir.path / "sub" / "inner.pdf", "x"); }, 0, 0},
      {"contents rewritten in place", [&] { Write(dir.path / "existing.pdf", "new"); }, 0, 0},
      {"a rename", [&] { fs::rename(dir.path / "c0.pdf", dir.path / "renamed.pdf"); }, 1, 1},
      {"a deletion", [&] { fs::remove(dir.path / "c1.pdf"); }, 1, 1},
  };
  // The cases share one folder and depend on their order: the rename and the deletion use c0.pdf
  // and c1.pdf from the first case.
  for (const auto& c : cases) {
    client->calls = 0;
    c.change();
    Drain();
    EXPECT_GE(client->calls, c.minimum) << c.name;
    EXPECT_LE(client->calls, c.maximum) << c.name;
  }
  // A delegate that has gone is called by nobody; the watcher keeps running.
  client = nullptr;
  Write(dir.path / "after.pdf", "x");
  Drain();
  EXPECT_TRUE(watcher->watching());
  EXPECT_EQ(watcher->delegate(), nullptr);
}

TEST(MiraFolderWatcherTest, NothingArrivesAfterReleaseAndAFailedStartIsNotFatal) {
  mira::testkit::ScratchDir dir("library-watcher-gone-");
  auto client = mira::platform::make<Client>();
  auto watcher = MiraFolderWatcher::initWithDelegate(client.get(), dir.path.string());
  Write(dir.path / "a.pdf", "x");
  RunLoop::main().runMode(RunLoopMode::Default, 0);  // read, maybe not delivered
  const int before = client->calls;
  // Drops the only reference, possibly with a notification still queued, which must then be
  // discarded.
  watcher = nullptr;
  Write(dir.path / "b.pdf", "x");
  Drain();
  EXPECT_EQ(client->calls, before);
  auto missing = MiraFolderWatcher::initWithDelegate(client.get(), (dir.path / "missing").string());
  // A missing folder still yields a watcher object, one that reports it is not watching.
  EXPECT_FALSE(missing->watching());
  // Creating the folder afterwards must not bring that watcher to life.
  fs::create_directories(dir.path / "missing");
  Write(dir.path / "missing" / "c.pdf", "x");
  Drain();
  EXPECT_EQ(client->calls, before);
}

}  // namespace
