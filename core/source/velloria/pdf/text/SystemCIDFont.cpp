/*
 * Finds an installed typeface to draw text with and tells which of its glyphs shows a Unicode
 * character, in horizontal or vertical writing. Find and FindLatin go through a cache kept in the
 * application context; on a miss, Load maps the font file, builds the font program and reads the
 * cmap and GSUB tables. The parsing helpers read big-endian data and take a short or malformed
 * table as holding less, not as an error. The cmap subtables are spans into the mapped or copied
 * bytes, so owner_ has to live as long as they do.
 */
#include "velloria/pdf/text/SystemCIDFont.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/fonts/CJKFonts.h"
#include "platform/fonts/SystemFonts.h"
#include "velloria/fonts/TrueType.h"
#include "velloria/io/DataStore.h"
#include "velloria/pdf/cmap/SysFontCacheContext.h"
#include "velloria/runtime/CacheMap.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {

// Reads past the end give 0 instead of failing. The parsers below lean on this: a count or format
// read out of bounds becomes 0, which ends their loops or matches no known format.
uint32_t U16(std::span<const uint8_t> d, size_t at) {
  return at + 2 <= d.size() ? (uint32_t{d[at]} << 8) | d[at + 1] : 0;
}
uint32_t U32(std::span<const uint8_t> d, size_t at) {
  return at + 4 <= d.size() ? (U16(d, at) << 16) | U16(d, at + 2) : 0;
}

// Packs four characters as U32 reads them from a file, so a table tag can be compared as one
// number; the fifth array element is the terminating null.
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
    // The minimum of 16 covers the 14-byte header and the padding word that Lookup4 steps over.
    if (U16(cmap, offset + 4) != 0 || length < 16 || offset + length > cmap.size()) return {};
    is12 = false;
    return cmap.subspan(offset, length);
  }
  if (format == 12) {
    const uint64_t length = U32(cmap, offset + 4);
    // Lookup12 subtracts its 16-byte header from the span's size without a check of its own, so
    // shorter subtables must be refused here.
    if (U32(cmap, offset + 8) != 0 || length < 16 || offset + length > cmap.size()) return {};
    is12 = true;
    return cmap.subspan(offset, static_cast<size_t>(length));
  }
  return {};
}

uint32_t Lookup12(std::span<const uint8_t> t, uint32_t c) {
  // The stated group count is capped by the 12-byte groups that fit, which keeps the binary search
  // inside the table.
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
  // The search only proves that c is not past the group's end; c may still lie in the gap before
  // its start.
  if (c < start) return 0;
  // A group maps consecutive characters to consecutive glyphs: with start 0x4E00 and first glyph
  // 100, character 0x4E05 gives 105.
  return (c - start + U32(t, g + 8)) & 0xFFFF;
}

uint32_t Lookup4(std::span<const uint8_t> t, uint32_t c) {
  if (c > 0xFFFF) return 0;
  const size_t segs = U16(t, 6) / 2;
  // Four arrays of 2 * segs bytes follow the 14-byte header, with a padding word after the first.
  // This check covers all four, so only the glyph array read below can run past the end.
  if (14 + 8 * segs + 2 > t.size()) return 0;
  // With 2 segments the end codes are at 14, the start codes at 20, the deltas at 24 and the range
  // offsets at 28.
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
  // The delta works modulo 65536, so it can also lower the value: 0x41 with delta 0xFFE2 gives
  // glyph 0x23.
  if (rangeOffset == 0) return (c + delta) & 0xFFFF;
  // A range offset counts in bytes from its own position in the table, which is why that position
  // is part of the sum.
  const size_t at = offsets + 2 * lo + rangeOffset + 2 * size_t{c - start};
  const uint32_t g = U16(t, at);
  // A 0 in the glyph array means unmapped and must stay 0; adding the delta would turn it into
  // some other glyph.
  return g == 0 ? 0 : (g + delta) & 0xFFFF;
}

}  // namespace

CMapSubtables SelectCMapSubtables(std::span<const uint8_t> cmap) {
  CMapSubtables out;
  if (cmap.size() < 4 || U16(cmap, 0) != 0) return out;
  const uint32_t count = U16(cmap, 2);
  // In order of preference. The records are gathered first and tried afterwards, so their order in
  // the file does not affect the choice between classes.
  const std::pair<uint32_t, uint32_t> classes[] = {{3, 10}, {0, 4}, {3, 1}, {0, 3}, {0, 2}};
  size_t offsets[5] = {};
  // Kept apart from the offsets because 0 cannot tell a missing record from one that holds offset
  // 0.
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
    // An unusable subtable does not end the search: when the one of (3,10) is refused, (0,4) is
    // tried next.
    if (sub.empty()) continue;
    (is12 ? out.format12 : out.format4) = sub;
    // At most one of the two spans is ever set; LookupCMapGlyph relies on that and never falls
    // back from one format to the other.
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
  // Glyph order matters here: format 2 substitutions pair the i-th covered glyph with the i-th
  // substitute.
  const uint32_t format = U16(t, at), count = U16(t, at + 2);
  if (format == 1) {
    for (uint32_t i = 0; i < count && at + 4 + 2 * size_t{i} + 2 <= t.size(); ++i)
      out.push_back(static_cast<uint16_t>(U16(t, at + 4 + 2 * size_t{i})));
  } else if (format == 2) {
    for (uint32_t i = 0; i < count && at + 4 + 6 * size_t{i} + 6 <= t.size(); ++i) {
      const size_t r = at + 4 + 6 * size_t{i};
      // The loop counter is 32 bits wide so that a range ending at 0xFFFF terminates; a 16-bit one
      // would wrap to 0.
      const uint32_t first = U16(t, r), last = U16(t, r + 2);
      // A range covers at most what the table could list, so hostile ranges stay bounded.
      for (uint32_t g = first; g <= last && out.size() < t.size(); ++g) out.push_back(static_cast<uint16_t>(g));
    }
  }
  return out;
}

void ReadSingleSubstitution(std::span<const uint8_t> t, size_t at, std::map<uint16_t, uint16_t>& out) {
  const uint32_t format = U16(t, at);
  // The coverage offset counts from the start of the subtable, not from the start of GSUB.
  const std::vector<uint16_t> covered = CoverageGlyphs(t, at + U16(t, at + 2));
  if (format == 1) {
    // The sum is cut to 16 bits, so delta 0xFFFE turns glyph 10 into glyph 8.
    const uint32_t delta = U16(t, at + 4);
    for (uint16_t g : covered) out[g] = static_cast<uint16_t>(g + delta);
  } else if (format == 2) {
    const uint32_t count = U16(t, at + 4);
    // Stops at the shortest of the coverage, the stated count and the table's end. A glyph already
    // in the map takes the newer value.
    for (size_t i = 0; i < covered.size() && i < count && at + 6 + 2 * i + 2 <= t.size(); ++i)
      out[covered[i]] = static_cast<uint16_t>(U16(t, at + 6 + 2 * i));
  }
}

}  // namespace

// Works in two passes: the features mark the lookups they use, then the marked lookups are read in
// lookup-list order. A lookup named by both features is thus read once. Scripts and languages are
// not consulted, so the features count whichever script they were listed for. An absent GSUB table
// arrives as an empty span and gives an empty map.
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
      // Indices beyond the lookup list are dropped, since they would write outside the vector.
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
        // The extension offset counts from the extension subtable itself, so it is added to sub
        // and the bounds are checked again.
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
    // Held in 64 bits so that the sum of two large 32-bit values cannot wrap and pass the bounds
    // check.
    const uint64_t offset = U32(sfnt, r + 8), length = U32(sfnt, r + 12);
    if (offset + length > sfnt.size()) return {};
    return sfnt.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
  }
  return {};
}

std::vector<uint8_t> ExtractSfntFace(std::span<const uint8_t> data, uint32_t index) {
  if (U32(data, 0) != Tag("ttcf")) return std::vector<uint8_t>(data.begin(), data.end());
  const uint32_t faces = U32(data, 8);
  // The offsets of the faces start at byte 12, four bytes each: face 2 has its offset at byte 20.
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
    // The copied record still holds its offset into the whole collection, so it is checked against
    // data and must be read before it is overwritten below.
    const uint64_t offset = U32(out, r + 8), length = U32(out, r + 12);
    if (offset + length > data.size()) return {};
    while (out.size() % 4) out.push_back(0);
    const uint32_t at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(offset),
               data.begin() + static_cast<ptrdiff_t>(offset + length));
    // Points the record at the table's new place, high byte first. With 2 tables the directory
    // takes 12 + 32 = 44 bytes, so the first table lands at 44.
    for (int b = 0; b < 4; ++b) out[r + 8 + b] = static_cast<uint8_t>(at >> (24 - 8 * b));
  }
  return out;
}

namespace {

// Characters and their vertical presentation forms, by character.
constexpr std::pair<uint16_t, uint16_t> kVerticalForms[] = {
    {0x2013, 0xFE32}, {0x2014, 0xFE31}, {0x2025, 0xFE30}, {0x2026, 0xFE19}, {0x3001, 0xFE11}, {0x3002, 0xFE12},
    {0x3008, 0xFE3F}, {0x3009, 0xFE40}, {0x300A, 0xFE3D}, {0x300B, 0xFE3E}, {0x300C, 0xFE41}, {0x300D, 0xFE42},
    {0x300E, 0xFE43}, {0x300F, 0xFE44}, {0x3010, 0xFE3B}, {0x3011, 0xFE3C}, {0x3014, 0xFE39}, {0x3015, 0xFE3A},
    {0x3016, 0xFE17}, {0x3017, 0xFE18}, {0xFF01, 0xFE15}, {0xFF08, 0xFE35}, {0xFF09, 0xFE36}, {0xFF0C, 0xFE10},
    {0xFF1A, 0xFE13}, {0xFF1B, 0xFE14}, {0xFF1F, 0xFE16}, {0xFF3B, 0xFE47}, {0xFF3D, 0xFE48}, {0xFF3F, 0xFE33},
    {0xFF5B, 0xFE37}, {0xFF5D, 0xFE38},
};

// The outline's bounds in the program's own units, or false when it has no points.
bool OutlineBounds(const fonts::Font& program, uint32_t glyph, float (&box)[4]) {
  fonts::GlyphPath path;
  fonts::Matrix answer;
  program.GetGlyphOutline(path, answer, glyph, fonts::Matrix{1, 0, 0, 1, 0, 0});
  if (path.empty()) return false;
  // Starts from the first point, not from zero, so that the box does not stretch to the origin.
  box[0] = box[2] = path.points()[0].x;
  box[1] = box[3] = path.points()[0].y;
  for (const fonts::PathPoint& p : path.points()) {
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
  }
  return true;
}

// Whether the typeface's vertical substitution of each character that has a presentation form
// gives that form's glyph, or one of its shape (its bounds within a twentieth of its size).
bool VerticalSubstitutionAgrees(const fonts::Font& program, const CMapSubtables& subtables,
                                const std::map<uint16_t, uint16_t>& vertical) {
  // One mismatch condemns the whole substitution. A typeface that offers nothing to compare
  // passes.
  for (const auto& [u, form] : kVerticalForms) {
    const uint32_t plain = LookupCMapGlyph(subtables, u), shown = LookupCMapGlyph(subtables, form);
    if (plain == 0 || shown == 0 || plain > 0xFFFF) continue;
    const auto it = vertical.find(static_cast<uint16_t>(plain));
    if (it == vertical.end() || it->second == shown) continue;
    float a[4], b[4];
    try {
      const bool ha = OutlineBounds(program, it->second, a), hb = OutlineBounds(program, shown, b);
      // A blank glyph against a drawn one is a mismatch; two blank ones prove nothing and are
      // skipped.
      if (ha != hb) return false;
      if (!ha) continue;
    } catch (const velloria::error& e) {
      // Running out of memory says nothing about the typeface, so it is passed on; any other
      // engine error counts as a mismatch.
      if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
      return false;
    }
    // The size is the longer side of the presentation form's box, at least 1 unit. A form 1000
    // units high lets each edge differ by up to 50.
    const float size = std::max({b[2] - b[0], b[3] - b[1], 1.0f});
    for (int k = 0; k < 4; ++k)
      if (std::fabs(a[k] - b[k]) > size / 20) return false;
  }
  return true;
}

}  // namespace

uint32_t VerticalPresentationForm(uint32_t u) {
  const auto* end = std::end(kVerticalForms);
  // The binary search needs kVerticalForms sorted by character, so new entries must go in at their
  // place. Comparing in 32 bits keeps characters above 0xFFFF from matching a shortened value.
  const auto* it = std::lower_bound(std::begin(kVerticalForms), end, u,
                                    [](const std::pair<uint16_t, uint16_t>& e, uint32_t c) { return e.first < c; });
  return it != end && it->first == u ? it->second : 0;
}

uint32_t SystemCIDFont::VerticalGlyphForUnicode(uint32_t u) const {
  // The presentation form comes first because it does not depend on the typeface's substitution
  // being usable; a glyph of 0 means the typeface lacks the form.
  if (const uint32_t form = VerticalPresentationForm(u))
    if (const uint32_t glyph = GlyphForUnicode(form)) return glyph;
  const uint32_t glyph = GlyphForUnicode(u);
  return vertical_trusted_ ? VerticalGlyph(glyph) : glyph;
}

namespace {

// The font programs refuse files beyond this size.
constexpr uint64_t kMaxFontFileSize = uint64_t{256} << 20;

// A font file mapped read only: its pages come in as the tables and glyphs a document uses touch
// them, rather than the whole file read first (a CJK face is several megabytes, read into fresh
// pages, of which a page of text touches a few hundred kilobytes).
class MappedFontFile {
 public:
  // Null when the file cannot be mapped, is empty or is larger than a font file can be.
  static std::shared_ptr<const MappedFontFile> Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Stays MAP_FAILED unless all checks pass, so one close serves success and failure alike. The
    // mapping remains valid once the descriptor is closed.
    void* at = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) <= kMaxFontFileSize)
      at = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED) return nullptr;
    // Uses new because std::make_shared cannot reach the private constructor.
    return std::shared_ptr<const MappedFontFile>(new MappedFontFile(at, static_cast<size_t>(st.st_size)));
  }
  // Ends the life of every span taken from bytes(), so their users must hold the shared pointer.
  ~MappedFontFile() { ::munmap(at_, size_); }
  // A copy would unmap the same pages a second time.
  MappedFontFile(const MappedFontFile&) = delete;
  MappedFontFile& operator=(const MappedFontFile&) = delete;
  std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(at_), size_}; }

 private:
  MappedFontFile(void* at, size_t size) : at_(at), size_(size) {}
  void* at_;
  size_t size_;
};

}  // namespace

// Gives null unless the file yields both a usable program and a cmap subtable; the vertical
// substitutions are optional.
std::shared_ptr<const SystemCIDFont> SystemCIDFont::Load(const std::string& path, int index) {
  const std::shared_ptr<const MappedFontFile> file = MappedFontFile::Open(path);
  if (!file) return nullptr;
  auto made = std::make_shared<SystemCIDFont>();
  // A plain sfnt is used in place; only a face of a collection is copied out into an sfnt of its own.
  if (U32(file->bytes(), 0) == Tag("ttcf")) {
    // A negative index means the first face. A face that cannot be extracted comes back empty and
    // is refused by the size check below.
    auto face = std::make_shared<const std::vector<uint8_t>>(
        ExtractSfntFace(file->bytes(), static_cast<uint32_t>(std::max(index, 0))));
    made->bytes_ = {face->data(), face->size()};
    made->owner_ = std::move(face);
  } else {
    made->bytes_ = file->bytes();
    // Without this the mapping would go away with the local pointer when Load returns.
    made->owner_ = file;
  }
  if (made->bytes_.size() < 12) return nullptr;
  const std::span<const uint8_t> sfnt = made->bytes_;
  try {
    const uint32_t version = U32(sfnt, 0);
    // These two versions mark TrueType outlines; other sfnts, such as those with CFF outlines,
    // have their kind detected from a store.
    if (version == 0x00010000u || version == Tag("true")) {
      // The TrueType program shares the bytes instead of reading them out of a store.
      made->program_ = std::make_shared<fonts::parsers::TrueType>(made->owner_, sfnt);
    } else {
      const data_io::DataStoreRef store = data_io::MakeMemoryStore(sfnt);
      fonts::CreateFontProgram(made->program_, fonts::DetectFontProgramKind(store), store, true);
    }
  } catch (const velloria::error&) {
    // The failure is not passed on: an empty program makes the final check return null.
    made->program_.reset();
  }
  made->vertical_ = ReadVerticalSubstitutions(FindSfntTable(sfnt, Tag("GSUB")));
  made->subtables_ = SelectCMapSubtables(FindSfntTable(sfnt, Tag("cmap")));
  if (made->program_ && made->program_->IsUsable() && HasCMapSubtable(made->subtables_)) {
    // Runs last because it needs the program, the cmap subtables and the substitutions together.
    made->vertical_trusted_ = VerticalSubstitutionAgrees(*made->program_, made->subtables_, made->vertical_);
    return made;
  }
  return nullptr;
}

namespace {

// System CID fonts by {collection (0 for the Latin typefaces), sans-serif, bold}; an entry without a
// value remembers that no installed typeface serves the key.
struct cid_font_cache_traits {
  using key_type = std::array<int, 3>;
  using value_type = const SystemCIDFont;
  using value_ptr = std::shared_ptr<const SystemCIDFont>;
  static int64_t size(const SystemCIDFont& font) { return static_cast<int64_t>(font.MemorySize()); }
};
using CIDFontMap = kz4::cache_detail::cache_map<cid_font_cache_traits>;

// The map lives in the application context's font caches, made on first use. The context empties
// it when it goes away.
struct CIDFontCache {
  std::shared_ptr<CIDFontMap> map = CIDFontMap::Create();
  ~CIDFontCache() { map->Clear(); }
};

CIDFontMap& TheCIDFontMap() {
  auto& context = cmap::SysFontCacheContext::Get();
  // Guards the creation of the cache, so two threads cannot each make one; it is released before
  // the map is used.
  std::lock_guard lock(context.mutex);
  if (!context.cidFonts) context.cidFonts = std::make_shared<CIDFontCache>();
  return *static_cast<CIDFontCache*>(context.cidFonts.get())->map;
}

template <class Load>
std::shared_ptr<const SystemCIDFont> FindCached(const std::array<int, 3>& key, Load&& load) {
  auto entry = TheCIDFontMap().GetOrCreateWith(key, [&](const std::array<int, 3>&) { return load(); });
  return kz4::cache_detail::shared_value(entry);
}

}  // namespace

size_t SystemCIDFont::MemorySize() const {
  // Counts the full length of the sfnt, though a mapped file may have only some of its pages in
  // memory, and a flat 48 bytes for each vertical form.
  size_t bytes = sizeof(*this) + bytes_.size() + vertical_.size() * 48;
  if (program_) bytes += program_->MemorySize();
  return bytes;
}

std::shared_ptr<const SystemCIDFont> SystemCIDFont::Find(int kind, bool sansSerif) {
  // Refusing kind 0 here also keeps these keys apart from those of FindLatin, which begin with 0.
  if (kind < 1 || kind > 4) return nullptr;
  return FindCached({kind, sansSerif ? 1 : 0, 0}, [&]() -> std::shared_ptr<const SystemCIDFont> {
    if (const auto file = mira::platform::fonts::FindCJKFontFile(kind, sansSerif)) return Load(file->path, file->index);
    return nullptr;
  });
}

std::shared_ptr<const SystemCIDFont> SystemCIDFont::FindLatin(bool sansSerif, bool bold) {
  return FindCached({0, sansSerif ? 1 : 0, bold ? 1 : 0}, [&]() -> std::shared_ptr<const SystemCIDFont> {
    const char* const families[2][2] = {{"Liberation Serif", "DejaVu Serif"}, {"Liberation Sans", "DejaVu Sans"}};
    // The family outranks the weight: for bold sans-serif, Liberation Sans in Regular is tried
    // before DejaVu Sans in Bold. Whatever is found is cached under the weight asked for. A file
    // that Load refuses only moves the search on.
    for (const char* family : families[sansSerif ? 1 : 0]) {
      for (const char* style : {bold ? "Bold" : "Regular", "Regular"}) {
        if (const auto file = mira::platform::fonts::FindFontFile(family, style))
          if (auto font = Load(file->path, file->index)) return font;
      }
    }
    return nullptr;
  });
}

// Asks for the sans-serif design only, and loads that typeface into the cache if it is not there
// yet.
bool HasSystemCIDFont(int kind) { return SystemCIDFont::Find(kind, true) != nullptr; }

}  // namespace velloria::pdf::text
