#include "platform/defaults/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/foundation/NotificationCenter.h"

namespace mira::platform {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Preference files are small; a larger one is not ours.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;
constexpr int kMaxDepth = 64;

// Data and dates become one-key tagged objects; a dictionary whose keys could be taken for a tag is
// wrapped so it reads back as itself.
json ToJson(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return nullptr;
    case Value::Kind::Bool:
      return *v.asBool();
    case Value::Kind::Integer:
      return *v.asInteger();
    case Value::Kind::Real: {
      const double d = *v.asReal();
      return std::isfinite(d) ? json(d) : json::object({{"$real", std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf"}});
    }
    case Value::Kind::String:
      return *v.asString();
    case Value::Kind::Data:
      return json::object({{"$data", v.asData()->base64EncodedString()}});
    case Value::Kind::Date:
      return json::object({{"$date", v.asDate()->timeIntervalSince1970()}});
    case Value::Kind::Array: {
      json a = json::array();
      for (const Value& e : *v.asArray()) a.push_back(ToJson(e));
      return a;
    }
    case Value::Kind::Dictionary: {
      json o = json::object();
      bool tagLike = false;
      for (const auto& [k, e] : *v.asDictionary()) {
        o[k] = ToJson(e);
        tagLike |= !k.empty() && k[0] == '$';
      }
      return tagLike ? json::object({{"$dict", std::move(o)}}) : o;
    }
  }
  return nullptr;
}

std::optional<Value> FromJson(const json& j, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (j.is_null()) return Value();
  if (j.is_boolean()) return Value(j.get<bool>());
  if (j.is_number_integer()) {
    if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return Value(j.get<double>());
    return Value(j.get<int64_t>());
  }
  if (j.is_number()) return Value(j.get<double>());
  if (j.is_string()) return Value(j.get<std::string>());
  if (j.is_array()) {
    Value::Array a;
    for (const auto& e : j) {
      auto v = FromJson(e, depth + 1);
      if (!v) return std::nullopt;
      a.push_back(std::move(*v));
    }
    return Value(std::move(a));
  }
  if (!j.is_object()) return std::nullopt;
  if (j.size() == 1) {
    const auto first = j.begin();
    const std::string& k = first.key();
    const json& e = first.value();
    if (k == "$data" && e.is_string()) {
      auto d = Data::fromBase64(e.get<std::string>());
      if (!d) return std::nullopt;
      return Value(std::move(*d));
    }
    if (k == "$date" && e.is_number()) return Value(Date(e.get<double>()));
    if (k == "$real" && e.is_string()) {
      const std::string s = e.get<std::string>();
      return Value(s == "nan" ? NAN : s == "inf" ? INFINITY : -INFINITY);
    }
    if (k == "$dict" && e.is_object()) {
      Value::Dictionary d;
      for (auto it = e.begin(); it != e.end(); ++it) {
        auto v = FromJson(it.value(), depth + 1);
        if (!v) return std::nullopt;
        d.emplace(it.key(), std::move(*v));
      }
      return Value(std::move(d));
    }
  }
  Value::Dictionary d;
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto v = FromJson(it.value(), depth + 1);
    if (!v) return std::nullopt;
    d.emplace(it.key(), std::move(*v));
  }
  return Value(std::move(d));
}

std::map<std::string, Value> Load(const std::string& path) {
  std::map<std::string, Value> out;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > kMaxFileBytes) return out;
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;
  auto j = json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    // A malformed entry is skipped; the others stay.
    if (auto v = FromJson(it.value(), 1); v && !v->isNull()) out.emplace(it.key(), std::move(*v));
  }
  return out;
}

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

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) { values_ = Load(path_); }

std::string UserDefaults::DefaultPath() {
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
  static UserDefaults* standard = new UserDefaults(DefaultPath());
  return *standard;
}

Value UserDefaults::lookup(const std::string& key) const {
  std::lock_guard<std::mutex> g(mutex_);
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  if (auto it = registered_.find(key); it != registered_.end()) return it->second;
  return Value();
}

std::optional<bool> UserDefaults::BoolForKey(const std::string& key) const {
  const Value v = lookup(key);
  if (auto n = v.numberValue()) return *n != 0.0;
  if (const std::string* s = v.asString()) return *s == "1" || *s == "true" || *s == "YES" || *s == "yes";
  return std::nullopt;
}

std::optional<double> UserDefaults::NumberForKey(const std::string& key) const {
  const Value v = lookup(key);
  if (auto n = v.numberValue()) return n;
  if (const std::string* s = v.asString()) {
    char* end = nullptr;
    double d = std::strtod(s->c_str(), &end);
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
  if (auto i = v.asInteger()) return i;
  auto n = v.numberValue();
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
  changed();
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (values_.erase(key) == 0) return;
  }
  changed();
}

void UserDefaults::registerDefaults(const Value::Dictionary& defaults) {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& [k, v] : defaults) registered_[k] = v;
}

bool UserDefaults::Synchronize() const {
  json j = json::object();
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (const auto& [k, v] : values_) j[k] = ToJson(v);
  }
  const std::string text = j.dump(2, ' ', false, json::error_handler_t::replace) + '\n';
  std::error_code ec;
  fs::path p(path_);
  if (p.has_parent_path() && !fs::exists(p.parent_path(), ec)) {
    fs::create_directories(p.parent_path(), ec);
    ::chmod(p.parent_path().c_str(), 0700);
  }
  // A temporary name of our own, so two writers never share one; owner-only from the start.
  static std::atomic<unsigned> counter{0};
  const std::string tmp = path_ + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path_.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void UserDefaults::Reload() {
  auto loaded = Load(path_);
  {
    std::lock_guard<std::mutex> g(mutex_);
    values_ = std::move(loaded);
  }
  changed();
}

}  // namespace mira::platform
