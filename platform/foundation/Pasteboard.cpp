/*
 * Keeps each pasteboard as a JSON file holding a change count and a dictionary of items by type.
 * The object itself holds just the name: each read loads the file again and so sees what other
 * processes wrote. Writes go to a temporary file that is renamed into place. The general
 * pasteboard also exchanges text with the system clipboard: setters push text out, and the public
 * readers of contents and count first pull in news through takeSystemText.
 */
#include "platform/foundation/Pasteboard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/NameHash.h"
#include "platform/foundation/PropertyList.h"

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

// 64 MiB, the limit both for a file load() will read and for text taken from the system clipboard.
constexpr size_t kMaxPasteboardBytes = 64u << 20;

// Creates `dir` owner-only; refuses a folder someone else owns or others can write.
bool EnsurePrivateFolder(const std::string& dir) {
  // The error is ignored because the checks below decide by the folder's actual state.
  std::error_code ec;
  fs::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The mask covers the group and other bits: 0700 passes, while 0750 leaves 0050 and is refused.
  return st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

Pasteboard::SystemClipboard& System() {
  static Pasteboard::SystemClipboard clipboard;
  return clipboard;
}

// The system clipboard's text as last set or taken here: what it holds is news only when it
// differs (a later item of another type is not overwritten by the older text still there).
std::optional<std::string>& SystemTextSeen() {
  static std::optional<std::string> seen;
  return seen;
}

void SetSystemText(const std::string& text) {
  if (!System().setText) return;
  System().setText(text);
  // Remembered so that the next read doesn't take our own text for another program's and store it
  // again.
  SystemTextSeen() = text;
}


}  // namespace

Pasteboard::Pasteboard(std::string name) : name_(std::move(name)) {}

void Pasteboard::setSystemClipboard(SystemClipboard clipboard) {
  System() = std::move(clipboard);
  SystemTextSeen().reset();
}

void Pasteboard::takeSystemText() const {
  if (name_ != kGeneralName || !System().text) return;
  const std::optional<std::string> text = System().text();
  if (!text || text->empty() || text->size() > kMaxPasteboardBytes || text == SystemTextSeen()) return;
  SystemTextSeen() = *text;
  const Value items = load()["items"];
  const std::string* held = items[kUTF8PlainTextType].asString();
  // The file already holds this text, so storing it would raise the change count without a change.
  if (held && *held == *text) return;
  store(Value::Dictionary{{kUTF8PlainTextType, *text}});
}

std::string Pasteboard::storageDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return (fs::path(runtime) / "mira" / "pasteboards").string();
  // The user id in the path keeps users apart in a shared temporary directory.
  return FileManager::temporaryDirectory() + "/mira-" + std::to_string(::getuid()) + "/pasteboards";
}

std::string Pasteboard::safeFileName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    out += std::isalnum(c) || c == '.' || c == '-' || c == '_' ? static_cast<char>(c) : '_';
  }
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  if (out.size() > 100) out.resize(100);
  // The hash keeps altered names apart: "a/b" becomes "a_b-" and 16 hex digits, while "a_b" stays
  // as it is. The cut comes first, so a result can reach 100 + 1 + 16 = 117 characters. An empty
  // name equals its unchanged result and needs the second test to get a file name.
  if (out != name || out.empty()) {
    out += "-" + NameHashHex(name);
  }
  return out;
}

Ref<Pasteboard> Pasteboard::generalPasteboard() { return pasteboardWithName(kGeneralName, true); }

Ref<Pasteboard> Pasteboard::pasteboardWithName(const std::string& name, bool create) {
  Ref<Pasteboard> p = Ref<Pasteboard>::adopt(new Pasteboard(name));
  if (!create && !FileManager::fileExists(p->filePath())) return nullptr;
  // Writes an empty file at once, so a later lookup with `create` false finds the pasteboard.
  if (create && !FileManager::fileExists(p->filePath())) p->store({});
  return p;
}

void Pasteboard::removePasteboardWithName(const std::string& name) {
  Pasteboard p(name);
  ::unlink(p.filePath().c_str());
}

std::string Pasteboard::filePath() const { return storageDirectory() + "/" + safeFileName(name_) + ".json"; }

Value Pasteboard::load() const {
  if (!EnsurePrivateFolder(storageDirectory())) return Value();
  const std::string path = filePath();
  std::error_code ec;
  // A missing file sets `ec` and so reads as null, the same as an oversized one.
  if (fs::file_size(path, ec) > kMaxPasteboardBytes || ec) return Value();
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto v = ValueFromJSONString(text);
  return v && v->asDictionary() ? *v : Value();
}

bool Pasteboard::store(const Value::Dictionary& items) const {
  const std::string dir = storageDirectory();
  if (!EnsurePrivateFolder(dir)) return false;
  // With no readable count the old one is taken as 0, so the first store writes 1.
  const int64_t count = load()["changeCount"].asInteger().value_or(0) + 1;
  const std::string text = JSONStringFromValue(Value::Dictionary{{"changeCount", count}, {"items", items}}, false);
  static std::atomic<unsigned> serial{0};
  // The process id and serial keep writers in different processes and threads off each other's
  // temporary file. It lies in the target's folder, so the rename stays within one file system.
  const std::string tmp = filePath() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial++);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A short write counts as failure, so truncated text is not renamed into place.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close() stands first so that the descriptor is closed even after a failed write.
  ok = ::close(fd) == 0 && ok;
  // rename() replaces the target in one step: a reader opens either the old file or the complete
  // new one.
  if (!ok || ::rename(tmp.c_str(), filePath().c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void Pasteboard::setString(const std::string& text) {
  store(Value::Dictionary{{kUTF8PlainTextType, text}});
  if (name_ == kGeneralName) SetSystemText(text);
}

std::optional<std::string> Pasteboard::string() const {
  takeSystemText();
  const Value items = load()["items"];
  if (const std::string* s = items[kUTF8PlainTextType].asString()) return *s;
  return std::nullopt;
}

void Pasteboard::setDataForPasteboardType(const Data& data, const std::string& type) {
  store(Value::Dictionary{{type, data}});
  if (name_ == kGeneralName && type == kUTF8PlainTextType) SetSystemText(std::string(data.bytes().begin(), data.bytes().end()));
}

std::optional<Data> Pasteboard::dataForPasteboardType(const std::string& type) const {
  takeSystemText();
  const Value item = load()["items"][type];
  if (const Data* d = item.asData()) return *d;
  // Text stored by setString is a string item; its bytes are answered as data.
  if (const std::string* s = item.asString()) return Data(s->data(), s->size());
  return std::nullopt;
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
  takeSystemText();
  std::vector<std::string> out;
  const Value items = load()["items"];
  if (const auto* d = items.asDictionary()) {
    for (const auto& [k, v] : *d) out.push_back(k);
  }
  return out;
}

int64_t Pasteboard::changeCount() const {
  // Text newly copied in another program is stored first and so raises the count answered here.
  takeSystemText();
  return load()["changeCount"].asInteger().value_or(0);
}

}  // namespace mira::platform
