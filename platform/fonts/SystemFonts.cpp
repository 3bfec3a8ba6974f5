#include "platform/fonts/SystemFonts.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <unistd.h>
#include <map>
#include <mutex>
#include <utility>

namespace mira::platform::fonts {

namespace {

std::mutex& CacheMutex() {
  static std::mutex m;
  return m;
}

std::map<std::pair<std::string, std::string>, std::optional<FontFile>>& Cache() {
  static std::map<std::pair<std::string, std::string>, std::optional<FontFile>> cache;
  return cache;
}

// Lists the faces of `family` and keeps the one whose style is `style`.
std::optional<FontFile> Query(const std::string& family, const std::string& style) {
  FcConfig* const config = SharedFontConfig();
  if (config == nullptr) return std::nullopt;
  std::optional<FontFile> found;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, nullptr);
  if (pattern != nullptr && objects != nullptr) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
      // Several files may carry the face (OpenType and Type 1 copies): OpenType first, then by
      // path, so that the choice does not depend on the listing order.
      auto rank = [](const FontFile& f) {
        const bool otf = f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".otf") == 0;
        return std::make_pair(otf ? 0 : 1, f.path);
      };
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
        int index = 0;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        FontFile candidate{reinterpret_cast<const char*>(file), index};
        if (!found || rank(candidate) < rank(*found)) found = std::move(candidate);
      }
      FcFontSetDestroy(set);
    }
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  return found;
}

// The faces of the URW base 35 package (fonts-urw-base35) where Debian installs them, as fontconfig
// lists them (family, style, OpenType file). These are the faces the standard fonts are drawn with:
// a face found here is taken without loading fontconfig, whose configuration takes longer to read
// than most pages take to draw.
struct PackagedFace {
  const char* family;
  const char* style;
  const char* file;
};
constexpr const char* kPackagedFaceFolder = "/usr/share/fonts/opentype/urw-base35/";
constexpr PackagedFace kPackagedFaces[] = {
    {"Nimbus Mono PS", "Regular", "NimbusMonoPS-Regular.otf"},
    {"Nimbus Mono PS", "Bold", "NimbusMonoPS-Bold.otf"},
    {"Nimbus Mono PS", "Italic", "NimbusMonoPS-Italic.otf"},
    {"Nimbus Mono PS", "Bold Italic", "NimbusMonoPS-BoldItalic.otf"},
    {"Nimbus Sans", "Regular", "NimbusSans-Regular.otf"},
    {"Nimbus Sans", "Bold", "NimbusSans-Bold.otf"},
    {"Nimbus Sans", "Italic", "NimbusSans-Italic.otf"},
    {"Nimbus Sans", "Bold Italic", "NimbusSans-BoldItalic.otf"},
    {"Nimbus Roman", "Regular", "NimbusRoman-Regular.otf"},
    {"Nimbus Roman", "Bold", "NimbusRoman-Bold.otf"},
    {"Nimbus Roman", "Italic", "NimbusRoman-Italic.otf"},
    {"Nimbus Roman", "Bold Italic", "NimbusRoman-BoldItalic.otf"},
    {"Standard Symbols PS", "Regular", "StandardSymbolsPS.otf"},
    {"D050000L", "Regular", "D050000L.otf"},
};

// The packaged file of `family` and `style` when the package is installed.
std::optional<FontFile> PackagedFace(const std::string& family, const std::string& style) {
  for (const auto& face : kPackagedFaces) {
    if (family != face.family || style != face.style) continue;
    std::string path = std::string(kPackagedFaceFolder) + face.file;
    if (::access(path.c_str(), R_OK) != 0) return std::nullopt;
    return FontFile{std::move(path), 0};
  }
  return std::nullopt;
}

}  // namespace

FcConfig* SharedFontConfig() {
  static FcConfig* const config = [] {
    FcConfig* c = FcInitLoadConfigAndFonts();
    // Our configuration is released at exit, after the last lookup. Fontconfig's own caches are
    // not (no FcFini): the text layout library keeps patterns of them for the life of the process,
    // and finishing fontconfig under them stops the process with an assertion.
    std::atexit([] {
      if (config != nullptr) FcConfigDestroy(config);
    });
    return c;
  }();
  return config;
}

std::optional<FontFile> FindFontFile(std::string_view family, std::string_view style) {
  std::pair<std::string, std::string> key{std::string(family), std::string(style)};
  std::lock_guard<std::mutex> lock(CacheMutex());
  auto it = Cache().find(key);
  if (it != Cache().end()) return it->second;
  auto result = PackagedFace(key.first, key.second);
  if (!result) result = Query(key.first, key.second);
  Cache().emplace(std::move(key), result);
  return result;
}

}  // namespace mira::platform::fonts
