/*
 * Looks a text up by key in one of two ways: index -1 goes through the bundles' own lookup, while
 * another index opens and parses a language folder's strings file on each call. The second way
 * falls back from the chosen language to English and then to the key itself, so a missing
 * translation shows its key and not a blank.
 */
#include "crashclient/KVTLocalization.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "platform/foundation/Bundle.h"

using mira::platform::Bundle;

namespace {
constexpr const char* kLanguages[] = {"en", "es", "fr"};

// An unreadable file, a table that does not parse and an absent key all give the empty string, so
// the caller has one condition to test before it falls back.
std::string ReadTable(const std::string& path, const std::string& key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream bytes;
  bytes << in.rdbuf();
  const auto table = mira::platform::ParseStringsTable(bytes.str());
  if (!table) return {};
  auto it = table->find(key);
  return it == table->end() ? std::string() : it->second;
}
}  // namespace

std::string KVTLocalization::languageCode(int index) {
  // Indexes past the table (and 3, one past its end) mean English.
  if (index >= 0 && index < supportedLanguageCount()) return kLanguages[index];
  return "en";
}

std::string KVTLocalization::localizedString(const std::string& key, int languageIndex) {
  try {
    Bundle& main = Bundle::main();
    if (languageIndex == -1) {
      if (auto crashBundle = Bundle::bundleWithPath(main.resourcePath() + "/CrashClient.bundle")) {
        if (crashBundle->pathForResource("Localizable", "strings")) return crashBundle->localizedStringForKey(key);
      }
      return main.localizedStringForKey(key);
    }
    // An index outside the table, such as 7, has already become "en" here; the retry below then
    // reads the same English file again.
    const std::string folder = main.resourcePath() + "/" + languageCode(languageIndex) + ".lproj/Localizable.strings";
    std::string text = ReadTable(folder, key);
    // Languages nobody has translated yet read English.
    if (text.empty()) text = ReadTable(main.resourcePath() + "/en.lproj/Localizable.strings", key);
    return text.empty() ? key : text;
  } catch (const std::exception&) {
    std::fprintf(stderr, "Crash Manager failed to get device specific localized strings\n");
    return {};
  }
}
