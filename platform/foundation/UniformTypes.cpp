/*
 * Maps between type identifiers, file-name extensions and MIME types, and answers conformance
 * questions. A fixed table is searched first; extensions it lacks become dynamic identifiers that
 * carry the extension in their own text, so nothing has to be registered. MIME types for those
 * come from a glob list that is read on first need and cached behind a mutex. MimeTypeForPath
 * chains the two lookups, extension to identifier and identifier to MIME type.
 */
#include "platform/foundation/UniformTypes.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace mira::platform {

namespace {

// One row of the table. Tags are stored in lower case, because lookups lower-case only the tag
// they are given.
struct TypeEntry {
  const char* identifier;
  std::vector<const char*> conformsTo;
  std::vector<const char*> extensions;  // the first is preferred
  std::vector<const char*> mimeTypes;   // the first is preferred
};

// The types the program works with. Roots: public.item and public.content.
const std::vector<TypeEntry>& Table() {
  // Built once, on first use, and never changed, so pointers to its rows stay valid. When two rows
  // share a tag, the earlier one wins.
  static const std::vector<TypeEntry> table = {
      {"public.item", {}, {}, {}},
      {"public.content", {}, {}, {}},
      {"public.data", {"public.item"}, {}, {"application/octet-stream"}},
      {"public.directory", {"public.item"}, {}, {}},
      {"public.folder", {"public.directory"}, {}, {}},
      {"public.composite-content", {"public.content"}, {}, {}},
      {"public.archive", {"public.data"}, {}, {}},
      {"public.url", {"public.data"}, {}, {}},
      {"public.file-url", {"public.url"}, {}, {}},
      {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"pdf"}, {"application/pdf", "application/x-pdf"}},
      {"public.image", {"public.data", "public.content"}, {}, {}},
      {"public.jpeg", {"public.image"}, {"jpeg", "jpg", "jpe"}, {"image/jpeg", "image/jpg"}},
      {"public.png", {"public.image"}, {"png"}, {"image/png"}},
      {"public.tiff", {"public.image"}, {"tiff", "tif"}, {"image/tiff"}},
      {"com.compuserve.gif", {"public.image"}, {"gif"}, {"image/gif"}},
      {"com.microsoft.bmp", {"public.image"}, {"bmp"}, {"image/bmp", "image/x-bmp"}},
      {"public.text", {"public.data", "public.content"}, {}, {}},
      {"public.plain-text", {"public.text"}, {"txt", "text"}, {"text/plain"}},
      {"public.utf8-plain-text", {"public.plain-text"}, {}, {"text/plain;charset=utf-8"}},
      {"public.utf16-plain-text", {"public.plain-text"}, {}, {"text/plain;charset=utf-16"}},
      {"public.rtf", {"public.text"}, {"rtf"}, {"text/rtf", "application/rtf"}},
      {"public.html", {"public.text"}, {"html", "htm"}, {"text/html"}},
      {"public.xml", {"public.text"}, {"xml"}, {"application/xml", "text/xml"}},
      {"public.comma-separated-values-text", {"public.text"}, {"csv"}, {"text/csv"}},
      {"public.zip-archive", {"public.archive"}, {"zip"}, {"application/zip"}},
      {"com.apple.mail.email", {"public.data", "public.content"}, {"eml"}, {"message/rfc822"}},
      {"org.openxmlformats.openxml", {"public.zip-archive"}, {}, {}},
      {"org.openxmlformats.wordprocessingml.document", {"org.openxmlformats.openxml", "public.composite-content"}, {"docx"},
       {"application/vnd.openxmlformats-officedocument.wordprocessingml.document"}},
      {"org.openxmlformats.spreadsheetml.sheet", {"org.openxmlformats.openxml", "public.composite-content"}, {"xlsx"},
       {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}},
      {"org.openxmlformats.presentationml.presentation", {"org.openxmlformats.openxml", "public.composite-content"}, {"pptx"},
       {"application/vnd.openxmlformats-officedocument.presentationml.presentation"}},
      {"com.microsoft.word.doc", {"public.data", "public.composite-content"}, {"doc"}, {"application/msword"}},
      {"com.microsoft.excel.xls", {"public.data", "public.composite-content"}, {"xls"}, {"application/vnd.ms-excel"}},
      {"com.microsoft.powerpoint.ppt", {"public.data", "public.composite-content"}, {"ppt"}, {"application/vnd.ms-powerpoint"}},
  };
  return table;
}

// Another name of a table type.
std::string_view Canonical(std::string_view id) {
  if (id == "public.pdf") return "com.adobe.pdf";
  return id;
}

// Linear search after the alias is resolved; nullptr for dynamic and unknown identifiers.
const TypeEntry* Find(std::string_view id) {
  id = Canonical(id);
  for (const auto& e : Table())
    if (id == e.identifier) return &e;
  return nullptr;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// What follows the prefix is the extension itself, so PreferredTagWithClass can recover it by
// cutting the prefix off.
constexpr std::string_view kDynamicPrefix = "dyn.ext.";
// The glob list is a few hundred kilobytes; a file far larger is not read past this.
constexpr size_t kMaxGlobLines = 100000;

// Guards the path, the loaded flag and the map while they are loaded or reset.
std::mutex gGlobsMutex;
std::string gGlobsPath = "/usr/share/mime/globs2";
bool gGlobsLoaded = false;
std::map<std::string, std::pair<int, std::string>> gGlobs;  // extension -> (weight, MIME type)

// "weight:type:*.ext[:flags]" lines; only plain extension globs are kept, the heaviest wins.
const std::map<std::string, std::pair<int, std::string>>& Globs() {
  std::lock_guard<std::mutex> lock(gGlobsMutex);
  if (gGlobsLoaded) return gGlobs;
  // Set before the file is opened: a missing file leaves an empty map and is not tried again until
  // the path is set anew.
  gGlobsLoaded = true;
  std::ifstream in(gGlobsPath);
  std::string line;
  for (size_t n = 0; n < kMaxGlobLines && std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    const size_t a = line.find(':');
    // With no first colon, b becomes npos as well, so one test rejects both kinds of short line.
    // In "50:application/pdf:*.pdf", a is 2 and b is 18.
    const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    std::string glob = line.substr(b + 1);
    // Cuts off the optional flags field.
    if (size_t c = glob.find(':'); c != std::string::npos) glob.resize(c);
    // At least one character must follow "*.", which keeps empty extensions out of the map.
    if (glob.size() < 3 || glob.compare(0, 2, "*.") != 0) continue;
    const std::string ext = Lower(glob.substr(2));
    // A pattern such as "*.[ch]" names no single extension. "*.tar.gz" is kept under "tar.gz",
    // though MimeTypeForPath asks only for what follows the last dot.
    if (ext.find_first_of("*?[]") != std::string::npos) continue;
    int weight = 0;
    for (size_t i = 0; i < a; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(line[i]))) break;
      // The cap at 1000 on each digit keeps a long run of digits from overflowing. "50" goes 5,
      // then 50; a field with no leading digit weighs 0.
      weight = std::min(1000, weight * 10 + (line[i] - '0'));
    }
    const std::string mime = line.substr(a + 1, b - a - 1);
    auto it = gGlobs.find(ext);
    // The comparison is strict, so among equal weights the line read first stays.
    if (it == gGlobs.end() || weight > it->second.first) gGlobs[ext] = {weight, mime};
  }
  return gGlobs;
}

}  // namespace

void SetMimeGlobsPathForTesting(const std::string& path) {
  std::lock_guard<std::mutex> lock(gGlobsMutex);
  gGlobsPath = path.empty() ? "/usr/share/mime/globs2" : path;
  // Clearing both the flag and the map makes the next lookup read the new path, with no entries
  // left over from the old one.
  gGlobsLoaded = false;
  gGlobs.clear();
}

// "JPG" gives "public.jpeg" from the table; "foo" is in no row and gives "dyn.ext.foo". A MIME
// type is matched as a whole string, parameters included.
std::optional<std::string> PreferredIdentifierForTag(TypeTagClass tagClass, std::string_view tag) {
  if (tag.empty()) return std::nullopt;
  const std::string t = Lower(tag);
  for (const auto& e : Table()) {
    const auto& tags = tagClass == TypeTagClass::FilenameExtension ? e.extensions : e.mimeTypes;
    for (const char* x : tags)
      if (t == x) return std::string(e.identifier);
  }
  if (tagClass == TypeTagClass::FilenameExtension) {
    // Extensions are single path components: nothing that could name another place.
    if (t.find_first_of("/\\:") != std::string::npos || t.find('\0') != std::string::npos) return std::nullopt;
    return std::string(kDynamicPrefix) + t;
  }
  // The map is ordered by extension, so when several share a MIME type the alphabetically first
  // one is chosen.
  for (const auto& [ext, wm] : Globs())
    if (wm.second == t) return std::string(kDynamicPrefix) + ext;
  return std::nullopt;
}

std::optional<std::string> PreferredTagWithClass(std::string_view identifier, TypeTagClass tagClass) {
  if (const TypeEntry* e = Find(identifier)) {
    const auto& tags = tagClass == TypeTagClass::FilenameExtension ? e->extensions : e->mimeTypes;
    // A table type without such a tag ends here; the glob list is consulted only for dynamic
    // identifiers.
    if (tags.empty()) return std::nullopt;
    return std::string(tags.front());
  }
  if (identifier.substr(0, kDynamicPrefix.size()) != kDynamicPrefix) return std::nullopt;
  const std::string ext(identifier.substr(kDynamicPrefix.size()));
  if (ext.empty()) return std::nullopt;
  if (tagClass == TypeTagClass::FilenameExtension) return ext;
  const auto& globs = Globs();
  auto it = globs.find(ext);
  if (it == globs.end()) return std::nullopt;
  return it->second.second;
}

// Walks up the conformance lists one level at a time, since a type may have several parents. An
// identifier always conforms to itself, even when it is not in the table.
bool TypeConformsTo(std::string_view identifier, std::string_view parent) {
  identifier = Canonical(identifier);
  parent = Canonical(parent);
  if (identifier == parent) return true;
  if (identifier.substr(0, kDynamicPrefix.size()) == kDynamicPrefix) {
    // Recurses once at most, as "public.data" is not dynamic. "dyn.ext.foo" thus conforms to
    // "public.data" and "public.item", but not to "public.content".
    return TypeConformsTo("public.data", parent);
  }
  // The table has no cycles; the depth is bounded all the same.
  std::vector<std::string_view> frontier{identifier};
  // Each pass climbs one level. The docx type reaches "public.item" on the fifth, through openxml,
  // zip-archive, archive and data.
  for (int depth = 0; depth < 16 && !frontier.empty(); ++depth) {
    std::vector<std::string_view> next;
    for (std::string_view id : frontier) {
      const TypeEntry* e = Find(id);
      if (!e) continue;
      for (const char* p : e->conformsTo) {
        if (parent == p) return true;
        next.push_back(p);
      }
    }
    frontier = std::move(next);
  }
  return false;
}

std::optional<std::string> MimeTypeForPath(std::string_view path) {
  const std::string lower = Lower(path);
  const size_t slash = lower.find_last_of('/');
  // Taking the last component first keeps a dot in a directory name from counting: "/a.b/c" has no
  // extension.
  const std::string name = slash == std::string::npos ? lower : lower.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A trailing dot gives nullopt. Unlike URL::pathExtension, a leading dot counts here, so ".pdf"
  // yields "application/pdf".
  if (dot == std::string::npos || dot + 1 >= name.size()) return std::nullopt;
  auto id = PreferredIdentifierForTag(TypeTagClass::FilenameExtension, name.substr(dot + 1));
  if (!id) return std::nullopt;
  return PreferredTagWithClass(*id, TypeTagClass::MIMEType);
}

}  // namespace mira::platform
