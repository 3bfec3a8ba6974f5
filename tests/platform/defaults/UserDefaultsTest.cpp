#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/defaults/DocumentsFolder.h"

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

fs::path TempPath(const char* name) {
  return fs::temp_directory_path() / (std::string("mira-defaults-test-") + std::to_string(getpid()) + "-" + name);
}

TEST(UserDefaultsTest, TypedValuesSurviveSynchronizeAndReload) {
  const fs::path dir = TempPath("sync");
  const std::string file = (dir / "sub" / "defaults.json").string();
  {
    UserDefaults d(file);
    EXPECT_FALSE(d.BoolForKey("log_to_file_Flow").has_value());
    EXPECT_FALSE(d.boolForKey("log_to_file_Flow"));
    d.SetBool("log_to_file_Flow", true);
    d.SetNumber("ReclaimThreshold", 12.5);
    d.SetString("name", "x");
    ASSERT_TRUE(d.Synchronize());
  }
  UserDefaults again(file);
  EXPECT_EQ(again.BoolForKey("log_to_file_Flow"), true);
  EXPECT_EQ(again.NumberForKey("ReclaimThreshold"), 12.5);
  EXPECT_EQ(again.BoolForKey("ReclaimThreshold"), true);
  EXPECT_EQ(again.StringForKey("name"), "x");
  EXPECT_FALSE(again.StringForKey("ReclaimThreshold").has_value());
  again.Remove("name");
  EXPECT_FALSE(again.HasKey("name"));
  again.Reload();
  EXPECT_TRUE(again.HasKey("name"));
  fs::remove_all(dir);
}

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
  const std::string saved_home = home ? home : "";
  setenv("MIRA_DEFAULTS_FILE", "/tmp/some/defaults.json", 1);
  EXPECT_EQ(UserDefaults::DefaultPath(), "/tmp/some/defaults.json");
  unsetenv("MIRA_DEFAULTS_FILE");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(UserDefaults::DefaultPath(), "/home/someone/.config/mira/defaults.json");
  setenv("MIRA_DOCUMENTS_DIR", "/tmp/docs", 1);
  EXPECT_EQ(DocumentsDirectory(), "/tmp/docs");
  unsetenv("MIRA_DOCUMENTS_DIR");
  EXPECT_EQ(DocumentsDirectory(), "/home/someone/Documents");
  if (home) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
}  // namespace mira::platform
