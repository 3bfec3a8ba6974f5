// The two lookups over temporary bundles, the accessors over the shipped tables, the choice of a
// localization, and the by-name reads of form scripts.
#include "strings/LocalizedString.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "strings/PVString.h"
#include "strings/QorString.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/QorApp.h"
#include "testkit/Corpus.h"

namespace fs = std::filesystem;
using mira::platform::Bundle;

namespace talvoreader {
namespace {

const fs::path kSource = mira::testkit::SourceDir();

// The application object of these tests: it only hands out the viewer's bundle.
class StringsTestApp : public QorApp {
 public:
  explicit StringsTestApp(mira::platform::Ref<Bundle> bundle) : bundle_(std::move(bundle)) { QorApp::Register(this); }
  QorIntegralSize getScreenSize() override { return {768, 1024}; }
  double getScreenDPI() override { return 132.0; }
  bool isTablet() override { return true; }
  int getPreferredViewMode() override { return 0; }
  bool getNightMode() override { return false; }
  zq::String getPlatformName() override { return zq::String("test"); }
  void setPreferredViewMode(int) override {}
  void setNightMode(bool) override {}
  void displayError(QorDocument*, int, bool, const zq::String&) override {}
  void emailDocument(QorDocument*, const zq::String&) override {}
  std::string getAttachmentsDirectory() override { return "/tmp"; }
  bool isDocumentEditable(QorDocument*) override { return true; }
  const Bundle* getResourceBundle() override { return bundle_.get(); }

 private:
  mira::platform::Ref<Bundle> bundle_;
};

// The shipped tables as the process sees them: the main bundle is resources/app in English and the
// viewer bundle lies inside it.
class ShippedTables : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("MIRA_RESOURCES_DIR", (kSource / "resources/app").c_str(), 1);
    setenv("LANGUAGE", "en", 1);
  }
};
[[maybe_unused]] const auto* const kShipped = ::testing::AddGlobalTestEnvironment(new ShippedTables);

// Registers the application object, once for the process, before a test reads the viewer table.
void registerApp() {
  static StringsTestApp* app =
      new StringsTestApp(Bundle::bundleWithPath(kSource / "resources/app/RODEduravResources.bundle"));
  (void)app;
}

struct ConsistencyStop {};

// The entries of a table, read as the platform reads it.
std::map<std::string, std::string> tableOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto table = mira::platform::ParseStringsTable(bytes);
  EXPECT_TRUE(table) << file;
  return table ? *table : std::map<std::string, std::string>{};
}

class TempBundle {
 public:
  TempBundle() {
    char tmpl[] = "/tmp/mira-strings-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~TempBundle() { fs::remove_all(dir_); }
  void table(const std::string& lang, const std::string& text) {
    fs::create_directories(dir_ / (lang + ".lproj"));
    std::ofstream(dir_ / (lang + ".lproj") / "Localizable.strings", std::ios::binary) << text;
  }
  mira::platform::Ref<Bundle> open() const { return Bundle::bundleWithPath(dir_); }

 private:
  fs::path dir_;
};

class ScopedLanguage {
 public:
  explicit ScopedLanguage(const char* lang) {
    if (const char* old = getenv("LANGUAGE")) old_ = old;
    setenv("LANGUAGE", lang, 1);
  }
  ~ScopedLanguage() { setenv("LANGUAGE", old_.c_str(), 1); }

 private:
  std::string old_ = "en";
};

TEST(LocalizedString, ViewerTableNeedsTheApplicationObject) {
  if (QorApp::GetIfRegistered()) GTEST_SKIP() << "the application object is already registered in this process";
  auto previous = mira::platform::setConsistencyFailureHandler(
      [](const char*, const char*, unsigned long) { throw ConsistencyStop{}; });
  // The application table is readable from the start; the viewer table is a programming error.
  EXPECT_EQ(QorGetLocalizedString("IDS_OUTBOX_LABEL"), "Outbox");
  EXPECT_THROW(PVGetLocalizedString("IDS_OK_STR"), ConsistencyStop);
  EXPECT_THROW(PVString::IDS_OK_STR(), ConsistencyStop);
  mira::platform::setConsistencyFailureHandler(previous);
}

TEST(LocalizedString, LookupAnswersTheTextTheKeyOrTheEmptyText) {
  TempBundle dir;
  dir.table("en", "/* test */\n\"IDS_OK_STR\" = \"Fine\";\n\"IDS_EMPTY_STR\" = \"\";\n"
                  "\"MOVE_FILES_BUTTON_TEXT_STR\" = \"Move here\";\n\"IDS_NUL_STR\" = \"before\\U0000after\";\n");
  auto bundle = dir.open();
  ScopedLanguage en("en");
  struct Case {
    const char* key;
    const char* text;
  } cases[] = {
      {"IDS_OK_STR", "Fine"},
      {"IDS_OUTBOX_LABEL", "IDS_OUTBOX_LABEL"},  // no entry: the key itself
      {"IDS_EMPTY_STR", ""},                     // an empty entry stays empty
      {"MOVE_FILES_BUTTON_TEXT_STR", "Move here"},
      {"IDS_NUL_STR", "before"},                 // the text ends at its first NUL
  };
  for (const auto& c : cases) EXPECT_EQ(LocalizedStringFromBundle(*bundle, c.key), c.text) << c.key;
}

TEST(LocalizedString, LocalizationIsChosenFromTheLanguageAndFallsBackToEnglish) {
  TempBundle dir;
  dir.table("en", "\"IDS_OK_STR\" = \"OK\";\n\"IDS_CANCEL_STR\" = \"Cancel\";\n\"IDS_SAVE_STR\" = \"Save\";\n");
  dir.table("xx", "\"IDS_OK_STR\" = \"Réglé ça\";\n\"IDS_CANCEL_STR\" = \"取消する\";\n");
  ScopedLanguage xx("xx");
  auto bundle = dir.open();
  EXPECT_EQ(LocalizedStringFromBundle(*bundle, "IDS_OK_STR"), "Réglé ça");
  EXPECT_EQ(LocalizedStringFromBundle(*bundle, "IDS_CANCEL_STR"), "取消する");
  EXPECT_EQ(LocalizedStringFromBundle(*bundle, "IDS_SAVE_STR"), "Save");
  EXPECT_EQ(LocalizedStringFromBundle(*bundle, "IDS_OUTBOX_LABEL"), "IDS_OUTBOX_LABEL");
}

TEST(LocalizedString, AccessorsReadTheirOwnTable) {
  registerApp();
  auto app = tableOf(kSource / "resources/app/en.lproj/Localizable.strings");
  auto viewer = tableOf(kSource / "resources/app/RODEduravResources.bundle/en.lproj/Localizable.strings");
  // Keys both classes answer: each reads its own table.
  const std::pair<std::string (*)(), std::string (*)()> shared[] = {
      {&QorString::IDS_CANCEL_STR, &PVString::IDS_CANCEL_STR},
      {&QorString::IDS_CLEAR_COMMAND_LABEL, &PVString::IDS_CLEAR_COMMAND_LABEL},
      {&QorString::IDS_DELETE_STR, &PVString::IDS_DELETE_STR},
      {&QorString::IDS_EMAILING_STR, &PVString::IDS_EMAILING_STR},
      {&QorString::IDS_OK_STR, &PVString::IDS_OK_STR},
      {&QorString::IDS_OPEN_STR, &PVString::IDS_OPEN_STR},
      {&QorString::IDS_PAGE_ACCESSIBILITY_TEMPLATE, &PVString::IDS_PAGE_ACCESSIBILITY_TEMPLATE},
      {&QorString::IDS_SAVE_STR, &PVString::IDS_SAVE_STR},
  };
  const char* sharedKeys[] = {"IDS_CANCEL_STR", "IDS_CLEAR_COMMAND_LABEL", "IDS_DELETE_STR", "IDS_EMAILING_STR",
                              "IDS_OK_STR", "IDS_OPEN_STR", "IDS_PAGE_ACCESSIBILITY_TEMPLATE", "IDS_SAVE_STR"};
  for (size_t i = 0; i < std::size(shared); ++i) {
    EXPECT_EQ(shared[i].first(), app.at(sharedKeys[i])) << sharedKeys[i];
    EXPECT_EQ(shared[i].second(), viewer.at(sharedKeys[i])) << sharedKeys[i];
  }
  EXPECT_EQ(QorString::MOVE_FILES_BUTTON_TEXT_STR(), app.at("MOVE_FILES_BUTTON_TEXT_STR"));
  EXPECT_EQ(QorString::IDS_COBALT_FEN_LABEL(), "Cloud Files");
  // Keys of the viewer table that the application table does not carry answer themselves there.
  EXPECT_EQ(QorGetLocalizedString("IDS_YES_STR"), "IDS_YES_STR");
  EXPECT_EQ(PVGetLocalizedString("IDS_ERR_CORRUPT_DATA"), viewer.at("IDS_ERR_CORRUPT_DATA"));
  EXPECT_EQ(PVGetLocalizedString("IDS_NOT_A_VIEWER_KEY"), "IDS_NOT_A_VIEWER_KEY");
}

TEST(LocalizedString, ScriptsReadViewerKeysByName) {
  registerApp();
  auto viewer = tableOf(kSource / "resources/app/RODEduravResources.bundle/en.lproj/Localizable.strings");
  // Every viewer key is reachable by name, and its accessor answers its entry.
  for (const auto& [key, text] : viewer) {
    auto accessor = PVString::accessorNamed(key);
    ASSERT_NE(accessor, nullptr) << key;
    EXPECT_EQ(accessor(), text) << key;
  }
  auto invalid = ViewerStringForScript("IDS_INVALID_VALUE");
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->find("%@"), std::string::npos);
  EXPECT_NE(invalid->find("%s"), std::string::npos);
  auto twice = ViewerStringForScript("IDS_GT_AND_LT");
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, "Enter a value from %s to %s.");
  // Names that are no viewer key answer nothing, whatever they look like.
  for (const char* name : {"", "IDS_OUTBOX_LABEL", "ids_ok_str", "IDS_OK_STR ", "accessorNamed", "IDS_OK_STR\n"})
    EXPECT_FALSE(ViewerStringForScript(name)) << name;
}

}  // namespace
}  // namespace talvoreader
