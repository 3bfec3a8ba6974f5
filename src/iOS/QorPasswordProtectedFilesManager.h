// The register of local documents that need a password to open, for the locked icons of the file
// lists: the user-defaults dictionary "passwordProtectedFilesDict" from trimmed path to a boolean.
// Recording (on the document thread) and the purge's removals (on the main thread) each read, copy
// and write the dictionary under the manager's lock, so no change is lost between them.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class QorPasswordProtectedFilesManager : public mira::platform::Object {
 public:
  static constexpr const char* kDefaultsKey = "passwordProtectedFilesDict";
  static QorPasswordProtectedFilesManager& shared();

  // The stored value when it is a dictionary.
  std::optional<mira::platform::Value::Dictionary> get_passwordProtectedFilesDict();
  // nullopt removes the key; observers of "passwordProtectedFilesDict" hear the change.
  void set_passwordProtectedFilesDict(const std::optional<mira::platform::Value::Dictionary>& dict);
  mira::platform::Value valueForKey(const std::string& key) const override;

  mira::platform::Value::Dictionary passwordProtectedFiles();
  void setPasswordProtectedFiles(const mira::platform::Value::Dictionary& dict);

  // Under the trimmed form of the absolute `path`.
  void setPasswordProtectedFile(bool isProtected, const std::string& path);
  // `trimmedPath` is the key as it stands.
  bool isPasswordProtectedFile(const std::string& trimmedPath);

  // For a background thread: each entry whose file is gone is removed on the main thread, waited for.
  void purgeOrphanFileInfo();
  void purgeOrphanFileInfoForDict(const mira::platform::Value::Dictionary& dict);
  void purgeOrphanFileInfoForKey(const std::string& trimmedPath);

 private:
  mutable std::recursive_mutex lock_;
};
