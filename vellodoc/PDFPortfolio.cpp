// Portfolios and attached files: the folder tree under the catalog's /Collection /Folders, the
// attached-file entries of the /Names /EmbeddedFiles name tree, and the extraction of one attached
// file streamed to the document client. Every call reads the catalog and both trees afresh.
//
// Both trees come from the file: a folder chain or a name tree that links back to a node already
// met ends there, name trees are walked to any depth within the stack budget, and every failure is
// reported under the operation's name and answered with its neutral result.
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"

#include "velloria/io/BufferedStream.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/TrackedHeap.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellodoc {

namespace {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;
using velloria::pdf::store::Store;

// Longest file name kept, in bytes.
constexpr size_t kMaxFileNameBytes = 4095;
// Child-folder paths are tokenised in a buffer of this size; a longer path names no folder.
constexpr size_t kFolderPathBuffer = 4096;
// Bytes handed to the client per call.
constexpr size_t kChunkBytes = 2048;
// shouldContinue kind of a portfolio file export.
constexpr int kPortfolioExport = 5;

[[noreturn]] void Corrupt() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr); }

// Indirect objects met during one call. A chain can only link back through an indirect object,
// so direct dictionaries need no record.
class VisitedNodes {
 public:
  // True the first time the node is met.
  bool firstVisit(const Object& node) {
    if (!node.indirectObject() || !node.IsIndirect()) return true;
    const velloria::pdf::store::IndirectObject& o = *node.indirectObject();
    return seen_.emplace(o.number, o.generation).second;
  }

 private:
  std::set<std::pair<int32_t, int32_t>> seen_;
};

// The pieces of a folder path: cut at "/", empty pieces skipped.
std::vector<std::string_view> PathPieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) pieces.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string FolderName(const Dictionary& folder) {
  return velloria::pdf::store::TextStringToUTF8(folder.GetRequiredString("Name"));
}

// A text string as an attached file's name: UTF-8 up to its first NUL (the name travels as a C
// string), cut to kMaxFileNameBytes at a character boundary.
std::string FileName(const velloria::pdf::store::String& s) {
  std::string name = velloria::pdf::store::TextStringToUTF8(s);
  const size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  if (name.size() > kMaxFileNameBytes) {
    size_t cut = kMaxFileNameBytes;
    // Back up over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

// The folder index of an entry key: "<n>" at its start names folder n; any other key folder 0.
// A number past the 32-bit range names no folder (-1).
int32_t KeyFolderIndex(std::string_view key) {
  if (key.empty() || key[0] != '<') return 0;
  size_t i = 1;
  int64_t value = 0;
  while (i < key.size() && key[i] >= '0' && key[i] <= '9') {
    if (value <= INT32_MAX) value = value * 10 + (key[i] - '0');
    ++i;
  }
  if (i == 1 || i >= key.size() || key[i] != '>') return 0;
  return value > INT32_MAX ? -1 : static_cast<int32_t>(value);
}

Dictionary Catalog(Store& store) { return store.GetTrailer().GetRequiredDictionary("Root"); }

// The root folder, when the catalog has /Collection /Folders.
Optional<Dictionary> RootFolder(Store& store) {
  Optional<Dictionary> collection = Catalog(store).GetOptionalDictionary("Collection");
  if (!collection) return {};
  return collection->GetOptionalDictionary("Folders");
}

// The folder the pieces name, starting at `root`: each piece is searched among the current
// folder's /Child and its /Next chain. Empty when a piece names no folder.
Optional<Dictionary> FindFolder(const Dictionary& root, const std::vector<std::string_view>& pieces) {
  VisitedNodes visited;
  visited.firstVisit(root);
  Dictionary current = root;
  for (std::string_view piece : pieces) {
    Optional<Dictionary> child = current.GetOptionalDictionary("Child");
    bool found = false;
    while (child && visited.firstVisit(*child)) {
      if (FolderName(*child) == piece) {
        found = true;
        break;
      }
      child = child->GetOptionalDictionary("Next");
    }
    if (!found) return {};
    current = *child;
  }
  return current;
}

// One attached-file entry of the name tree.
struct FileEntry {
  int32_t folder = 0;
  std::string name;
  Dictionary spec;  // the file specification
};

// The /EmbeddedFiles name tree's root, or none (no /Names or no /EmbeddedFiles).
Optional<Dictionary> EmbeddedFilesTree(Store& store) {
  Optional<Dictionary> names = Catalog(store).GetOptionalDictionary("Names");
  if (!names) return {};
  return names->GetOptionalDictionary("EmbeddedFiles");
}

// Walks the entries below `node` in order until `visit` answers false; answers false then.
bool WalkEntries(const Dictionary& node, VisitedNodes& visited, const std::function<bool(const FileEntry&)>& visit) {
  velloria::pdf::store::RecursionGuard guard;
  if (Optional<Array> pairs = node.GetOptionalArray("Names")) {
    const size_t count = pairs->Count();
    for (size_t i = 0; i < count; i += 2) {
      const std::string key = velloria::pdf::store::TextStringToUTF8(pairs->GetRequiredString(i));
      if (i + 1 >= count) Corrupt();
      FileEntry entry;
      entry.folder = KeyFolderIndex(key);
      entry.spec = pairs->Get(i + 1).AsDictionary();
      // /UF when present, else /F; a specification with neither names no file.
      Optional<velloria::pdf::store::String> uf = entry.spec.GetOptionalString("UF");
      entry.name = FileName(uf ? *uf : entry.spec.GetRequiredString("F"));
      if (!visit(entry)) return false;
    }
    return true;
  }
  if (Optional<Array> kids = node.GetOptionalArray("Kids")) {
    const size_t count = kids->Count();
    for (size_t i = 0; i < count; ++i) {
      Dictionary kid = kids->GetRequiredDictionary(i);
      if (!visited.firstVisit(kid)) continue;
      if (!WalkEntries(kid, visited, visit)) return false;
    }
  }
  return true;
}

// Walks every attached-file entry in tree order. False when there is no tree to walk (no /Names,
// no /EmbeddedFiles, or a root with neither /Names nor /Kids).
bool ForEachEntry(Store& store, const std::function<bool(const FileEntry&)>& visit) {
  Optional<Dictionary> tree = EmbeddedFilesTree(store);
  if (!tree || (!tree->Has("Names") && !tree->Has("Kids"))) return false;
  VisitedNodes visited;
  visited.firstVisit(*tree);
  WalkEntries(*tree, visited, visit);
  return true;
}

char* TrackedCopy(const std::string& text) {
  auto* copy = static_cast<char*>(kz4::tracked_malloc_or_error(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A null-terminated array of tracked copies. When an allocation fails midway the array made so
// far is kept in `out` and the error is thrown.
void MakeNameArray(const std::vector<std::string>& names, char**& out) {
  out = nullptr;
  size_t bytes = 0;
  if (__builtin_mul_overflow(names.size() + 1, sizeof(char*), &bytes))
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
  out = static_cast<char**>(kz4::tracked_malloc_or_error(bytes));
  std::memset(out, 0, bytes);
  for (size_t i = 0; i < names.size(); ++i) out[i] = TrackedCopy(names[i]);
}

void CopyNames(const std::vector<std::string>& names, char** out) {
  if (!out) return;
  for (size_t i = 0; i < names.size(); ++i) out[i] = TrackedCopy(names[i]);
}

}  // namespace

// --- Internal forms: they throw, the operations below catch ---

namespace {

// The folder index a path names in a ready document (see getPortfolioFolderIndex).
int32_t FolderIndexOf(PDFDocument& doc, const char* path, bool embedded) {
  if (!doc.isPortfolio()) return (!embedded || !path) ? -1 : 0;
  if (!path || !doc.store()) return -1;
  Optional<Dictionary> root = RootFolder(*doc.store());
  if (!root) return 0;
  Optional<Dictionary> folder = FindFolder(*root, PathPieces(path));
  return folder ? folder->GetRequiredInteger("ID") : -1;
}

bool HasEmbeddedFiles(PDFDocument& doc) {
  if (doc.streamFailed() || !doc.ready() || !doc.store()) return false;
  return static_cast<bool>(EmbeddedFilesTree(*doc.store()));
}

// The names of the subfolders of the folder a path names, or -1.
int32_t ChildFolders(PDFDocument& doc, const char* path, std::vector<std::string>* names) {
  const bool embedded = HasEmbeddedFiles(doc);
  if (!doc.isPortfolio()) return (!embedded || !path) ? -1 : 0;
  if (!path) return -1;
  Store& store = *doc.store();
  Optional<Dictionary> root = RootFolder(store);
  if (!root) return 0;
  const size_t length = std::strlen(path);
  if (length >= kFolderPathBuffer) return -1;
  Optional<Dictionary> folder = FindFolder(*root, PathPieces({path, length}));
  if (!folder) return -1;
  VisitedNodes visited;
  visited.firstVisit(*folder);
  int32_t count = 0;
  for (Optional<Dictionary> child = folder->GetOptionalDictionary("Child"); child && visited.firstVisit(*child);
       child = child->GetOptionalDictionary("Next")) {
    if (names) names->push_back(FolderName(*child));
    if (count == INT32_MAX) break;
    ++count;
  }
  return count;
}

// The names of the files of the folder a path names, or -1.
int32_t ChildFiles(PDFDocument& doc, const char* path, std::vector<std::string>* names) {
  if (!HasEmbeddedFiles(doc) || !path) return -1;
  Store& store = *doc.store();
  const int32_t index = FolderIndexOf(doc, path, true);
  if (index < 0) return index;
  int32_t count = 0;
  const bool walked = ForEachEntry(store, [&](const FileEntry& entry) {
    if (entry.folder != index) return true;
    if (names) names->push_back(entry.name);
    return ++count < INT32_MAX;
  });
  return walked ? count : -1;
}

// The first entry of the folder a path names whose name equals `file`.
Optional<Dictionary> FindFile(PDFDocument& doc, const char* path, const char* file) {
  Store& store = *doc.store();
  const int32_t index = FolderIndexOf(doc, path, true);
  if (index < 0) return {};
  Optional<Dictionary> found;
  ForEachEntry(store, [&](const FileEntry& entry) {
    if (entry.folder != index || entry.name != file) return true;
    found = entry.spec;
    return false;
  });
  return found;
}

}  // namespace

// --- The operations ---

bool PDFDocument::hasEmbeddedFiles() {
  try {
    EngineEntry entry;
    return HasEmbeddedFiles(*this);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::hasEmbeddedFiles", kError, nullptr);
    return false;
  }
}

int32_t PDFDocument::getPortfolioFolderIndex(const char* folder) {
  try {
    EngineEntry entry;
    return FolderIndexOf(*this, folder, HasEmbeddedFiles(*this));
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getPortfolioFolderIndex", kError, nullptr);
    return -1;
  }
}

bool PDFDocument::isPortfolioFolder(const char* folder) { return getPortfolioFolderIndex(folder) != -1; }

bool PDFDocument::hasPortfolioFile(const char* folder, const char* file) {
  try {
    EngineEntry entry;
    if (!folder || !file || !HasEmbeddedFiles(*this)) return false;
    return static_cast<bool>(FindFile(*this, folder, file));
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::hasPortfolioFile", kError, nullptr);
    return false;
  }
}

int32_t PDFDocument::listPortfolioChildFolders(const char* folder, char** names) {
  try {
    EngineEntry entry;
    std::vector<std::string> found;
    const int32_t count = ChildFolders(*this, folder, names ? &found : nullptr);
    CopyNames(found, names);
    return count;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::listPortfolioChildFolders", kError, nullptr);
    return -1;
  }
}

int32_t PDFDocument::listPortfolioChildFiles(const char* folder, char** names) {
  try {
    EngineEntry entry;
    std::vector<std::string> found;
    const int32_t count = ChildFiles(*this, folder, names ? &found : nullptr);
    CopyNames(found, names);
    return count;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::listPortfolioChildFiles", kError, nullptr);
    return -1;
  }
}

zq::String PDFDocument::getDefaultPortfolioFile(int32_t* folderIndex) {
  try {
    if (!portfolio_ || !store()) return {};
    EngineEntry entry;
    Optional<Dictionary> collection = Catalog(*store()).GetOptionalDictionary("Collection");
    if (!collection) return {};
    Optional<velloria::pdf::store::Name> view = collection->GetOptionalName("View");
    if (!view || view->bytes().empty() || (view->bytes()[0] != 'H' && view->bytes()[0] != 'h')) return {};
    std::optional<FileEntry> first;
    ForEachEntry(*store(), [&](const FileEntry& e) {
      first = e;
      return false;
    });
    if (!first) return {};
    if (folderIndex) *folderIndex = first->folder;
    return zq::String(first->name.data(), first->name.size());
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getDefaultPortfolioFile", kError, nullptr);
    return {};
  }
}

zq::String PDFDocument::getFolderNameForIndex(int32_t folderIndex) {
  if (folderIndex < 0) return {};
  if (folderIndex == 0) return zq::String("/");
  if (!portfolio_ || !store()) return {};
  try {
    EngineEntry entry;
    Optional<Dictionary> level = RootFolder(*store());
    VisitedNodes visited;
    // Level by level: a level is its first folder and that folder's /Next chain; the next level
    // starts at the first folder's /Child.
    while (level && visited.firstVisit(*level)) {
      const Dictionary first = *level;
      for (Optional<Dictionary> folder = first; folder;) {
        if (folder->GetRequiredInteger("ID") == folderIndex) {
          const std::string name = FolderName(*folder);
          return zq::String(name.data(), name.size());
        }
        folder = folder->GetOptionalDictionary("Next");
        if (folder && !visited.firstVisit(*folder)) break;
      }
      level = first.GetOptionalDictionary("Child");
    }
    return {};
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getFolderNameForIndex", kError, nullptr);
    return {};
  }
}

char** PDFDocument::getPortfolioChildrenFileNames(const char* folder) {
  char** out = nullptr;
  try {
    EngineEntry entry;
    if (!folder || !HasEmbeddedFiles(*this)) return nullptr;
    std::vector<std::string> names;
    if (ChildFiles(*this, folder, &names) < 0) return nullptr;
    MakeNameArray(names, out);
    return out;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getPortfolioChildrenFileNames", kError, nullptr);
    return out;
  }
}

char** PDFDocument::getPortfolioChildrenFolderNames(const char* folder) {
  char** out = nullptr;
  try {
    EngineEntry entry;
    if (!folder) return nullptr;
    // A portfolio with folders but no attached files still lists its folders.
    if (!HasEmbeddedFiles(*this) && !portfolio_) return nullptr;
    std::vector<std::string> names;
    if (ChildFolders(*this, folder, &names) < 0) return nullptr;
    MakeNameArray(names, out);
    return out;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getPortfolioChildrenFolderNames", kError, nullptr);
    return out;
  }
}

void PDFDocument::freePortfolioNames(char** names) {
  if (!names) return;
  for (char** p = names; *p; ++p) kz4::tracked_free(*p);
  kz4::tracked_free(names);
}

bool PDFDocument::extractPortfolioFile(const char* folder, const char* file) {
  try {
    EngineEntry entry;
    if (!folder || !file || !client_ || !HasEmbeddedFiles(*this)) return false;
    Optional<Dictionary> spec = FindFile(*this, folder, file);
    if (!spec) return false;
    client_->beginPortfolioFileData(zq::String(file));
    const Dictionary stream = spec->GetRequiredDictionary("EF").GetRequiredDictionary("F");
    if (!stream.IsStream()) Corrupt();
    // Raw bytes for a stream made in memory, else decrypted and decoded from the file.
    velloria::data_io::BufferedDataBlockStream reader(velloria::pdf::store::OpenStream(stream));
    for (;;) {
      if (!client_->shouldContinue(kPortfolioExport)) return false;
      const std::span<const uint8_t> run = reader.Peek(kChunkBytes);
      const size_t count = std::min(run.size(), kChunkBytes);
      client_->portfolioFileData(run.data(), count);
      if (count == 0) {
        client_->finishPortfolioFileData();
        return true;
      }
      reader.Consume(count);
    }
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::extractPortfolioFile", kError, nullptr);
    return false;
  }
}

}  // namespace vellodoc
