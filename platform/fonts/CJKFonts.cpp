#include "platform/fonts/CJKFonts.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/fonts/CJKFaceRecord.h"
#include "platform/fonts/SystemFonts.h"

namespace mira::platform::fonts {

namespace {

// The version of the rules below (languages, required characters, score, formats): a face
// record written under other rules does not stand. Change it with any of them.
constexpr int kRules = 1;

const char* Language(int collection) {
  switch (collection) {
    case 1: return "ja";
    case 2: return "zh-cn";
    case 3: return "zh-tw";
    case 4: return "ko";
    default: return nullptr;
  }
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Higher is better: the asked design first, then a regular weight, then a single-face file.
int Score(const std::string& family, const std::string& style, bool sansSerif) {
  const bool serif = Contains(family, "Serif") || Contains(family, "Mincho") || Contains(family, "Ming") ||
                     Contains(family, "Song") || Contains(family, "Myeongjo");
  int score = (serif != sansSerif) ? 4 : 0;
  if (style == "Regular" || style == "Book" || style == "Normal") score += 2;
  if (Contains(family, "Mono")) score -= 1;
  return score;
}

// Characters a face must cover to stand in for a collection: kana for Japanese, a simplified or
// traditional form for Chinese, hangul for Korean.
std::vector<FcChar32> Required(int collection) {
  switch (collection) {
    case 1: return {0x3042, 0x30A2, 0x4E00};
    case 2: return {0x4E2D, 0x56FD};
    case 3: return {0x4E2D, 0x570B};
    case 4: return {0xAC00, 0xD55C};
    default: return {};
  }
}

std::optional<FontFile> Search(int collection, bool sansSerif) {
  const char* lang = Language(collection);
  const std::vector<FcChar32> chars = Required(collection);
  if (!lang || chars.empty()) return std::nullopt;
  FcConfig* const config = SharedFontConfig();
  if (config == nullptr) return std::nullopt;
  std::optional<FontFile> best;
  int bestScore = -1000;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* charset = FcCharSetCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_FONTFORMAT, FC_LANG, nullptr);
  if (pattern && objects && charset) {
    // Faces covering the collection's characters; those that also claim its language come first.
    for (FcChar32 c : chars) FcCharSetAddChar(charset, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        FcChar8* style = nullptr;
        FcChar8* format = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        // The engine draws TrueType and CFF programs only.
        if (FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format) == FcResultMatch && format &&
            std::string(reinterpret_cast<char*>(format)) != "TrueType" &&
            std::string(reinterpret_cast<char*>(format)) != "CFF")
          continue;
        FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family);
        FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style);
        int index = 0;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        int score = Score(family ? reinterpret_cast<char*>(family) : "", style ? reinterpret_cast<char*>(style) : "",
                          sansSerif);
        FcLangSet* langs = nullptr;
        if (FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &langs) == FcResultMatch && langs &&
            FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual)
          score += 8;
        const std::string path(reinterpret_cast<char*>(file));
        // Ties go to the first path in byte order, so the choice does not depend on listing order.
        if (score > bestScore || (score == bestScore && best && std::make_pair(path, index) <
                                                                    std::make_pair(best->path, best->index))) {
          bestScore = score;
          best = FontFile{path, index};
        }
      }
      FcFontSetDestroy(set);
    }
  }
  if (charset) FcCharSetDestroy(charset);
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return best;
}

void AddAll(FcStrList* list, std::vector<std::string>& out) {
  if (list == nullptr) return;
  while (FcChar8* s = FcStrListNext(list)) out.emplace_back(reinterpret_cast<const char*>(s));
  FcStrListDone(list);
}

// The files and folders whose state decides what `config` lists: the configuration's files and
// folders and the folders holding them (a file added beside them), the font and cache folders, the
// person's own configuration places (read where the system's configuration includes them, which
// only appear in the list once they exist), and the library itself.
std::vector<std::string> WatchedPaths(FcConfig* config) {
  std::vector<std::string> paths;
  AddAll(FcConfigGetConfigFiles(config), paths);
  const size_t configFiles = paths.size();
  for (size_t i = 0; i < configFiles; ++i) {
    const size_t slash = paths[i].rfind('/');
    if (slash != std::string::npos && slash > 0) paths.push_back(paths[i].substr(0, slash));
  }
  AddAll(FcConfigGetConfigDirs(config), paths);
  AddAll(FcConfigGetFontDirs(config), paths);
  AddAll(FcConfigGetCacheDirs(config), paths);
  std::string configHome;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') configHome = x;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') {
    if (configHome.empty()) configHome = std::string(home) + "/.config";
    paths.push_back(std::string(home) + "/.fonts.conf");
    paths.push_back(std::string(home) + "/.fonts.conf.d");
  }
  if (!configHome.empty()) {
    paths.push_back(configHome + "/fontconfig");
    paths.push_back(configHome + "/fontconfig/fonts.conf");
    paths.push_back(configHome + "/fontconfig/conf.d");
  }
  if (void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD)) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0] == '/')
      paths.emplace_back(map->l_name);
    dlclose(library);
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// The faces of all four collections in both designs: from the record a process before left when
// it still stands, else searched through the configuration and recorded for the processes after.
std::map<std::pair<int, bool>, std::optional<FontFile>> AllFaces() {
  const std::string recordPath = CJKFaceRecordPath();
  if (auto kept = ReadCJKFaceRecord(recordPath, kRules)) {
    bool whole = kept->faces.size() == 8;
    for (int collection = 1; collection <= 4; ++collection)
      for (bool sansSerif : {false, true}) whole = whole && kept->faces.count({collection, sansSerif}) == 1;
    if (whole) return std::move(kept->faces);
  }
  CJKFaceRecord record;
  for (int collection = 1; collection <= 4; ++collection)
    for (bool sansSerif : {false, true}) record.faces[{collection, sansSerif}] = Search(collection, sansSerif);
  if (FcConfig* const config = SharedFontConfig()) {
    record.watched = WatchedPaths(config);
    WriteCJKFaceRecord(recordPath, kRules, record);
  }
  return std::move(record.faces);
}

}  // namespace

std::optional<FontFile> FindCJKFontFile(int collection, bool sansSerif) {
  static std::mutex mutex;
  static std::optional<std::map<std::pair<int, bool>, std::optional<FontFile>>> found;
  if (collection < 1 || collection > 4) return std::nullopt;
  std::lock_guard lock(mutex);
  if (!found) found = AllFaces();
  const auto it = found->find({collection, sansSerif});
  return it == found->end() ? std::nullopt : it->second;
}

}  // namespace mira::platform::fonts
