#include "velloria/pdf/text/SystemCIDFont.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/fonts/CJKFonts.h"
#include "platform/fonts/SystemFonts.h"
#include "velloria/fonts/TrueType.h"
#include "velloria/io/DataStore.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {

uint32_t U16(std::span<const uint8_t> d, size_t at) {
  return at + 2 <= d.size() ? (uint32_t{d[at]} << 8) | d[at + 1] : 0;
}
uint32_t U32(std::span<const uint8_t> d, size_t at) {
  return at + 4 <= d.size() ? (U16(d, at) << 16) | U16(d, at + 2) : 0;
}

constexpr uint32_t Tag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// A subtable at `offset` of the cmap when it is format 4 or 12 with language 0; its length is
// bounded by the table.
std::span<const uint8_t> Subtable(std::span<const uint8_t> cmap, size_t offset, bool& is12) {
  const uint32_t format = U16(cmap, offset);
  if (format == 4) {
    const uint32_t length = U16(cmap, offset + 2);
    if (U16(cmap, offset + 4) != 0 || length < 16 || offset + length > cmap.size()) return {};
    is12 = false;
    return cmap.subspan(offset, length);
  }
  if (format == 12) {
    const uint64_t length = U32(cmap, offset + 4);
    if (U32(cmap, offset + 8) != 0 || length < 16 || offset + length > cmap.size()) return {};
    is12 = true;
    return cmap.subspan(offset, static_cast<size_t>(length));
  }
  return {};
}

uint32_t Lookup12(std::span<const uint8_t> t, uint32_t c) {
  const uint64_t groups = std::min<uint64_t>(U32(t, 12), (t.size() - 16) / 12);
  size_t lo = 0, hi = static_cast<size_t>(groups);
  while (lo < hi) {  // first group whose end >= c
    const size_t mid = (lo + hi) / 2;
    if (U32(t, 16 + 12 * mid + 4) < c) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= groups) return 0;
  const size_t g = 16 + 12 * lo;
  const uint32_t start = U32(t, g);
  if (c < start) return 0;
  return (c - start + U32(t, g + 8)) & 0xFFFF;
}

uint32_t Lookup4(std::span<const uint8_t> t, uint32_t c) {
  if (c > 0xFFFF) return 0;
  const size_t segs = U16(t, 6) / 2;
  if (14 + 8 * segs + 2 > t.size()) return 0;
  const size_t ends = 14, starts = 16 + 2 * segs, deltas = starts + 2 * segs, offsets = deltas + 2 * segs;
  size_t lo = 0, hi = segs;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (U16(t, ends + 2 * mid) < c) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= segs) return 0;
  const uint32_t start = U16(t, starts + 2 * lo);
  if (c < start) return 0;
  const uint32_t delta = U16(t, deltas + 2 * lo);
  const uint32_t rangeOffset = U16(t, offsets + 2 * lo);
  if (rangeOffset == 0) return (c + delta) & 0xFFFF;
  const size_t at = offsets + 2 * lo + rangeOffset + 2 * size_t{c - start};
  const uint32_t g = U16(t, at);
  return g == 0 ? 0 : (g + delta) & 0xFFFF;
}

}  // namespace

CMapSubtables SelectCMapSubtables(std::span<const uint8_t> cmap) {
  CMapSubtables out;
  if (cmap.size() < 4 || U16(cmap, 0) != 0) return out;
  const uint32_t count = U16(cmap, 2);
  const std::pair<uint32_t, uint32_t> classes[] = {{3, 10}, {0, 4}, {3, 1}, {0, 3}, {0, 2}};
  size_t offsets[5] = {};
  bool present[5] = {};
  for (uint32_t i = 0; i < count && 4 + 8 * size_t{i} + 8 <= cmap.size(); ++i) {
    const size_t r = 4 + 8 * size_t{i};
    for (int k = 0; k < 5; ++k) {
      if (U16(cmap, r) == classes[k].first && U16(cmap, r + 2) == classes[k].second) {
        offsets[k] = U32(cmap, r + 4);  // a later record of the same class replaces an earlier one
        present[k] = true;
      }
    }
  }
  for (int k = 0; k < 5; ++k) {
    if (!present[k]) continue;
    bool is12 = false;
    const auto sub = Subtable(cmap, offsets[k], is12);
    if (sub.empty()) continue;
    (is12 ? out.format12 : out.format4) = sub;
    break;
  }
  return out;
}

bool HasCMapSubtable(const CMapSubtables& s) { return !s.format4.empty() || !s.format12.empty(); }

uint32_t LookupCMapGlyph(const CMapSubtables& s, uint32_t c) {
  if (!s.format12.empty()) return Lookup12(s.format12, c);
  if (!s.format4.empty()) return Lookup4(s.format4, c);
  return 0;
}

namespace {

// The glyphs of a coverage table in coverage order (format 1 lists, format 2 ranges).
std::vector<uint16_t> CoverageGlyphs(std::span<const uint8_t> t, size_t at) {
  std::vector<uint16_t> out;
  const uint32_t format = U16(t, at), count = U16(t, at + 2);
  if (format == 1) {
    for (uint32_t i = 0; i < count && at + 4 + 2 * size_t{i} + 2 <= t.size(); ++i)
      out.push_back(static_cast<uint16_t>(U16(t, at + 4 + 2 * size_t{i})));
  } else if (format == 2) {
    for (uint32_t i = 0; i < count && at + 4 + 6 * size_t{i} + 6 <= t.size(); ++i) {
      const size_t r = at + 4 + 6 * size_t{i};
      const uint32_t first = U16(t, r), last = U16(t, r + 2);
      // A range covers at most what the table could list, so hostile ranges stay bounded.
      for (uint32_t g = first; g <= last && out.size() < t.size(); ++g) out.push_back(static_cast<uint16_t>(g));
    }
  }
  return out;
}

void ReadSingleSubstitution(std::span<const uint8_t> t, size_t at, std::map<uint16_t, uint16_t>& out) {
  const uint32_t format = U16(t, at);
  const std::vector<uint16_t> covered = CoverageGlyphs(t, at + U16(t, at + 2));
  if (format == 1) {
    const uint32_t delta = U16(t, at + 4);
    for (uint16_t g : covered) out[g] = static_cast<uint16_t>(g + delta);
  } else if (format == 2) {
    const uint32_t count = U16(t, at + 4);
    for (size_t i = 0; i < covered.size() && i < count && at + 6 + 2 * i + 2 <= t.size(); ++i)
      out[covered[i]] = static_cast<uint16_t>(U16(t, at + 6 + 2 * i));
  }
}

}  // namespace

std::map<uint16_t, uint16_t> ReadVerticalSubstitutions(std::span<const uint8_t> gsub) {
  std::map<uint16_t, uint16_t> out;
  if (gsub.size() < 10 || U16(gsub, 0) != 1) return out;
  const size_t features = U16(gsub, 6), lookups = U16(gsub, 8);
  std::vector<bool> wanted(U16(gsub, lookups), false);
  const uint32_t featureCount = U16(gsub, features);
  for (uint32_t i = 0; i < featureCount; ++i) {
    const size_t rec = features + 2 + 6 * size_t{i};
    if (rec + 6 > gsub.size()) break;
    const uint32_t tag = U32(gsub, rec);
    if (tag != Tag("vert") && tag != Tag("vrt2")) continue;
    const size_t feature = features + U16(gsub, rec + 4);
    const uint32_t n = U16(gsub, feature + 2);
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t index = U16(gsub, feature + 4 + 2 * size_t{k});
      if (index < wanted.size()) wanted[index] = true;
    }
  }
  for (size_t l = 0; l < wanted.size(); ++l) {
    if (!wanted[l]) continue;
    const size_t lookup = lookups + U16(gsub, lookups + 2 + 2 * l);
    const uint32_t type = U16(gsub, lookup), subtables = U16(gsub, lookup + 4);
    for (uint32_t k = 0; k < subtables; ++k) {
      size_t sub = lookup + U16(gsub, lookup + 6 + 2 * size_t{k});
      if (sub >= gsub.size()) continue;
      uint32_t subType = type;
      if (type == 7 && U16(gsub, sub) == 1) {  // extension: the real subtable's type and 32-bit offset
        subType = U16(gsub, sub + 2);
        sub += U32(gsub, sub + 4);
        if (sub >= gsub.size()) continue;
      }
      if (subType == 1) ReadSingleSubstitution(gsub, sub, out);
    }
  }
  return out;
}

std::span<const uint8_t> FindSfntTable(std::span<const uint8_t> sfnt, uint32_t tag) {
  const uint32_t count = U16(sfnt, 4);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t r = 12 + 16 * size_t{i};
    if (r + 16 > sfnt.size()) break;
    if (U32(sfnt, r) != tag) continue;
    const uint64_t offset = U32(sfnt, r + 8), length = U32(sfnt, r + 12);
    if (offset + length > sfnt.size()) return {};
    return sfnt.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
  }
  return {};
}

std::vector<uint8_t> ExtractSfntFace(std::span<const uint8_t> data, uint32_t index) {
  if (U32(data, 0) != Tag("ttcf")) return std::vector<uint8_t>(data.begin(), data.end());
  const uint32_t faces = U32(data, 8);
  if (index >= faces || 12 + 4 * uint64_t{index} + 4 > data.size()) return {};
  const uint64_t dir = U32(data, 12 + 4 * size_t{index});
  if (dir + 12 > data.size()) return {};
  const uint32_t count = U16(data, static_cast<size_t>(dir) + 4);
  if (dir + 12 + 16 * uint64_t{count} > data.size()) return {};
  // A new sfnt: the face's directory with every table copied after it, 4-byte aligned.
  std::vector<uint8_t> out(data.begin() + static_cast<ptrdiff_t>(dir),
                           data.begin() + static_cast<ptrdiff_t>(dir + 12 + 16 * uint64_t{count}));
  for (uint32_t i = 0; i < count; ++i) {
    const size_t r = 12 + 16 * size_t{i};
    const uint64_t offset = U32(out, r + 8), length = U32(out, r + 12);
    if (offset + length > data.size()) return {};
    while (out.size() % 4) out.push_back(0);
    const uint32_t at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(offset),
               data.begin() + static_cast<ptrdiff_t>(offset + length));
    for (int b = 0; b < 4; ++b) out[r + 8 + b] = static_cast<uint8_t>(at >> (24 - 8 * b));
  }
  return out;
}

namespace {

// The font programs refuse files beyond this size.
constexpr uint64_t kMaxFontFileSize = uint64_t{256} << 20;

// The whole file in one read; empty when it cannot be read or is larger than a font file can be.
std::vector<uint8_t> ReadFontFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) <= kMaxFontFileSize) {
    bytes.resize(static_cast<size_t>(st.st_size));
    // A file that shrank since fstat is cut to what could be read.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  }
  std::fclose(f);
  return bytes;
}

}  // namespace

std::shared_ptr<const SystemCIDFont> SystemCIDFont::Load(const std::string& path, int index) {
  std::vector<uint8_t> bytes = ReadFontFile(path);
  // A plain sfnt is used as read; only a face of a collection is copied out into an sfnt of its own.
  if (U32(bytes, 0) == Tag("ttcf")) bytes = ExtractSfntFace(bytes, static_cast<uint32_t>(std::max(index, 0)));
  if (bytes.size() < 12) return nullptr;
  auto made = std::make_shared<SystemCIDFont>();
  made->data_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  const std::span<const uint8_t> sfnt(*made->data_);
  try {
    const uint32_t version = U32(sfnt, 0);
    if (version == 0x00010000u || version == Tag("true")) {
      // The TrueType program shares the bytes instead of reading them out of a store.
      made->program_ = std::make_shared<fonts::parsers::TrueType>(made->data_);
    } else {
      const data_io::DataStoreRef store = data_io::MakeMemoryStore(sfnt);
      fonts::CreateFontProgram(made->program_, fonts::DetectFontProgramKind(store), store, true);
    }
  } catch (const velloria::error&) {
    made->program_.reset();
  }
  made->vertical_ = ReadVerticalSubstitutions(FindSfntTable(sfnt, Tag("GSUB")));
  made->subtables_ = SelectCMapSubtables(FindSfntTable(sfnt, Tag("cmap")));
  if (made->program_ && made->program_->IsUsable() && HasCMapSubtable(made->subtables_)) return made;
  return nullptr;
}

std::shared_ptr<const SystemCIDFont> SystemCIDFont::Find(int kind, bool sansSerif) {
  static std::mutex mutex;
  static std::map<std::pair<int, bool>, std::shared_ptr<const SystemCIDFont>> fonts;
  if (kind < 1 || kind > 4) return nullptr;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(kind, sansSerif);
  if (auto it = fonts.find(key); it != fonts.end()) return it->second;
  std::shared_ptr<const SystemCIDFont> font;
  if (const auto file = mira::platform::fonts::FindCJKFontFile(kind, sansSerif)) font = Load(file->path, file->index);
  fonts.emplace(key, font);
  return font;
}

std::shared_ptr<const SystemCIDFont> SystemCIDFont::FindLatin(bool sansSerif, bool bold) {
  static std::mutex mutex;
  static std::map<std::pair<bool, bool>, std::shared_ptr<const SystemCIDFont>> fonts;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(sansSerif, bold);
  if (auto it = fonts.find(key); it != fonts.end()) return it->second;
  std::shared_ptr<const SystemCIDFont> font;
  const char* const families[2][2] = {{"Liberation Serif", "DejaVu Serif"}, {"Liberation Sans", "DejaVu Sans"}};
  for (const char* family : families[sansSerif ? 1 : 0]) {
    for (const char* style : {bold ? "Bold" : "Regular", "Regular"}) {
      if (const auto file = mira::platform::fonts::FindFontFile(family, style)) font = Load(file->path, file->index);
      if (font) break;
    }
    if (font) break;
  }
  fonts.emplace(key, font);
  return font;
}

bool HasSystemCIDFont(int kind) { return SystemCIDFont::Find(kind, true) != nullptr; }

}  // namespace velloria::pdf::text
