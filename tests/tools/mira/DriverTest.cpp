#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mira::testkit {
namespace {

TEST(DriverTest, HelpListsCommandsAndSucceeds) {
  auto r = RunProcess({MiraPath(), "--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("usage: mira COMMAND"), std::string::npos);
}

TEST(DriverTest, UsageErrorsExitTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* expect_in_stderr;
  };
  const Case cases[] = {
      {{}, "usage: mira"},
      {{"no-such-command"}, "unknown command 'no-such-command'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{MiraPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, 2) << c.expect_in_stderr;
    EXPECT_NE(r.err.find(c.expect_in_stderr), std::string::npos) << r.err;
  }
}

TEST(DriverTest, TheReadersStartWithoutTheWindowSystemsLibraries) {
  // SDL and the forty libraries it brings (sound servers, codecs, Wayland) are opened by the display
  // thread's start-up: loading them before main would hold back the reader's first screen.
  if (!HaveTool("ldd")) GTEST_SKIP() << "ldd not installed";
  for (const char* program : {"mira-view", "mira-app"}) {
    const std::string path = (std::filesystem::path(MiraPath()).parent_path() / program).string();
    const ProcessResult r = RunProcess({"ldd", path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
    for (const char* library : {"libSDL2", "libpulse", "libasound", "libwayland-client"})
      EXPECT_EQ(r.out.find(library), std::string::npos) << program << ": " << library;
  }
}

}  // namespace
}  // namespace mira::testkit
