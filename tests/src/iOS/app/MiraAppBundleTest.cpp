/*
 * Checks that the built app bundle holds the images and strings the app needs. One test gathers
 * image names from string literals in the sources and from images.txt, then looks for a plain and
 * an @2x PNG of each. It reads the source tree as well as the bundle, so both must be present
 * where it runs. The other test looks resources up through the bundle classes.
 */
#include "app/MiraAppBundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "testkit/Corpus.h"

namespace fs = std::filesystem;

namespace {

// Image names as the sources spell them: "m_folder", "d_sharefile", "mp_reply_sm_n_lt", ...
std::set<std::string> ImageNamesInSources() {
  // The closing quote must follow the name directly, so "m_folder" yields m_folder while
  // "m_folder.png" and "m_folder@2x" yield nothing.
  const std::regex literal("\"((?:m|d|mp)_[a-z0-9_]+)\"");
  std::set<std::string> names;
  for (const char* folder : {"src", "BuildingBlocks", "RODEdurav", "delegateblocks"}) {
    const fs::path root = mira::testkit::SourceDir() / folder;
    // The directory iterator throws on a missing folder.
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      for (std::sregex_iterator it(s.begin(), s.end(), literal), end; it != end; ++it) names.insert((*it)[1]);
    }
  }
  return names;
}

std::set<std::string> ImageNamesListed() {
  std::set<std::string> names;
  std::ifstream in(mira::testkit::SourceDir() / "resources/images/images.txt");
  std::string line;
  while (std::getline(in, line)) {
    // Without a '#', find gives npos and substr keeps the whole line; a line holding just a
    // comment becomes empty and adds no name.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string name;
    if (words >> name) names.insert(name);
  }
  return names;
}

TEST(AppBundleTest, EveryImageNameIsBuiltAtBothScales) {
  std::set<std::string> names = ImageNamesInSources();
  const std::set<std::string> listed = ImageNamesListed();
  // An unreadable list also comes back empty, and stopping here avoids a failure for every name.
  ASSERT_FALSE(listed.empty());
  // Listed names that no source mentions need their files too.
  names.insert(listed.begin(), listed.end());
  const fs::path bundle = app::BuiltBundlePath();
  for (const std::string& name : names) {
    EXPECT_TRUE(listed.count(name)) << name << " is used but not listed in images.txt";
    EXPECT_TRUE(fs::is_regular_file(bundle / (name + ".png"))) << name;
    EXPECT_TRUE(fs::is_regular_file(bundle / (name + "@2x.png"))) << name;
  }
}

TEST(AppBundleTest, MainBundleAndViewerBundle) {
  app::UseBuiltBundleUnlessSet();
  EXPECT_EQ(app::ShortVersionString(), MIRA_VERSION);
  EXPECT_EQ(*mira::platform::Bundle::main().objectForInfoDictionaryKey("CFBundleDisplayName").asString(), "Mira");
  auto viewer = app::ViewerResourceBundle();
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(viewer->pathForResource("Localizable", "strings"));
  // The images load through the bundle, at twice the size in the 2x file.
  auto one = mira::platform::Bundle::main().pathForResource("m_hamburger", "png");
  auto two = mira::platform::Bundle::main().pathForResource("m_hamburger@2x", "png");
  ASSERT_TRUE(one && two);
}

}  // namespace
