#include "testkit/Process.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mira::testkit
