#include "platform/foundation/InstanceChannel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "testkit/ScratchDir.h"

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

mode_t Mode(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Sends on a thread of its own while the main loop turns (the receiver answers on it).
std::optional<std::vector<std::string>> SendWhileTurning(const std::string& folder, const std::string& key,
                                                         const std::vector<std::string>& lines, std::string& error) {
  auto sent = std::async(std::launch::async, [&] { return InstanceChannel::send(folder, key, lines, error, 20); });
  while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    RunLoop::main().runMode(RunLoopMode::Default, 0);
  return sent.get();
}

TEST(InstanceChannelTest, OneHolderPerKeyAndItsAnswersComeBackLineByLine) {
  testkit::ScratchDir dir("instance-channel-");
  const std::string folder = (dir.path / "run").string();
  std::unique_ptr<InstanceChannel> first, second, other;
  std::string error;
  ASSERT_EQ(InstanceChannel::claim(folder, "/lib/one", first, error), InstanceChannel::Claim::kHeld) << error;
  EXPECT_EQ(InstanceChannel::claim(folder, "/lib/one", second, error), InstanceChannel::Claim::kRunsElsewhere);
  EXPECT_FALSE(second);
  // Another library has a reader of its own.
  EXPECT_EQ(InstanceChannel::claim(folder, "/lib/two", other, error), InstanceChannel::Claim::kHeld) << error;

  // The folder and what is in it are this user's alone.
  EXPECT_EQ(Mode(folder), 0700u);
  for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ(Mode(entry.path()), 0600u) << entry.path();

  std::vector<std::vector<std::string>> received;
  first->listen([&](const std::vector<std::string>& lines) {
    received.push_back(lines);
    std::vector<std::string> answers;
    for (const auto& line : lines) answers.push_back("ok " + line);
    return answers;
  });
  const auto answers = SendWhileTurning(folder, "/lib/one", {"file /a b.pdf", "url https://x/y"}, error);
  ASSERT_TRUE(answers) << error;
  EXPECT_EQ(*answers, (std::vector<std::string>{"ok file /a b.pdf", "ok url https://x/y"}));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (std::vector<std::string>{"file /a b.pdf", "url https://x/y"}));

  // A line break would make two requests of one: refused before anything is sent.
  EXPECT_FALSE(InstanceChannel::send(folder, "/lib/one", {"file /a\nfile /b"}, error, 1));
  EXPECT_EQ(received.size(), 1u);

  // Once the holder goes, the next start holds the key and no one answers for the old one.
  first.reset();
  EXPECT_FALSE(InstanceChannel::send(folder, "/lib/one", {"file /c"}, error, 1));
  EXPECT_EQ(InstanceChannel::claim(folder, "/lib/one", second, error), InstanceChannel::Claim::kHeld) << error;
}

TEST(InstanceChannelTest, AHolderThatDiedLeavesNothingThatStopsTheNext) {
  testkit::ScratchDir dir("instance-channel-died-");
  const std::string folder = (dir.path / "run").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<InstanceChannel> held;
    std::string error;
    const char answer = InstanceChannel::claim(folder, "/lib", held, error) == InstanceChannel::Claim::kHeld;
    [[maybe_unused]] const ssize_t n = ::write(ready[1], &answer, 1);
    for (;;) ::pause();
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(held, 1);
  std::unique_ptr<InstanceChannel> next;
  std::string error;
  EXPECT_EQ(InstanceChannel::claim(folder, "/lib", next, error), InstanceChannel::Claim::kRunsElsewhere);

  // Killed: its lock file and socket stay behind, and hold nothing.
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(fs::is_empty(folder));
  ASSERT_EQ(InstanceChannel::claim(folder, "/lib", next, error), InstanceChannel::Claim::kHeld) << error;
  next->listen([](const std::vector<std::string>& lines) { return lines; });
  const auto answers = SendWhileTurning(folder, "/lib", {"file /d.pdf"}, error);
  ASSERT_TRUE(answers) << error;
  EXPECT_EQ(*answers, std::vector<std::string>{"file /d.pdf"});
}

TEST(InstanceChannelTest, AFolderOthersCouldReachIsClosedOrRefused) {
  testkit::ScratchDir dir("instance-channel-folder-");
  std::unique_ptr<InstanceChannel> held;
  std::string error;
  // Open to others: closed before anything goes in.
  const fs::path open = dir.path / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  ASSERT_EQ(InstanceChannel::claim(open.string(), "/lib", held, error), InstanceChannel::Claim::kHeld) << error;
  EXPECT_EQ(Mode(open), 0700u);
  held.reset();
  // A link to a folder elsewhere: its target may be anyone's.
  const fs::path link = dir.path / "link";
  fs::create_directory_symlink(open, link);
  EXPECT_EQ(InstanceChannel::claim(link.string(), "/lib", held, error), InstanceChannel::Claim::kFailed);
  EXPECT_FALSE(held);
  // A session's runtime folder that others may enter is not used.
  fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
  EXPECT_NE(InstanceChannel::runtimeFolder("mira"), (dir.path / "mira").string());
  fs::permissions(dir.path, fs::perms::owner_all);
  EXPECT_EQ(InstanceChannel::runtimeFolder("mira"), (dir.path / "mira").string());
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace mira::platform
