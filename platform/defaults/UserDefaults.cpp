/*
 * Keeps preferences in two maps, the stored values and the registered fallbacks, and saves just
 * the stored ones as JSON. Reads of a key pass through one locked lookup that returns the value by
 * copy, and the typed readers then interpret that copy. Setters change the stored map under the
 * same lock and then post the change notification. The file work of a save runs under a separate
 * write lock, so reads go on during a slow disk write. A thread-local chain of batches can
 * postpone a save until a batch ends.
 */
#include "platform/defaults/UserDefaults.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

// Preference files are small; a larger one is not ours.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

// An empty map stands for each kind of failure: a missing or oversized file, text that does not
// parse, or a root that is not a dictionary. The caller cannot tell these apart.
std::map<std::string, Value> Load(const std::string& path) {
  std::map<std::string, Value> out;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > kMaxFileBytes) return out;
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto v = ValueFromJSONString(text);
  // The pointer leads into v, which therefore has to live until the loop is done.
  const Value::Dictionary* d = v ? v->asDictionary() : nullptr;
  if (!d) return out;
  for (const auto& [k, e] : *d) {
    // A malformed entry reads as null and is skipped; the others stay.
    if (!e.isNull()) out.emplace(k, e);
  }
  return out;
}

// A single write may take just part of the data, so the loop goes on from the count already
// written. An interrupted call is retried, and a zero return counts as failure so that the loop
// cannot spin.
bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

namespace {

// A writer killed between writing its temporary file and renaming it leaves "<path>.tmp.<pid>.<n>".
// Those of writers that no longer run are removed; a running writer's own file is never touched.
void RemoveAbandonedTemporaries(const std::string& path) {
  std::error_code ec;
  const fs::path file(path);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string prefix = file.filename().string() + ".tmp.";
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    // For a store file defaults.json, the name defaults.json.tmp.4321.7 leaves "4321.7" here with
    // the dot at 4, and the number must end exactly at that dot to be taken as process 4321.
    const size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos) continue;
    char* end_ = nullptr;
    const long pid = std::strtol(rest.c_str(), &end_, 10);
    if (end_ != rest.c_str() + dot || pid <= 0) continue;
    // Signal 0 delivers nothing and just tests for the process. An error such as EPERM means that
    // it exists under another user, so ESRCH alone allows removal. Zero and negative numbers were
    // dropped above because kill reads them as process groups.
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
  RemoveAbandonedTemporaries(path_);
  values_ = Load(path_);
}

std::string UserDefaults::DefaultPath() {
  // A variable that is set but empty counts as unset.
  if (const char* p = std::getenv("MIRA_DEFAULTS_FILE"); p && *p) return p;
  if (const char* home = std::getenv("HOME"); home && *home) {
    return (fs::path(home) / ".config" / "mira" / "defaults.json").string();
  }
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return (tmp / "mira-defaults.json").string();
}

UserDefaults& UserDefaults::Standard() {
  // Allocated once and not destroyed, so code that runs during static destruction can still use
  // the store.
  static UserDefaults* standard = new UserDefaults(DefaultPath());
  return *standard;
}

// A stored value hides the registered one. Null can stand for absent because neither setObject nor
// Load puts a null into values_.
Value UserDefaults::lookup(const std::string& key) const {
  std::lock_guard<std::mutex> g(mutex_);
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  if (auto it = registered_.find(key); it != registered_.end()) return it->second;
  return Value();
}

std::optional<bool> UserDefaults::BoolForKey(const std::string& key) const {
  const Value v = lookup(key);
  if (auto n = v.numberValue()) return *n != 0.0;
  // A string outside these four spellings reads as false, not as absent: "no" and "abc" both give
  // false.
  if (const std::string* s = v.asString()) return *s == "1" || *s == "true" || *s == "YES" || *s == "yes";
  return std::nullopt;
}

std::optional<double> UserDefaults::NumberForKey(const std::string& key) const {
  const Value v = lookup(key);
  if (auto n = v.numberValue()) return n;
  if (const std::string* s = v.asString()) {
    char* end = nullptr;
    double d = std::strtod(s->c_str(), &end);
    // The whole string has to be consumed: "1.5" gives 1.5, while "1.5x" and an empty string give
    // nullopt.
    if (end && end != s->c_str() && *end == '\0') return d;
  }
  return std::nullopt;
}

std::optional<std::string> UserDefaults::StringForKey(const std::string& key) const { return stringForKey(key); }

bool UserDefaults::HasKey(const std::string& key) const { return !lookup(key).isNull(); }

Value UserDefaults::objectForKey(const std::string& key) const { return lookup(key); }

std::optional<bool> UserDefaults::boolValueForKey(const std::string& key) const {
  if (auto n = lookup(key).numberValue()) return *n != 0.0;
  return std::nullopt;
}

std::optional<int64_t> UserDefaults::integerForKey(const std::string& key) const {
  const Value v = lookup(key);
  // Integers are answered directly, since a detour through double would lose digits above 2^53.
  if (auto i = v.asInteger()) return i;
  auto n = v.numberValue();
  // The limit lies just below 2^63 (about 9.223e18), beyond which the cast would be undefined.
  // Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3.
  if (!n || !std::isfinite(*n) || std::fabs(*n) >= 9.2e18) return std::nullopt;
  return static_cast<int64_t>(*n);
}

std::optional<double> UserDefaults::doubleForKey(const std::string& key) const { return lookup(key).numberValue(); }

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  const Value v = lookup(key);
  if (const std::string* s = v.asString()) return *s;
  return std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
  const Value v = lookup(key);
  if (const Data* d = v.asData()) return *d;
  return std::nullopt;
}

std::optional<Date> UserDefaults::dateForKey(const std::string& key) const {
  const Value v = lookup(key);
  if (const Date* d = v.asDate()) return *d;
  return std::nullopt;
}

std::optional<Value::Array> UserDefaults::arrayForKey(const std::string& key) const {
  const Value v = lookup(key);
  if (const auto* a = v.asArray()) return *a;
  return std::nullopt;
}

std::optional<Value::Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
  const Value v = lookup(key);
  if (const auto* d = v.asDictionary()) return *d;
  return std::nullopt;
}

void UserDefaults::changed() { NotificationCenter::defaultCenter().postNotificationName(kDidChangeNotification, this); }

void UserDefaults::setObject(const std::string& key, Value v) {
  if (v.isNull()) {
    removeObjectForKey(key);
    return;
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    values_[key] = std::move(v);
  }
  // Posted after the lock is released: an observer that reads this store from the same thread
  // would otherwise deadlock on the non-recursive mutex.
  changed();
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Removing an absent key posts nothing. After a real removal, a registered default for the key
    // shows through again.
    if (values_.erase(key) == 0) return;
  }
  changed();
}

void UserDefaults::registerDefaults(const Value::Dictionary& defaults) {
  std::lock_guard<std::mutex> g(mutex_);
  // Merges with earlier registrations, the later value winning for a repeated key.
  for (const auto& [k, v] : defaults) registered_[k] = v;
}

namespace {
// The innermost batch of this thread, the outer ones chained behind it.
thread_local UserDefaults::Batch* tBatch = nullptr;
}  // namespace

// Batches of a thread must end on that thread in reverse order of their making, as local variables
// do, because the destructor restores the outer_ saved here. The store must outlive the batch.
UserDefaults::Batch::Batch(UserDefaults& store) : store_(store), outer_(tBatch) { tBatch = this; }

UserDefaults::Batch::~Batch() {
  // Taken off the chain before the write: were this batch still on it, Synchronize would merely
  // mark it due again and nothing would reach the file.
  tBatch = outer_;
  if (due_) store_.Synchronize();
}

bool UserDefaults::Synchronize() const {
  // The whole chain is searched, not just its head, since a batch of another store may be the
  // innermost one.
  for (Batch* batch = tBatch; batch; batch = batch->outer_) {
    if (&batch->store_ == this) {
      batch->due_ = true;
      return true;
    }
  }
  Value::Dictionary all;
  {
    std::lock_guard<std::mutex> g(mutex_);
    all.insert(values_.begin(), values_.end());
  }
  const std::string text = JSONStringFromValue(Value(std::move(all))) + '\n';
  std::lock_guard<std::mutex> w(writeMutex_);
  if (written_ && written_->text == text) {
    // Replaced or changed since (another writer, a reset), the file is written again.
    struct stat st {};
    const Written& was = *written_;
    if (::stat(path_.c_str(), &st) == 0 && uint64_t(st.st_dev) == was.device && uint64_t(st.st_ino) == was.inode &&
        uint64_t(st.st_size) == was.size && st.st_mtim.tv_sec == was.modifiedSeconds &&
        st.st_mtim.tv_nsec == was.modifiedNanoseconds)
      return true;
  }
  // Forgotten before the attempt, so that a failed write cannot make a later call believe the file
  // is up to date.
  written_.reset();
  std::error_code ec;
  fs::path p(path_);
  if (p.has_parent_path() && !fs::exists(p.parent_path(), ec)) {
    fs::create_directories(p.parent_path(), ec);
    ::chmod(p.parent_path().c_str(), 0700);
  }
  // A temporary name of our own, so two writers never share one; owner-only from the start.
  static std::atomic<unsigned> counter{0};
  // In process 4321 this gives "<path>.tmp.4321.0", then ".1" and so on.
  // RemoveAbandonedTemporaries parses this form, so the two must change together.
  const std::string tmp = path_ + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  // The file is written unnamed in the folder and named only once complete, so that a writer
  // killed on the way leaves nothing; where the file system has no unnamed files it is written
  // under the temporary name.
  const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  if (!unnamed) fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // Flushed before the rename, so that the final name does not come to stand for content that has
  // yet to reach the disk.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  struct stat st {};
  // Read while the descriptor is open. Linking and renaming alter the change time, which is not
  // recorded, and leave the recorded fields as they are.
  const bool known = ok && ::fstat(fd, &st) == 0;
  if (ok && unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // linkat cannot replace an existing name, so the file gets the temporary name first and the
    // rename below puts it over path_. AT_SYMLINK_FOLLOW leads from the /proc link to the open
    // file itself.
    ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path_.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Without the file's identity written_ stays empty, and the next call writes again.
  if (known)
    written_ = Written{text, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), st.st_mtim.tv_sec,
                       st.st_mtim.tv_nsec};
  return true;
}

void UserDefaults::Reload() {
  // Read before the lock is taken, so readers wait just for the move. Changes not yet saved are
  // lost, and a missing file leaves no stored values.
  auto loaded = Load(path_);
  {
    std::lock_guard<std::mutex> g(mutex_);
    values_ = std::move(loaded);
  }
  changed();
}

}  // namespace mira::platform
