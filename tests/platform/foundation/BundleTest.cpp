/*
 * Exercises strings tables, the choice of localizations, lookups in a small bundle and the JSON
 * form of tagged values. The bundle test writes a real folder below the temporary directory, with
 * an English and a German localization, and reads it back through the bundle. Language choice
 * depends on environment variables, which belong to the whole process, so the tests that set them
 * save the old values first and put them back at the end. The parsing tests need nothing but text
 * in memory.
 */
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/PropertyList.h"

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

TEST(StringsTableTest, ParsesEntriesCommentsAndEscapes) {
  const char* text =
      "/* A comment\n over lines */\n"
      "\"IDS_OK\" = \"OK\";\n"
      "// a line comment\n"
      "\"IDS_QUOTE\" = \"say \\\"hi\\\"\\n\\ttab \\\\ \\U00e9\\UD83D\\UDE00\";\n"
      "bare_key = bare.value;\n"
      "\"IDS_SELF\";\n"
      "\"IDS_EMPTY\"=\"\";";
  // The text covers three entry forms: quoted key and value, bare words, and a key with no value.
  // Comments of both styles stand between the entries and must leave no trace in the result.
  auto t = ParseStringsTable(text);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->at("IDS_OK"), "OK");
  // The escape \U takes four hex digits, one UTF-16 unit: 00e9 becomes the two bytes c3 a9. D83D
  // and DE00 are a surrogate pair and must be joined to one character before conversion, which
  // gives the four bytes f0 9f 98 80.
  EXPECT_EQ(t->at("IDS_QUOTE"), "say \"hi\"\n\ttab \\ \xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(t->at("bare_key"), "bare.value");
  EXPECT_EQ(t->at("IDS_SELF"), "IDS_SELF");
  EXPECT_EQ(t->at("IDS_EMPTY"), "");
  // In order: no closing semicolon, no value, no equals sign, an open comment, an open string, and
  // an escape with two digits instead of four. One such error refuses the whole table; no partial
  // result comes back.
  for (const char* bad : {"\"a\" = \"b\"", "\"a\" = ;", "\"a\" \"b\";", "/* open", "\"a\" = \"b", "\"a\" = \"\\U12\";"}) {
    EXPECT_FALSE(ParseStringsTable(bad)) << bad;
  }
  // UTF-16 with a byte-order mark, as the tables often are.
  const std::string le("\xff\xfe\"\0a\0\"\0=\0\"\0\xe9\0\"\0;\0", 18);
  // The explicit length 18 is needed because the literal holds zero bytes: two bytes of mark, then
  // eight characters of two bytes each. The result is UTF-8 again, so the unit 00e9 reads as c3
  // a9.
  auto u = ParseStringsTable(le);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->at("a"), "\xc3\xa9");
}

TEST(BundleTest, LanguageChoiceFollowsTheEnvironment) {
  const std::vector<std::string> available = {"Base", "de", "en", "fr", "pt_BR"};
  const struct {
    std::vector<std::string> languages;
    std::vector<std::string> chosen;
  } cases[] = {
      {{"fr-CA", "de"}, {"fr", "de", "en", "Base"}},
      {{"pt-BR"}, {"pt_BR", "en", "Base"}},
      {{"pt-PT"}, {"en", "Base"}},
      {{}, {"en", "Base"}},
      {{"EN-us"}, {"en", "Base"}},
  };
  // A region without a folder falls back to its bare language (fr-CA to fr), but never to another
  // region: pt-PT does not take pt_BR. Hyphen and underscore match each other, as do upper and
  // lower case. After the user's languages come en and Base.
  for (const auto& c : cases) EXPECT_EQ(ChooseLocalizations(available, c.languages), c.chosen);
  // The closing en and Base are added only if the bundle has them, so the result can be empty.
  EXPECT_TRUE(ChooseLocalizations({"de"}, {"fr"}).empty());

  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  // The flag tells a variable that was unset from one that was set to an empty string, so that the
  // loop at the end can restore either state.
  std::vector<std::pair<std::string, bool>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved.emplace_back(v ? v : "", v != nullptr);
    unsetenv(n);
  }
  // The three steps add variables from the weakest to the strongest without removing the earlier
  // ones, so each result also shows which variable wins. The codeset after the dot is dropped and
  // the underscore becomes a hyphen.
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(PreferredLanguagesFromEnvironment(), (std::vector<std::string>{"de-DE"}));
  // The C locale names no language, and it hides the German still set in LANG.
  setenv("LC_MESSAGES", "C", 1);
  EXPECT_TRUE(PreferredLanguagesFromEnvironment().empty());
  // A colon separates several languages and the part from @ on is dropped. The list counts
  // although LC_MESSAGES is still C.
  setenv("LANGUAGE", "fr_CA:pt@euro", 1);
  EXPECT_EQ(PreferredLanguagesFromEnvironment(), (std::vector<std::string>{"fr-CA", "pt"}));
  for (size_t i = 0; i < 4; ++i) {
    if (saved[i].second) {
      setenv(names[i], saved[i].first.c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

TEST(BundleTest, ResourcesAndLocalizedStringsComeFromTheChosenLocalization) {
  const fs::path root = fs::temp_directory_path() / ("mira-bundle-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "en.lproj");
  fs::create_directories(root / "de.lproj");
  fs::create_directories(root / "images");
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // on disk before the bundle reads them.
  std::ofstream(root / "Info.json") << R"({"CFBundleIdentifier": "com.example.mira", "CFBundleShortVersionString": "8.1"})";
  std::ofstream(root / "en.lproj" / "Localizable.strings") << "\"IDS_OPEN\" = \"Open\";\n\"IDS_ONLY_EN\" = \"English only\";";
  // The literal is split after \x96 because a hex escape takes as many hex digits as follow, and
  // the f's of the word would become part of it.
  std::ofstream(root / "de.lproj" / "Localizable.strings") << "\"IDS_OPEN\" = \"\xc3\x96" "ffnen\";";
  std::ofstream(root / "de.lproj" / "Errors.strings") << "\"E1\" = \"Fehler\";";
  std::ofstream(root / "de.lproj" / "icon.png") << "de";
  std::ofstream(root / "icon.png") << "root";
  std::ofstream(root / "images" / "logo.png") << "logo";

  const char* savedLanguage = std::getenv("LANGUAGE");
  // The text is copied because setenv may invalidate what getenv returned. Afterwards the old
  // pointer serves only as a test for null.
  const std::string saved = savedLanguage ? savedLanguage : "";
  // There is no folder for de_AT, so German is used, with English behind it.
  setenv("LANGUAGE", "de_AT", 1);
  Ref<Bundle> b = Bundle::bundleWithPath(root.string());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundleIdentifier(), "com.example.mira");
  EXPECT_EQ(*b->objectForInfoDictionaryKey("CFBundleShortVersionString").asString(), "8.1");
  EXPECT_EQ(b->localizations(), (std::vector<std::string>{"de", "en"}));
  EXPECT_EQ(b->preferredLocalizations(), (std::vector<std::string>{"de", "en"}));
  EXPECT_EQ(b->localizedStringForKey("IDS_OPEN"), "\xc3\x96" "ffnen");
  // The German table lacks this key, so the lookup goes on to the next preferred localization.
  EXPECT_EQ(b->localizedStringForKey("IDS_ONLY_EN"), "English only");
  EXPECT_EQ(b->localizedStringForKey("E1", "", "Errors"), "Fehler");
  EXPECT_EQ(b->localizedStringForKey("IDS_MISSING"), "IDS_MISSING");
  EXPECT_EQ(b->localizedStringForKey("IDS_MISSING", "fallback"), "fallback");
  // The icon exists in the root and in the German folder; the localized one wins.
  EXPECT_EQ(b->pathForResource("icon", "png"), (root / "de.lproj" / "icon.png").string());
  EXPECT_EQ(b->pathForResource("logo", "png", "images"), (root / "images" / "logo.png").string());
  EXPECT_FALSE(b->pathForResource("../etc/passwd", ""));
  EXPECT_FALSE(b->pathForResource("nothing", "png"));
  EXPECT_FALSE(Bundle::bundleWithPath((root / "icon.png").string()));
  if (savedLanguage) {
    setenv("LANGUAGE", saved.c_str(), 1);
  } else {
    unsetenv("LANGUAGE");
  }
  fs::remove_all(root);
}

TEST(PropertyListTest, TaggedValuesReadBackAsThemselves) {
  // The data starts with a zero byte, hence the explicit length. The entry "odd" is an ordinary
  // dictionary that looks like a tagged date; it must come back as a dictionary and not turn into
  // a date.
  const Value v(Value::Dictionary{{"data", Data("\x00\x01", 2)},
                                  {"date", Date(12.5)},
                                  {"odd", Value::Dictionary{{"$date", 1}}},
                                  {"list", Value::Array{nullptr, 1, 1.5, "s"}}});
  auto back = ValueFromJSONString(JSONStringFromValue(v));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
  EXPECT_FALSE(ValueFromJSONString("{"));
  // Undecodable content in a tag makes that one value null, while the document around it still
  // parses.
  EXPECT_TRUE((*ValueFromJSONString(R"({"d": {"$data": "!!"}})"))["d"].isNull());
}

}  // namespace
}  // namespace mira::platform
