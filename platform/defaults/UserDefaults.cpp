#include "platform/defaults/UserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

// Preference files are small; a larger one is not ours.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

std::map<std::string, UserDefaults::Value> Load(const std::string& path) {
  std::map<std::string, UserDefaults::Value> out;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > kMaxFileBytes) return out;
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;
  auto j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const auto& v = it.value();
    if (v.is_boolean()) {
      out[it.key()] = v.get<bool>();
    } else if (v.is_number()) {
      out[it.key()] = v.get<double>();
    } else if (v.is_string()) {
      out[it.key()] = v.get<std::string>();
    }
  }
  return out;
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

std::optional<bool> UserDefaults::BoolForKey(const std::string& key) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (auto* b = std::get_if<bool>(&it->second)) return *b;
  if (auto* d = std::get_if<double>(&it->second)) return *d != 0.0;
  if (auto* s = std::get_if<std::string>(&it->second)) {
    return *s == "1" || *s == "true" || *s == "YES" || *s == "yes";
  }
  return std::nullopt;
}

std::optional<double> UserDefaults::NumberForKey(const std::string& key) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (auto* d = std::get_if<double>(&it->second)) return *d;
  if (auto* b = std::get_if<bool>(&it->second)) return *b ? 1.0 : 0.0;
  if (auto* s = std::get_if<std::string>(&it->second)) {
    char* end = nullptr;
    double v = std::strtod(s->c_str(), &end);
    if (end && end != s->c_str() && *end == '\0') return v;
  }
  return std::nullopt;
}

std::optional<std::string> UserDefaults::StringForKey(const std::string& key) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return std::nullopt;
}

bool UserDefaults::HasKey(const std::string& key) const {
  std::lock_guard<std::mutex> g(mutex_);
  return values_.count(key) != 0;
}

void UserDefaults::SetBool(const std::string& key, bool v) {
  std::lock_guard<std::mutex> g(mutex_);
  values_[key] = v;
}

void UserDefaults::SetNumber(const std::string& key, double v) {
  std::lock_guard<std::mutex> g(mutex_);
  values_[key] = v;
}

void UserDefaults::SetString(const std::string& key, const std::string& v) {
  std::lock_guard<std::mutex> g(mutex_);
  values_[key] = v;
}

void UserDefaults::Remove(const std::string& key) {
  std::lock_guard<std::mutex> g(mutex_);
  values_.erase(key);
}

bool UserDefaults::Synchronize() const {
  nlohmann::json j = nlohmann::json::object();
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (const auto& kv : values_) {
      std::visit([&](const auto& x) { j[kv.first] = x; }, kv.second);
    }
  }
  std::error_code ec;
  fs::path p(path_);
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  const std::string tmp = path_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << j.dump(2) << '\n';
    if (!out.flush()) return false;
  }
  fs::rename(tmp, p, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

void UserDefaults::Reload() {
  auto loaded = Load(path_);
  std::lock_guard<std::mutex> g(mutex_);
  values_ = std::move(loaded);
}

}  // namespace mira::platform
