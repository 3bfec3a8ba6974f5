#include "platform/graphics/Font.h"

#include "platform/graphics/DeviceFonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

namespace mira::platform {

namespace {

// The system font: a sans-serif face every install of ours carries.
constexpr const char* kSystemFamily = "Liberation Sans";

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string NoSpaces(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

std::mutex gFontconfigLock;

// Finds an installed face whose family (with or without spaces) or PostScript name is `name`, in
// the list of every installed face.
bool ListLookup(std::string_view name, std::string& family, bool& bold, bool& italic) {
  FcConfig* config = FcConfigGetCurrent();
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* set = FcFontList(config, pat, os);
  bool found = false;
  for (int i = 0; set && i < set->nfont && !found; ++i) {
    FcPattern* f = set->fonts[i];
    FcChar8* ps = nullptr;
    if (FcPatternGetString(f, FC_POSTSCRIPT_NAME, 0, &ps) == FcResultMatch &&
        EqualNoCase(reinterpret_cast<const char*>(ps), name)) {
      FcChar8* fam = nullptr;
      int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcPatternGetString(f, FC_FAMILY, 0, &fam);
      FcPatternGetInteger(f, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(f, FC_SLANT, 0, &slant);
      family = fam ? reinterpret_cast<const char*>(fam) : std::string(name);
      bold = weight >= FC_WEIGHT_BOLD, italic = slant != FC_SLANT_ROMAN;
      found = true;
    }
    for (int k = 0; !found; ++k) {
      FcChar8* fam = nullptr;
      if (FcPatternGetString(f, FC_FAMILY, k, &fam) != FcResultMatch) break;
      const std::string_view fs = reinterpret_cast<const char*>(fam);
      if (EqualNoCase(fs, name) || EqualNoCase(NoSpaces(fs), name)) {
        family = std::string(fs), bold = false, italic = false;
        found = true;
      }
    }
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return found;
}

// The installed fonts stay the same for the life of the process: each name is looked for in the
// list of every face once, and each face and size measured once (pango's metrics load the face and
// lay out a sample text of the language, a good part of a millisecond; the screens make their
// fonts anew for every label and bar).
struct Face {
  bool found = false;
  std::string family;
  bool bold = false, italic = false;
};
struct Metrics {
  double ascender = 0, descender = 0, lineHeight = 0;
};
std::mutex gKnownLock;

bool Lookup(std::string_view name, std::string& family, bool& bold, bool& italic) {
  // Never destroyed: fonts are made on any thread until the process ends.
  static auto& known = *new std::map<std::string, Face, std::less<>>;
  {
    std::lock_guard<std::mutex> guard(gKnownLock);
    if (const auto it = known.find(name); it != known.end()) {
      if (it->second.found) family = it->second.family, bold = it->second.bold, italic = it->second.italic;
      return it->second.found;
    }
  }
  Face face;
  {
    std::lock_guard<std::mutex> guard(gFontconfigLock);
    face.found = ListLookup(name, face.family, face.bold, face.italic);
  }
  std::lock_guard<std::mutex> guard(gKnownLock);
  known.emplace(std::string(name), face);
  if (face.found) family = face.family, bold = face.bold, italic = face.italic;
  return face.found;
}

Metrics Measure(const std::string& description) {
  static auto& known = *new std::map<std::string, Metrics, std::less<>>;
  {
    std::lock_guard<std::mutex> guard(gKnownLock);
    if (const auto it = known.find(description); it != known.end()) return it->second;
  }
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* pc = pango_font_map_create_context(map);
  PangoFontDescription* desc = pango_font_description_from_string(description.c_str());
  PangoFontMetrics* m = pango_context_get_metrics(pc, desc, nullptr);
  Metrics out;
  out.ascender = double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
  out.descender = -double(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
  const int height = pango_font_metrics_get_height(m);
  out.lineHeight = height > 0 ? double(height) / PANGO_SCALE : out.ascender - out.descender;
  pango_font_metrics_unref(m);
  pango_font_description_free(desc);
  g_object_unref(pc);
  std::lock_guard<std::mutex> guard(gKnownLock);
  known.emplace(description, out);
  return out;
}

double UsableSize(double size) { return size > 0 && std::isfinite(size) ? size : 12; }

std::string Description(const std::string& family, bool bold, bool italic, double size) {
  std::string d = family + ",";
  if (bold) d += " Bold";
  if (italic) d += " Italic";
  char px[32];
  std::snprintf(px, sizeof px, " %.3fpx", size);
  return d + px;
}

// The face fontWithName(name, ...) opens; false where there is none.
bool FaceWithName(std::string_view name, std::string& family, bool& bold, bool& italic) {
  if (name.empty()) return false;
  if (Lookup(name, family, bold, italic)) return true;
  // A device font this machine lacks opens as the installed face that stands in for it.
  const std::optional<std::string_view> face = InstalledFaceForDeviceFont(name);
  return face && Lookup(*face, family, bold, italic);
}

}  // namespace

Font::Font(std::string family, std::string name, double size, bool bold, bool italic)
    : family_(std::move(family)), name_(std::move(name)), size_(UsableSize(size)), bold_(bold), italic_(italic) {
  const Metrics m = Measure(pangoDescription());
  ascender_ = m.ascender, descender_ = m.descender, lineHeight_ = m.lineHeight;
}

std::string Font::pangoDescription() const { return Description(family_, bold_, italic_, size_); }

std::string Font::pangoDescriptionWithName(std::string_view name, double pointSize) {
  std::string family;
  bool bold = false, italic = false;
  if (!FaceWithName(name, family, bold, italic)) return Description(kSystemFamily, false, false, UsableSize(pointSize));
  return Description(family, bold, italic, UsableSize(pointSize));
}

Ref<Font> Font::fontWithName(std::string_view name, double pointSize) {
  std::string family;
  bool bold = false, italic = false;
  if (!FaceWithName(name, family, bold, italic)) return nullptr;
  return Ref<Font>::adopt(new Font(family, std::string(name), pointSize, bold, italic));
}

Ref<Font> Font::systemFontOfSize(double pointSize) {
  return Ref<Font>::adopt(new Font(kSystemFamily, "LiberationSans", pointSize, false, false));
}

Ref<Font> Font::boldSystemFontOfSize(double pointSize) {
  return Ref<Font>::adopt(new Font(kSystemFamily, "LiberationSans-Bold", pointSize, true, false));
}

Ref<Font> Font::italicSystemFontOfSize(double pointSize) {
  return Ref<Font>::adopt(new Font(kSystemFamily, "LiberationSans-Italic", pointSize, false, true));
}

Ref<Font> Font::fontWithSize(double pointSize) const {
  return Ref<Font>::adopt(new Font(family_, name_, pointSize, bold_, italic_));
}

}  // namespace mira::platform
