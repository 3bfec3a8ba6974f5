// Bundles: a resource folder with an information list (Info.json), resources, and localizations in
// "<language>.lproj" folders holding ".strings" tables. The localization is chosen from the
// environment's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), with English as the fallback.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace mira::platform {

class Bundle : public Object {
 public:
  // The application's resources: $MIRA_RESOURCES_DIR, else the "Resources" folder beside the
  // executable.
  static Bundle& main();
  // nullptr when `path` is not a folder.
  static Ref<Bundle> bundleWithPath(const std::string& path);

  const std::string& bundlePath() const { return path_; }
  const std::string& resourcePath() const { return path_; }
  // Info.json's dictionary (an empty one when it is missing or malformed).
  const Value& infoDictionary() const { return info_; }
  Value objectForInfoDictionaryKey(const std::string& key) const { return info_[key]; }
  std::string bundleIdentifier() const;

  // The localization folders present ("de", "en", "pt-BR", ...), sorted, and those chosen for the
  // environment in order of preference (English last, when present).
  std::vector<std::string> localizations() const;
  std::vector<std::string> preferredLocalizations() const;

  // The file "<name>.<ext>" (ext may be empty) in `subdirectory`: looked up in the preferred
  // localizations first, then in the bundle's own folder.
  std::optional<std::string> pathForResource(const std::string& name, const std::string& ext,
                                             const std::string& subdirectory = {}) const;

  // The text for `key` in table `table` ("Localizable" when empty) of the preferred localizations;
  // when missing, `value` when not empty, else the key itself.
  std::string localizedStringForKey(const std::string& key, const std::string& value = {},
                                    const std::string& table = {}) const;

 private:
  explicit Bundle(std::string path);
  const std::map<std::string, std::string>& table(const std::string& localization, const std::string& name) const;

  std::string path_;
  Value info_;
  mutable std::once_flag chosen_;
  mutable std::vector<std::string> preferred_;
  mutable std::mutex tablesMutex_;
  mutable std::map<std::string, std::map<std::string, std::string>> tables_;
};

// The environment's languages as tags ("de-DE"), in order: each entry of LANGUAGE, then LC_ALL,
// LC_MESSAGES and LANG; "C" and "POSIX" are left out.
std::vector<std::string> PreferredLanguagesFromEnvironment();

// The localization of `available` that serves `languages` best: the exact tag, then the language
// alone; English when none matches; empty when English is missing too. Folder names may use "_"
// or "-".
std::vector<std::string> ChooseLocalizations(const std::vector<std::string>& available,
                                             const std::vector<std::string>& languages);

// A ".strings" table: `"key" = "value";` entries with C comments, backslash escapes (\n \t \r \"
// \\ \UXXXX) and bare words; UTF-8 or UTF-16 with a byte-order mark. nullopt when malformed.
std::optional<std::map<std::string, std::string>> ParseStringsTable(std::string_view bytes);

}  // namespace mira::platform
