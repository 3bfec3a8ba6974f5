/*
 * Keeps a persistent map from trimmed file path to a password flag in the standard user defaults,
 * with no copy held in memory. Reads go back to the defaults, and writes replace the whole
 * dictionary between key-value change notices, so an edit has to read, change and store under one
 * hold of the recursive lock. The purge checks files on the calling thread and passes its removals
 * to the main thread one at a time.
 */
#include "reader_ios_src/QorPasswordProtectedFilesManager.h"

#include "BuildingBlocks/iOS/Categories/NSUserDefaults+BuildingBlocks.h"
#include "services_app/QorServices.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Thread.h"

using mira::platform::Value;

// The local reference is released when the lambda returns, so the extra retain is what keeps the
// returned pointer valid.
QorPasswordProtectedFilesManager& QorPasswordProtectedFilesManager::shared() {
  static QorPasswordProtectedFilesManager* const instance = [] {
    auto ref = mira::platform::make<QorPasswordProtectedFilesManager>();
    ref->retain();  // lives for the whole process
    return ref.get();
  }();
  return *instance;
}

std::optional<Value::Dictionary> QorPasswordProtectedFilesManager::get_passwordProtectedFilesDict() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Value stored = mira::platform::UserDefaults::Standard().objectForKey(kDefaultsKey);
  if (const auto* dict = stored.asDictionary()) return *dict;
  return std::nullopt;
}

void QorPasswordProtectedFilesManager::set_passwordProtectedFilesDict(const std::optional<Value::Dictionary>& dict) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The two notices must bracket the write so that observers can see both the old and the new
  // value. A missing dictionary is passed on as a null Value.
  willChangeValueForKey(kDefaultsKey);
  NSUserDefaults_BuildingBlocks::setMaybeNilObject(mira::platform::UserDefaults::Standard(),
                                                   dict ? Value(*dict) : Value(), kDefaultsKey);
  didChangeValueForKey(kDefaultsKey);
}

// Gives key-value observers the live defaults value for this one key; a stored value that is not a
// dictionary reads as null, in line with the getter.
Value QorPasswordProtectedFilesManager::valueForKey(const std::string& key) const {
  if (key != kDefaultsKey) return Object::valueForKey(key);
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Value stored = mira::platform::UserDefaults::Standard().objectForKey(kDefaultsKey);
  return stored.asDictionary() ? stored : Value();
}

Value::Dictionary QorPasswordProtectedFilesManager::passwordProtectedFiles() {
  return get_passwordProtectedFilesDict().value_or(Value::Dictionary{});
}

void QorPasswordProtectedFilesManager::setPasswordProtectedFiles(const Value::Dictionary& dict) {
  set_passwordProtectedFilesDict(dict);
}

void QorPasswordProtectedFilesManager::setPasswordProtectedFile(bool isProtected, const std::string& path) {
  const std::string key = QorServices::trimmedPathFromFullPath(path);
  // The lock spans the read and the write, since a change made between them would be overwritten
  // by this older copy. The getter and setter lock again, which is why the mutex is recursive. A
  // false flag is stored as an entry, not erased.
  std::lock_guard<std::recursive_mutex> g(lock_);
  Value::Dictionary files = passwordProtectedFiles();
  files[key] = Value(isProtected);
  setPasswordProtectedFiles(files);
}

bool QorPasswordProtectedFilesManager::isPasswordProtectedFile(const std::string& trimmedPath) {
  const Value::Dictionary files = passwordProtectedFiles();
  const auto it = files.find(trimmedPath);
  if (it == files.end()) return false;
  // A flag may be stored as a boolean or as a number, so 1 counts as protected and 0 does not.
  // Other kinds of value read as unprotected.
  if (const auto b = it->second.asBool()) return *b;
  if (const auto i = it->second.asInteger()) return *i != 0;
  return false;
}

void QorPasswordProtectedFilesManager::purgeOrphanFileInfo() { purgeOrphanFileInfoForDict(passwordProtectedFiles()); }

void QorPasswordProtectedFilesManager::purgeOrphanFileInfoForDict(const Value::Dictionary& dict) {
  // Do not hold the lock around this loop: it waits for the main thread, whose removal step takes
  // the same lock, and the two would block each other. The loop walks the dictionary it was given,
  // so removals from the stored one do not disturb the iteration.
  mira::platform::Weak<QorPasswordProtectedFilesManager> weakSelf(this);
  for (const auto& [key, flag] : dict) {
    const auto full = QorServices::fullPathFromTrimmedPath(key);
    if (full && mira::platform::FileManager::fileExists(*full)) continue;
    mira::platform::performOnMainThread(
        nullptr,
        [weakSelf, key = key] {
          if (const auto self = weakSelf.lock()) self->purgeOrphanFileInfoForKey(key);
        },
        true);
  }
}

void QorPasswordProtectedFilesManager::purgeOrphanFileInfoForKey(const std::string& trimmedPath) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Value::Dictionary files = passwordProtectedFiles();
  // With no such entry the method leaves early, which avoids a needless write and change notice.
  if (files.erase(trimmedPath) == 0) return;
  setPasswordProtectedFiles(files);
}
