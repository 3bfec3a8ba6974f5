/*
 * Checks that the two log categories write only where their user-defaults keys allow: nowhere by
 * default, to a file under the documents directory, or to stderr. The fixture redirects that
 * directory through an environment variable and clears the keys around each test.
 */
#include "velloria/runtime/Logging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/defaults/UserDefaults.h"

namespace velloria {
namespace {

namespace fs = std::filesystem;

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    docs_ = fs::temp_directory_path() / ("mira-logging-test-" + std::to_string(getpid()));
    fs::remove_all(docs_);
    setenv("MIRA_DOCUMENTS_DIR", docs_.c_str(), 1);
    ResetLogDirectoryForTesting();
    // The keys live in the shared standard defaults, so one left set would switch on logging in a
    // later test.
    for (const char* k : {"log_to_console_Flow", "log_to_file_Flow", "log_to_console_PerfTest", "log_to_file_PerfTest"}) {
      defaults().Remove(k);
    }
  }
  void TearDown() override {
    // Reuses SetUp to clear keys and files. It sets the variable again, so unsetenv has to follow
    // it.
    SetUp();
    unsetenv("MIRA_DOCUMENTS_DIR");
    fs::remove_all(docs_);
  }
  static mira::platform::UserDefaults& defaults() { return mira::platform::UserDefaults::Standard(); }
  // A missing file simply gives no lines, because the stream fails to open.
  std::vector<std::string> Lines(const char* name) {
    std::vector<std::string> out;
    std::ifstream in(docs_ / "Logs" / name);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  fs::path docs_;
};

TEST_F(LoggingTest, NothingIsWrittenWithoutAKey) {
  LogFlow("skipped annotation %d", 3);
  LogPerfTest("x");
  EXPECT_FALSE(fs::exists(docs_ / "Logs"));
}

TEST_F(LoggingTest, FileKeyWritesDatedLinesToItsCategoryOnly) {
  defaults().SetBool("log_to_file_PerfTest", true);
  ::testing::internal::CaptureStderr();
  LogPerfTest("render %s took %d ms", "page 1", 12);
  LogPerfTest("second");
  LogFlow("not written");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const auto lines = Lines("PerfTest.log");
  ASSERT_EQ(lines.size(), 2u);
  // "YYYY-MM-DD HH:MM:SS +0000: message"
  ASSERT_GT(lines[0].size(), 27u);
  // The stamp takes 10 + 1 + 8 + 1 + 5 = 25 characters, so the separator sits at 25 and the
  // message starts at 27.
  EXPECT_EQ(lines[0].substr(25, 2), ": ");
  EXPECT_EQ(lines[0].substr(27), "render page 1 took 12 ms");
  EXPECT_EQ(lines[1].substr(27), "second");
  EXPECT_FALSE(fs::exists(docs_ / "Logs" / "Flow.log"));
}

TEST_F(LoggingTest, ConsoleKeyWritesToTheConsole) {
  defaults().SetBool("log_to_console_Flow", true);
  ::testing::internal::CaptureStderr();
  LogFlow("corrupt annotation skipped");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "corrupt annotation skipped\n");
  EXPECT_FALSE(fs::exists(docs_ / "Logs"));
}

}  // namespace
}  // namespace velloria
