/*
 * Resolves resource files and localized texts inside one folder. The first lookup fixes the
 * ordered list of localizations from the environment and the .lproj folders present; later lookups
 * walk that list and stop at the first hit. Text tables are turned into UTF-8, parsed whole and
 * then cached in the bundle, so later changes to the environment or to a loaded table go
 * unnoticed. The list is guarded by a once flag and the cache by a mutex, which lets const lookups
 * fill both.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Utf8.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

// 8,388,608 bytes; a file of exactly this size is still read.
constexpr size_t kMaxResourceBytes = 8u << 20;

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::error_code ec;
  // When file_size fails it returns the largest uintmax_t, so a file that cannot be measured is
  // refused by the same comparison.
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kMaxResourceBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  // For an empty file this sets the fail bit on ss, yet str() still gives an empty string, so
  // empty and unreadable files stay distinct.
  ss << in.rdbuf();
  return ss.str();
}

// UTF-16 with a byte-order mark to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  // Reads two bytes, so i + 1 must be inside the input; both callers below check that first.
  auto unit = [&](size_t i) -> uint32_t {
    const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  // An odd last byte has no partner and is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        // Together with the loop's own step this passes both units of the pair.
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, u);
  }
  return out;
}

// A single-pass parser over a view: the text must outlive it, and parse() serves for one call
// because i_ is not reset.
class StringsParser {
 public:
  explicit StringsParser(std::string_view s) : s_(s) {}

  // One malformed entry discards the whole table, while input with nothing but space and comments
  // gives an empty map.
  std::optional<std::map<std::string, std::string>> parse() {
    std::map<std::string, std::string> out;
    for (;;) {
      if (!skipSpace()) return std::nullopt;
      if (i_ >= s_.size()) return out;
      auto key = token();
      if (!key || !skipSpace()) return std::nullopt;
      if (peek() == ';') {  // "key"; stands for "key" = "key";
        ++i_;
        out[*key] = *key;
        continue;
      }
      if (peek() != '=') return std::nullopt;
      ++i_;
      if (!skipSpace()) return std::nullopt;
      auto value = token();
      // The semicolon is required after the last entry too.
      if (!value || !skipSpace() || peek() != ';') return std::nullopt;
      ++i_;
      // Assignment, not insertion: the last of several entries with the same key wins.
      out[*key] = std::move(*value);
    }
  }

 private:
  // The '\0' at the end of the text matches neither ';' nor '=', so a cut-off entry takes the
  // malformed path without a separate test.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

  // Skips white space and comments; false for an unterminated comment.
  bool skipSpace() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        const size_t end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) return false;
        i_ = end + 2;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        // A line comment may end with the text instead of a newline.
        const size_t end = s_.find('\n', i_);
        i_ = end == std::string_view::npos ? s_.size() : end + 1;
      } else {
        break;
      }
    }
    return true;
  }

  // Since '/' belongs to bare words, a//b is one word; comments are recognised only between
  // tokens.
  static bool BareChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' || c == ':' || c == '/' ||
           c == '-';
  }

  // Takes exactly four digits in either case. On a bad digit i_ has already moved, so the caller
  // must give up or restore it.
  std::optional<uint32_t> hex4() {
    if (i_ + 4 > s_.size()) return std::nullopt;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return v;
  }

  // Leaves i_ just behind the token. A quoted token may be empty, a bare one may not, which is how
  // stray punctuation is caught.
  std::optional<std::string> token() {
    if (i_ >= s_.size()) return std::nullopt;
    if (s_[i_] != '"') {
      const size_t start = i_;
      while (i_ < s_.size() && BareChar(s_[i_])) ++i_;
      if (i_ == start) return std::nullopt;
      return std::string(s_.substr(start, i_ - start));
    }
    ++i_;
    std::string out;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return std::nullopt;
      const char e = s_[i_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case 'U':
        case 'u': {
          auto cp = hex4();
          if (!cp) return std::nullopt;
          // A high surrogate followed by an escaped low one makes one character.
          if (*cp >= 0xD800 && *cp <= 0xDBFF && i_ + 6 <= s_.size() && s_[i_] == '\\' &&
              (s_[i_ + 1] == 'U' || s_[i_ + 1] == 'u')) {
            // If the second escape is not a low surrogate, i_ goes back to its backslash and the
            // main loop decodes it, or rejects it, by itself.
            const size_t save = i_;
            i_ += 2;
            auto lo = hex4();
            if (lo && *lo >= 0xDC00 && *lo <= 0xDFFF) {
              AppendUtf8(out, 0x10000 + ((*cp - 0xD800) << 10) + (*lo - 0xDC00));
              // Leaves only the switch; reading continues behind the pair.
              break;
            }
            i_ = save;
          }
          AppendUtf8(out, *cp);
          break;
        }
        default: out += e; break;  // \" \\ \' and any other character stand for themselves
      }
    }
    return std::nullopt;  // unterminated
  }

  std::string_view s_;
  size_t i_ = 0;
};

// "de_DE.UTF-8" becomes "de-DE" and "sr_RS@latin" becomes "sr-RS". A value starting with '.' or
// '@' becomes empty, which the caller drops.
std::string LanguageTag(std::string v) {
  if (const size_t cut = v.find_first_of(".@"); cut != std::string::npos) v.resize(cut);
  std::replace(v.begin(), v.end(), '_', '-');
  return v;
}

// For comparison only: "pt_BR" and "pt-br" become equal. Folder paths must keep the spelling found
// on disk.
std::string Normalize(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Falls back to the working directory when the link cannot be read.
std::string ExecutableDirectory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

}  // namespace

std::optional<std::map<std::string, std::string>> ParseStringsTable(std::string_view bytes) {
  std::string text;
  // The casts matter where char is signed: there a 0xFF byte would compare as -1.
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    text = Utf16ToUtf8(bytes.substr(2), false);
  } else if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF) {
    text = Utf16ToUtf8(bytes.substr(2), true);
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text = std::string(bytes.substr(3));
  } else {
    text = std::string(bytes);
  }
  // The parser views the local text, but the returned map owns its strings.
  return StringsParser(text).parse();
}

std::vector<std::string> PreferredLanguagesFromEnvironment() {
  std::vector<std::string> out;
  auto add = [&](const std::string& raw) {
    if (raw.empty() || raw == "C" || raw == "POSIX" || raw.rfind("C.", 0) == 0) return;
    std::string tag = LanguageTag(raw);
    if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
  };
  if (const char* language = std::getenv("LANGUAGE"); language && *language) {
    std::string_view rest(language);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      // For the last entry colon is npos, so substr takes all that remains: "de_AT:de" adds
      // "de-AT", then "de". Empty entries are dropped by add.
      add(std::string(rest.substr(0, colon)));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(name); v && *v) {
      add(v);
      // This holds for "C" as well: with LC_ALL=C, LANG=de_DE adds nothing.
      break;  // the first one set decides, as the C library does
    }
  }
  return out;
}

// With "de", "en" and "Base" available and "de-AT" asked for, the result is "de", "en", "Base".
// The entries keep the spelling used in available.
std::vector<std::string> ChooseLocalizations(const std::vector<std::string>& available,
                                             const std::vector<std::string>& languages) {
  std::vector<std::string> out;
  auto find = [&](const std::string& tag) -> const std::string* {
    for (const auto& a : available) {
      if (Normalize(a) == Normalize(tag)) return &a;
    }
    return nullptr;
  };
  auto take = [&](const std::string* a) {
    // A repeated choice keeps its first, more preferred place, so English asked for first is not
    // moved to the end.
    if (a && std::find(out.begin(), out.end(), *a) == out.end()) out.push_back(*a);
  };
  for (const auto& lang : languages) {
    if (const std::string* a = find(lang)) {
      take(a);
      continue;
    }
    const size_t dash = lang.find('-');
    // Cuts at the first dash, so "zh-Hant-TW" falls back straight to "zh".
    if (dash != std::string::npos) take(find(lang.substr(0, dash)));
  }
  if (const std::string* en = find("en")) {
    take(en);
  } else if (const std::string* english = find("English")) {
    take(english);
  }
  if (const std::string* base = find("Base")) take(base);
  return out;
}

Bundle::Bundle(std::string path) : path_(std::move(path)) {
  Value::Dictionary empty;
  // Set before reading, so a missing file or JSON that is not a dictionary still leaves a
  // dictionary to look keys up in.
  info_ = Value(empty);
  if (auto text = ReadSmallFile((fs::path(path_) / "Info.json").string())) {
    if (auto v = ValueFromJSONString(*text); v && v->asDictionary()) info_ = std::move(*v);
  }
}

Bundle& Bundle::main() {
  // Built once, on the first call, and not deleted, so the reference stays valid during exit.
  // Unlike bundleWithPath, it does not check that the folder exists.
  static Bundle* bundle = [] {
    const char* dir = std::getenv("MIRA_RESOURCES_DIR");
    std::string path = dir && *dir ? std::string(dir) : (fs::path(ExecutableDirectory()) / "Resources").string();
    return new Bundle(path);
  }();
  return *bundle;
}

Ref<Bundle> Bundle::bundleWithPath(const std::string& path) {
  bool isDir = false;
  if (!FileManager::fileExists(path, &isDir) || !isDir) return nullptr;
  return Ref<Bundle>::adopt(new Bundle(path));
}

std::string Bundle::bundleIdentifier() const {
  const std::string* id = info_["CFBundleIdentifier"].asString();
  return id ? *id : std::string();
}

std::vector<std::string> Bundle::localizations() const {
  std::vector<std::string> out;
  for (const auto& n : FileManager::sortedContentsOfDirectory(path_)) {
    // The length test leaves out an entry named just ".lproj".
    if (n.size() > 6 && n.compare(n.size() - 6, 6, ".lproj") == 0) out.push_back(n.substr(0, n.size() - 6));
  }
  return out;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
  // After call_once the list is only read, so copying it needs no lock.
  std::call_once(chosen_, [&] { preferred_ = ChooseLocalizations(localizations(), PreferredLanguagesFromEnvironment()); });
  return preferred_;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& ext,
                                                   const std::string& subdirectory) const {
  // Resource names come from callers and from documents: no way out of the bundle.
  auto unsafe = [](const std::string& s) {
    // Refuses ".." anywhere, even in "a..b". A leading '/' matters because joining an absolute
    // path would replace the bundle's path.
    return s.find("..") != std::string::npos || (!s.empty() && s.front() == '/');
  };
  if (name.empty() || unsafe(name) || unsafe(ext) || unsafe(subdirectory)) return std::nullopt;
  const std::string file = ext.empty() ? name : name + "." + ext;
  std::vector<fs::path> places;
  for (const auto& l : preferredLocalizations()) places.push_back(fs::path(path_) / subdirectory / (l + ".lproj"));
  places.push_back(fs::path(path_) / subdirectory);
  for (const auto& p : places) {
    std::error_code ec;
    // With ec, a failed check counts as not found instead of throwing, and the next place is
    // tried.
    if (fs::exists(p / file, ec)) return (p / file).string();
  }
  return std::nullopt;
}

// The returned reference outlives the lock because map nodes do not move and entries are neither
// changed nor erased once stored.
const std::map<std::string, std::string>& Bundle::table(const std::string& localization, const std::string& name) const {
  const std::string key = localization + "/" + name;
  std::lock_guard<std::mutex> g(tablesMutex_);
  auto it = tables_.find(key);
  if (it != tables_.end()) return it->second;
  std::map<std::string, std::string> entries;
  if (auto text = ReadSmallFile((fs::path(path_) / (localization + ".lproj") / (name + ".strings")).string())) {
    if (auto parsed = ParseStringsTable(*text)) entries = std::move(*parsed);
  }
  // A missing or malformed table is stored as an empty one, so it is not read again on each
  // lookup.
  return tables_.emplace(key, std::move(entries)).first->second;
}

std::string Bundle::localizedStringForKey(const std::string& key, const std::string& value,
                                          const std::string& tableName) const {
  const std::string name = tableName.empty() ? "Localizable" : tableName;
  for (const auto& l : preferredLocalizations()) {
    const auto& t = table(l, name);
    // A key missing here is sought in the next localization; an entry with empty text counts as
    // found.
    if (auto it = t.find(key); it != t.end()) return it->second;
  }
  return value.empty() ? key : value;
}

}  // namespace mira::platform
