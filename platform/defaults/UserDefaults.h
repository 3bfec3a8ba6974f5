// A small typed preferences store standing in for the platform's user defaults. Values live in
// memory and are written to a JSON file by Synchronize(); the standard store's file is
// $MIRA_DEFAULTS_FILE, else $HOME/.config/mira/defaults.json, else a file in the temp directory.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace mira::platform {

class UserDefaults {
 public:
  using Value = std::variant<bool, double, std::string>;

  // A store over `path`, loaded from it when it exists (a malformed file is ignored).
  explicit UserDefaults(std::string path);

  // The process-wide store over the default file, loaded on first use.
  static UserDefaults& Standard();
  static std::string DefaultPath();

  // Typed reads. A number read as bool is true when non-zero; a bool read as number is 0 or 1.
  std::optional<bool> BoolForKey(const std::string& key) const;
  std::optional<double> NumberForKey(const std::string& key) const;
  std::optional<std::string> StringForKey(const std::string& key) const;
  // False when the key is missing or not a bool/number (the platform's boolForKey:).
  bool boolForKey(const std::string& key) const { return BoolForKey(key).value_or(false); }
  bool HasKey(const std::string& key) const;

  void SetBool(const std::string& key, bool v);
  void SetNumber(const std::string& key, double v);
  void SetString(const std::string& key, const std::string& v);
  void Remove(const std::string& key);

  // Writes every value to the file (atomically, through a temporary file); false on failure.
  bool Synchronize() const;
  // Replaces the values in memory with the file's.
  void Reload();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  mutable std::mutex mutex_;
  std::map<std::string, Value> values_;
};

}  // namespace mira::platform
