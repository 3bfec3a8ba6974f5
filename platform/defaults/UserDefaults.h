// The preferences store standing in for the platform's user defaults. Values are property-list
// values held in memory and written to a JSON file by Synchronize() (data and dates are tagged
// objects in the file); the standard store's file is $MIRA_DEFAULTS_FILE, else
// $HOME/.config/mira/defaults.json, else a file in the temp directory. The file and its folder are
// created owner-only, and a write replaces the file whole, so a writer killed midway leaves the
// previous file (and a temporary of its own, which the next store made over the file removes once
// that writer no longer runs). Every change posts kDidChangeNotification on the changing thread. Nothing here logs
// values.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace mira::platform {

class UserDefaults : public Object {
 public:
  static constexpr const char* kDidChangeNotification = "NSUserDefaultsDidChangeNotification";

  // A store over `path`, loaded from it when it exists (a malformed file is ignored).
  explicit UserDefaults(std::string path);

  // The process-wide store over the default file, loaded on first use.
  static UserDefaults& Standard();
  static UserDefaults& standardUserDefaults() { return Standard(); }
  static std::string DefaultPath();

  // The engine's lenient reads. A number read as bool is true when non-zero; a bool read as number
  // is 0 or 1; strings "1", "true", "YES", "yes" read as true and numeric strings as numbers.
  std::optional<bool> BoolForKey(const std::string& key) const;
  std::optional<double> NumberForKey(const std::string& key) const;
  std::optional<std::string> StringForKey(const std::string& key) const;
  bool HasKey(const std::string& key) const;
  void SetBool(const std::string& key, bool v) { setObject(key, Value(v)); }
  void SetNumber(const std::string& key, double v) { setObject(key, Value(v)); }
  void SetString(const std::string& key, const std::string& v) { setObject(key, Value(v)); }
  void Remove(const std::string& key) { removeObjectForKey(key); }

  // The application's reads. The stored value, else the registered default, else null.
  Value objectForKey(const std::string& key) const;
  // Typed reads answer absent (nullopt) for a missing key and for a value of another kind; the
  // number reads accept any number (booleans are 0 or 1).
  std::optional<bool> boolValueForKey(const std::string& key) const;
  std::optional<int64_t> integerForKey(const std::string& key) const;
  std::optional<double> doubleForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<Data> dataForKey(const std::string& key) const;
  std::optional<Date> dateForKey(const std::string& key) const;
  std::optional<Value::Array> arrayForKey(const std::string& key) const;
  std::optional<Value::Dictionary> dictionaryForKey(const std::string& key) const;
  // NO for a missing key or another kind (the platform's boolForKey:).
  bool boolForKey(const std::string& key) const { return boolValueForKey(key).value_or(false); }

  // A null value removes the key.
  void setObject(const std::string& key, Value v);
  void setBool(const std::string& key, bool v) { setObject(key, Value(v)); }
  void setInteger(const std::string& key, int64_t v) { setObject(key, Value(v)); }
  void setDouble(const std::string& key, double v) { setObject(key, Value(v)); }
  void removeObjectForKey(const std::string& key);
  // Defaults answered for keys that hold no value; never written to the file.
  void registerDefaults(const Value::Dictionary& defaults);

  // Writes every value to the file (atomically, through a temporary file); false on failure. A store
  // whose values are those it last wrote, to a file still as it left it, has nothing to write. Within
  // a batch of this thread (below) true, the write left to the batch's end.
  bool Synchronize() const;
  bool synchronize() const { return Synchronize(); }
  // Replaces the values in memory with the file's.
  void Reload();

  // While a batch lives, Synchronize() of its store on the thread that made it only notes that a
  // write is due, and the batch's end writes once: values a step sets and synchronizes one after the
  // other reach the file in one write, at the step's end. Other threads' writes go through at once;
  // a batch inside another of the same store hands its write on to the outer one.
  class Batch {
   public:
    explicit Batch(UserDefaults& store);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    friend class UserDefaults;
    UserDefaults& store_;
    Batch* outer_;
    bool due_ = false;
  };
  const std::string& path() const { return path_; }

 private:
  Value lookup(const std::string& key) const;
  void changed();

  // The file as this store last wrote it: its text and what identifies the file it wrote.
  struct Written {
    std::string text;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
  };

  std::string path_;
  mutable std::mutex writeMutex_;  // one write at a time; guards written_
  mutable std::optional<Written> written_;
  mutable std::mutex mutex_;
  std::map<std::string, Value> values_;
  std::map<std::string, Value> registered_;
};

}  // namespace mira::platform
