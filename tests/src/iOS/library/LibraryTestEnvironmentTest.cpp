// The environment of the file-list entries' tests (see LibraryTestSupport.h), and a check that the
// bundle it reads is the built one.
#include <cstdlib>
#include <filesystem>

#include "LibraryTestSupport.h"
#include "platform/defaults/UserDefaults.h"
#include "strings/LocalizedString.h"
#include "testkit/Corpus.h"

namespace library_test {
namespace {

LibraryApp* gApp = nullptr;

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A person who answered the usage-figures question before (refused): the screens under test
    // are never covered by the consent screen.
    mira::platform::UserDefaults::Standard().setObject("org.mira.reader.analytics.optin", mira::platform::Value(0));
    gApp = new LibraryApp;
  }
  void TearDown() override {
    delete gApp;
    gApp = nullptr;
  }
};

const bool kEnvironment = [] {
  static const std::string dir =
      (std::filesystem::temp_directory_path() / ("library-entries-tests-" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(dir);
  // The library lies where a person's does, below a hidden folder.
  std::filesystem::create_directories(dir + "/.local/share/mira/Documents");
  ::setenv("MIRA_RESOURCES_DIR", mira::testkit::AppBundleDir().c_str(), 1);
  ::setenv("MIRA_DEFAULTS_FILE", (dir + "/defaults.json").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", (dir + "/.local/share/mira/Documents").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::atexit([] { std::filesystem::remove_all(dir); });
  ::testing::AddGlobalTestEnvironment(new AppEnvironment);
  return true;
}();

}  // namespace

LibraryApp& app() { return *gApp; }

TEST(LibraryTestEnvironment, ReadsTheBuiltBundle) {
  EXPECT_EQ(talvoreader::QorGetLocalizedString("IDS_YESTERDAY_STR"), "Yesterday");
}

}  // namespace library_test
