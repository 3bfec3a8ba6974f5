// TrueType program: table directory, metrics, cmap and post lookups, glyph locations.
#include "velloria/fonts/TrueType.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "velloria/fonts/TTBitmapCache.h"
#include "velloria/fonts/TTReader.h"
#include "velloria/fonts/TTScaler.h"
#include "velloria/fonts/TTStandardNames.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts::parsers {

namespace {

// Unreadable fonts raise this one error code, which GlyphForUnicode tests for so that it can turn
// damaged cmap data into glyph 0.
[[noreturn]] void Corrupt(const char* why) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, why); }

}  // namespace

// The data is read into a shared buffer, and bytes_ is a view into it that holds only while owner_
// does. The view is taken before data is moved into owner_, because data is null after the move.
// Parse comes last since it reads through bytes_.
TrueType::TrueType(data_io::DataStoreRef store) : Font(store) {
  if (!store) Corrupt("no font data");
  auto data = std::make_shared<const std::vector<uint8_t>>(ReadWholeStore(*store));
  bytes_ = {data->data(), data->size()};
  owner_ = std::move(data);
  Parse();
}

TrueType::TrueType(std::shared_ptr<const std::vector<uint8_t>> data) : Font(nullptr) {
  if (!data) Corrupt("no font data");
  bytes_ = {data->data(), data->size()};
  owner_ = std::move(data);
  Parse();
}

// The bytes are used in place without a copy, so owner must keep them alive; a null owner is
// rejected even when the span has content.
TrueType::TrueType(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes)
    : Font(nullptr), owner_(std::move(owner)), bytes_(bytes) {
  if (!owner_) Corrupt("no font data");
  Parse();
}

// Reads the table directory first, since the later steps find their tables through it. Structural
// damage throws, while a font that parses but lacks what outlines need is only marked in
// unusable_.
void TrueType::Parse() {
  TTReader r(bytes());
  uint32_t version = r.U32();
  if (version != 0x00010000 && version != Tag("OTTO") && version != Tag("true") && version != Tag("typ1"))
    Corrupt("not an sfnt");
  uint16_t num_tables = r.U16();
  r.Seek(12);
  // The whole directory, 16 bytes a record, must be present before tables_ is sized from a count
  // taken from the file.
  r.Need(size_t(num_tables) * 16);
  tables_.resize(num_tables);
  for (auto& t : tables_) {
    t.tag = r.U32();
    t.checksum = r.U32();
    t.offset = r.U32();
    t.length = r.U32();
  }
  // These pointers refer to elements of tables_, so the vector must not be resized or reordered
  // after this point. Either may be null; unusable_ records that below.
  loca_ = FindTable(Tag("loca"));
  glyf_ = FindTable(Tag("glyf"));

  const SfntTableRecord* head = FindTable(Tag("head"));
  const SfntTableRecord* maxp = FindTable(Tag("maxp"));
  if (!head || !maxp) Corrupt("head or maxp missing");
  TTReader h(TableBytes(*head));
  h.Seek(12);
  uint32_t magic = h.U32();
  head_flags_ = h.U16();
  units_per_em_ = h.U16();
  h.Seek(36);
  x_min_ = h.S16();
  y_min_ = h.S16();
  x_max_ = h.S16();
  y_max_ = h.S16();
  h.Seek(50);
  // Any nonzero format counts as the long one, so GlyphLocation has just two cases to handle.
  index_to_loc_format_ = h.S16() == 0 ? 0 : 1;
  if (units_per_em_ == 0) Corrupt("unitsPerEm 0");

  TTReader m(TableBytes(*maxp));
  // Only version 1.0 of maxp carries the fourteen limits read below, and they must stay in file
  // order because each read advances the reader.
  if (m.U32() != 0x00010000) Corrupt("maxp version");
  uint16_t* fields[] = {&maxp_.numGlyphs, &maxp_.maxPoints, &maxp_.maxContours, &maxp_.maxCompositePoints,
                        &maxp_.maxCompositeContours, &maxp_.maxZones, &maxp_.maxTwilightPoints, &maxp_.maxStorage,
                        &maxp_.maxFunctionDefs, &maxp_.maxInstructionDefs, &maxp_.maxStackElements,
                        &maxp_.maxSizeOfInstructions, &maxp_.maxComponentElements, &maxp_.maxComponentDepth};
  for (uint16_t* f : fields) *f = m.U16();
  if (maxp_.numGlyphs == 0) Corrupt("no glyphs");
  maxp_.maxComponentElements = std::max<uint16_t>(maxp_.maxComponentElements, 3);
  if (maxp_.maxComponentDepth == 0) maxp_.maxComponentDepth = 1;

  const SfntTableRecord* hhea = FindTable(Tag("hhea"));
  if (hhea) {
    TTReader hh(TableBytes(*hhea));
    hh.Seek(4);
    ascender_ = hh.S16();
    // The hhea descender is kept separately because OS/2 may replace descender_ below, and the
    // bounding box takes the deeper of the two.
    hhea_descender_ = descender_ = hh.S16();
    hh.Seek(34);
    num_hmetrics_ = hh.U16();
  }
  if (const SfntTableRecord* os2 = FindTable(Tag("OS/2"))) {
    TTReader o(TableBytes(*os2));
    // The two OS/2 metrics occupy bytes 68 to 71, so a shorter table leaves the hhea values in
    // force.
    if (o.Has(72)) {
      o.Seek(68);
      ascender_ = o.S16();
      descender_ = o.S16();
    }
  }
  const SfntTableRecord* vhea = FindTable(Tag("vhea"));
  // Vertical metrics count only when both tables exist, which lets VerticalMetrics dereference
  // vmtx without a null check once has_vertical_ is set.
  if (vhea && FindTable(Tag("vmtx"))) {
    TTReader v(TableBytes(*vhea));
    v.Seek(34);
    num_vmetrics_ = v.U16();
    has_vertical_ = true;
  }

  // The box is in em units with a margin of a tenth of an em on each side. With 1000 units per em,
  // y_min_ -200 and a descender of -250, the bottom is (-250 - 100) / 1000 = -0.35. Absolute
  // values are used so that a descender stored as a positive number still extends the box
  // downwards.
  float u = units_per_em_, mm = u / 10;
  int32_t desc = std::max(std::abs(hhea_descender_), std::abs(descender_));
  bbox_ = {(x_min_ - mm) / u, (std::min(y_min_, -desc) - mm) / u, (x_max_ + mm) / u,
           (std::max(y_max_, ascender_) + mm) / u};
  matrix_ = {1 / u, 0, 0, 1 / u, 0, 0};
  // A wrong head magic or a missing loca, glyf, hhea or metric count does not throw, so names and
  // cmap can still be queried on such a font.
  unusable_ = !(magic == 0x5F0F3CF5 && loca_ && glyf_ && hhea && num_hmetrics_ != 0);
}

TrueType::~TrueType() = default;

const SfntTableRecord* TrueType::FindTable(uint32_t tag) const {
  // With duplicate tags the first record wins.
  for (const auto& t : tables_)
    if (t.tag == tag) return &t;
  return nullptr;
}

std::span<const uint8_t> TrueType::TableBytes(const SfntTableRecord& r) const {
  // Comparing the length with the bytes left after the offset avoids a 32-bit sum that could wrap:
  // offset 0xFFFFFFF0 plus length 0x20 would come out as 0x10 and pass. The check is made at each
  // use, so a bad record for a table nobody asks for does no harm.
  if (r.offset > bytes_.size() || bytes_.size() - r.offset < r.length) Corrupt("table outside the file");
  return bytes().subspan(r.offset, r.length);
}

// The font bytes are counted in full even when other holders share them, and the total is clamped
// to 32 bits.
uint32_t TrueType::MemorySize() const {
  size_t n = sizeof(*this) + tables_.size() * sizeof(SfntTableRecord) + bytes_.size();
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
}

std::pair<int32_t, int32_t> TrueType::GetRasterScale(const Matrix& m) const {
  // The largest matrix element stands for the size, and smaller sizes get a larger factor. The
  // factor goes on one axis only: a diagonal matrix of 20 gives {4, 1}, while a quarter turn with
  // b = 30 and a = 0 gives {1, 2}. Matrices with both a and b nonzero get {1, 1}.
  float s = std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)});
  int32_t f = s < 24 ? 4 : s < 32 ? 2 : 1;
  if (m.b == 0) return {f, 1};
  if (m.a == 0) return {1, f};
  return {1, 1};
}

std::vector<std::string> TrueType::GetGlyphNames() const {
  auto t = GlyphNameTable();
  if (!t) return {};
  // The table holds views into the font bytes or static names, so the strings are copied to
  // outlive this object.
  return std::vector<std::string>(t->begin(), t->end());
}

std::vector<uint16_t> TrueType::GetCMapEncoding(int32_t kind, bool symbolic, std::vector<std::string>* names) const {
  std::optional<std::vector<const char*>> n;
  auto t = CMapLookup(kind, symbolic, names ? &n : nullptr);
  if (names) {
    names->clear();
    if (n) {
      names->reserve(n->size());
      // Null entries, meaning glyphs that no named code reached, become empty strings to keep the
      // list indexed by glyph.
      for (const char* s : *n) names->emplace_back(s ? s : "");
    }
  }
  return std::vector<uint16_t>(t.begin(), t.end());
}

// Returns one name per glyph, or nothing when post is absent or of a version not handled here. The
// views stay valid only as long as the font bytes do.
std::optional<std::vector<std::string_view>> TrueType::GlyphNameTable() const {
  const SfntTableRecord* post = FindTable(Tag("post"));
  if (!post) return std::nullopt;
  auto tb = TableBytes(*post);
  TTReader r(tb);
  uint32_t version = r.U32();
  uint32_t n = maxp_.numGlyphs;
  std::vector<std::string_view> names;
  if (version == 0x00010000) {
    // Version 1.0 names glyphs by their position in the standard list, so it cannot describe a
    // font with more than 258 glyphs.
    if (n > 258) return std::nullopt;
    for (uint32_t g = 0; g < n; ++g) names.emplace_back(kTTMacGlyphNames[g]);
    return names;
  }
  if (version != 0x00020000) return std::nullopt;
  r.Seek(32);
  if (r.U16() != n) Corrupt("post glyph count differs from maxp");
  std::vector<uint16_t> index(n);
  uint32_t custom = 0;
  for (auto& i : index) {
    i = r.U16();
    // Indices with the top bit set are treated as 0 and so end up as .notdef, without counting as
    // custom names.
    if (i & 0x8000) i = 0;
    if (i >= 258) ++custom;
  }
  std::vector<std::string_view> extra;
  // Each stored string takes at least its length byte, so the table size bounds how many there can
  // be.
  extra.reserve(std::min<size_t>(custom, tb.size()));
  for (uint32_t k = 0; k < custom && r.pos() < tb.size(); ++k) {
    uint8_t len = r.U8();
    auto s = r.Bytes(len);  // past the table end: corrupt
    extra.emplace_back(reinterpret_cast<const char*>(s.data()), s.size());
  }
  names.resize(n);
  for (uint32_t g = 0; g < n; ++g) {
    // Indices from 258 up select stored strings: 260 means extra[2]. One beyond the strings
    // actually read falls back to .notdef.
    uint16_t i = index[g];
    if (i == 0) names[g] = ".notdef";
    else if (i < 258) names[g] = kTTMacGlyphNames[i];
    else if (i - 258u < extra.size()) names[g] = extra[i - 258];
    else names[g] = ".notdef";
  }
  return names;
}

// Builds the glyph for each of the 256 character codes, with 0 for unmapped ones. It picks a
// single subtable from kind and symbolic, then decodes it by format. Names are returned only for
// the byte-code formats 0 and 6, and only where the choice below asks for them; otherwise
// names_out is reset.
std::array<uint16_t, 256> TrueType::CMapLookup(int kind, bool symbolic,
                                                    std::optional<std::vector<const char*>>* names_out) const {
  std::array<uint16_t, 256> out{};
  const SfntTableRecord* cmap = FindTable(Tag("cmap"));
  if (!cmap) Corrupt("no cmap");
  auto tb = TableBytes(*cmap);
  TTReader r(tb);
  uint16_t version = r.U16();
  if (version > 1) Corrupt("cmap version");
  uint16_t count = r.U16();
  // Among duplicates the first Windows or Macintosh record is kept, but for platform 0 the last
  // one with encoding up to 4 wins.
  std::optional<uint32_t> win_unicode, win_symbol, mac_roman, uni_platform;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t pid = r.U16(), eid = r.U16();
    uint32_t off = r.U32();
    if (pid == 3 && eid == 1 && !win_unicode) win_unicode = off;
    else if (pid == 3 && eid == 0 && !win_symbol) win_symbol = off;
    else if (pid == 1 && eid == 0 && !mac_roman) mac_roman = off;
    else if (pid == 0 && eid <= 4) uni_platform = off;
  }
  std::optional<uint32_t> chosen;
  bool symbol_mode = false, want_names = false;
  // A Windows Unicode subtable takes precedence for kind 3 even in a symbolic font; for other
  // kinds a symbolic font prefers its symbol subtable.
  if (kind == 3 && win_unicode) {
    chosen = win_unicode;
  } else if (win_symbol && symbolic) {
    chosen = win_symbol;
    symbol_mode = true;
  } else {
    std::optional<uint32_t> cand = (kind == 3 && uni_platform) ? uni_platform : mac_roman;
    bool fell_back = false;
    if (!cand) {
      // Reached when neither the Macintosh subtable nor, for kind 3, platform 0 is there. The flag
      // records that a Windows table stands in, which changes the kinds that want names. Platform
      // 0 is the last resort and does not set it.
      fell_back = win_symbol || win_unicode;
      cand = win_symbol ? win_symbol : win_unicode ? win_unicode : uni_platform;
    }
    if (!cand) Corrupt("no usable cmap subtable");
    chosen = cand;
    symbol_mode = symbolic;
    want_names = fell_back ? (kind == 1 || kind == 2) : (kind == 2 || kind == 3);
    // A symbolic font whose only byte table is the Macintosh one is read by the raw code, as other
    // readers read it: its glyphs need not carry the names the encoding would look for.
    if (symbolic && !fell_back && cand == mac_roman) want_names = false;
  }
  // Collecting names is skipped when the caller passed nowhere to put them.
  want_names = want_names && names_out;

  r.Seek(*chosen);
  uint16_t format = r.U16();
  std::vector<const char*> names;
  auto name_for = [&](uint32_t code, uint16_t glyph) {
    // When several codes share a glyph, the highest code's name is the one that stays. The bound
    // also covers formats where the list is empty.
    if (want_names && glyph < names.size()) names[glyph] = kTTMacRomanNames[code];
  };
  if (want_names && (format == 0 || format == 6)) names.assign(maxp_.numGlyphs, nullptr);
  const uint16_t num_glyphs = maxp_.numGlyphs;
  if (format == 0) {
    r.Skip(4);
    for (int c = 0; c < 256; ++c) {
      const uint8_t g = r.U8();
      if (g >= num_glyphs) continue;  // a glyph the program lacks: the code stays unmapped
      out[c] = g;
      name_for(c, g);
    }
  } else if (format == 6) {
    r.Skip(4);
    uint32_t first = r.U16(), n = r.U16();
    // Codes from 256 up are ignored: first 250 with 20 entries reads only codes 250 to 255.
    for (uint32_t c = first; c < std::min<uint32_t>(first + n, 256); ++c) {
      const uint16_t g = r.U16();
      if (g >= num_glyphs) continue;
      out[c] = g;
      name_for(c, g);
    }
  } else if (format == 4) {
    r.Skip(4);
    uint32_t segs = r.U16() / 2;
    r.Skip(6);
    size_t base = r.pos();
    // Four arrays of two bytes per segment plus a two-byte pad. Checking them together covers
    // every field read below; glyph array reads are separate.
    r.Need(size_t(segs) * 8 + 2);
    auto field = [&](size_t arr, uint32_t i) {
      // The pad follows the first array, hence the extra 2 for the others. With 3 segments the
      // arrays start at base, base + 8, base + 14 and base + 20.
      TTReader f(tb, base + arr * (segs * 2) + (arr ? 2 : 0) + i * 2);
      return f.U16();
    };
    struct Seg {
      uint16_t start, end, delta, range;
      size_t range_pos;
    };
    std::vector<Seg> seg(segs);
    for (uint32_t i = 0; i < segs; ++i) {
      seg[i].end = field(0, i);
      seg[i].start = field(1, i);
      seg[i].delta = field(2, i);
      seg[i].range = field(3, i);
      // A nonzero range is a byte offset counted from its own slot in the file, so that slot's
      // position must be kept with the segment.
      seg[i].range_pos = base + 3 * (segs * 2) + 2 + i * 2;
      if (seg[i].range && seg[i].end + 1 < seg[i].start) Corrupt("cmap segment order");
    }
    // A glyph the program lacks (past numGlyphs) leaves the code unmapped, by either path.
    auto glyph_of = [&](const Seg& s, uint16_t ch) -> uint16_t {
      if (s.range == 0) {
        // The sum wraps at 16 bits by design of the format: character 0x41 with delta 0xFFE4 gives
        // 0x10025, that is glyph 37.
        const uint16_t g = uint16_t(ch + s.delta);
        return g < num_glyphs ? g : 0;
      }
      TTReader a(tb, s.range_pos + s.range + 2u * uint32_t(ch - s.start));
      uint16_t g = a.U16();
      if (g >= num_glyphs) return 0;
      return g ? uint16_t(g + s.delta) : 0;
    };
    for (int c = 0; c < 256; ++c) {
      // Symbol fonts usually place their codes at 0xF000 to 0xF0FF. The plain WinAnsi value is
      // kept as a second try for symbolic fonts whose subtable is laid out by ordinary Unicode.
      uint16_t ch = symbol_mode ? uint16_t(0xF000 + c) : kTTWinAnsiUnicode[c];
      uint16_t alt = kTTWinAnsiUnicode[c];
      bool found = false;
      for (const Seg& s : seg) {
        if (s.start <= ch && ch <= s.end) {
          out[c] = glyph_of(s, ch);
          found = true;
          break;
        }
      }
      if (!found && symbol_mode) {
        for (const Seg& s : seg) {
          if (s.start <= alt && alt <= s.end) out[c] = glyph_of(s, alt);
        }
      }
    }
  } else if (format == 12) {
    // Segmented coverage (also in fonts made for the BMP only): groups of consecutive characters
    // mapped to consecutive glyphs, searched like the segments of format 4.
    r.Skip(10);  // reserved, length, language
    const uint32_t count = r.U32();
    // The group count is checked against the bytes left before the vector is allocated, so a huge
    // count cannot cause a huge allocation.
    if (!r.Has(size_t(count) * 12)) Corrupt("cmap format 12 groups past the table");
    struct Group {
      uint32_t start, end, glyph;
    };
    std::vector<Group> groups(count);
    for (Group& g : groups) {
      g.start = r.U32();
      g.end = r.U32();
      g.glyph = r.U32();
    }
    auto find = [&](uint32_t ch, uint16_t* glyph) {
      for (const Group& g : groups) {
        if (g.start <= ch && ch <= g.end) {
          // The sum is done in 64 bits so that a large start glyph cannot wrap round to a small
          // valid index.
          const uint64_t id = uint64_t{g.glyph} + (ch - g.start);
          *glyph = id < num_glyphs ? static_cast<uint16_t>(id) : 0;
          return true;
        }
      }
      return false;
    };
    for (int c = 0; c < 256; ++c) {
      const uint16_t ch = symbol_mode ? uint16_t(0xF000 + c) : kTTWinAnsiUnicode[c];
      // find reports whether a group covers the character, not whether a glyph came out. A covered
      // character that maps to 0 therefore does not trigger the second lookup.
      if (!find(ch, &out[c]) && symbol_mode) find(kTTWinAnsiUnicode[c], &out[c]);
    }
  } else {
    Corrupt("unsupported cmap format");
  }
  if (names_out) {
    if (want_names && (format == 0 || format == 6)) *names_out = std::move(names);
    else names_out->reset();
  }
  return out;
}

// Maps one Unicode character, giving 0 when there is no cmap, no match, or the subtable data is
// corrupt. Unlike CMapLookup it ignores the symbol and Macintosh subtables.
uint16_t TrueType::GlyphForUnicode(uint32_t ch) const {
  const SfntTableRecord* cmap = FindTable(Tag("cmap"));
  if (!cmap) return 0;
  auto tb = TableBytes(*cmap);
  try {
    TTReader r(tb);
    r.Skip(2);
    const uint16_t count = r.U16();
    // The slots are in order of preference, with the full-range Windows subtable first; the first
    // record for a slot is kept.
    std::optional<uint32_t> unicode[3];  // (3,10), (3,1), platform 0
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t pid = r.U16(), eid = r.U16();
      const uint32_t off = r.U32();
      std::optional<uint32_t>* slot = pid == 3 && eid == 10 ? &unicode[0]
                                      : pid == 3 && eid == 1 ? &unicode[1]
                                      : pid == 0             ? &unicode[2]
                                                             : nullptr;
      if (slot && !*slot) *slot = off;
    }
    const uint16_t num_glyphs = maxp_.numGlyphs;
    // An empty result means the format is not handled and the next subtable should be tried. A
    // result of 0 is an answer: it ends the search, even if a later subtable might have the
    // character.
    auto lookup = [&](uint32_t off, uint32_t c) -> std::optional<uint16_t> {
      TTReader t(tb, off);
      const uint16_t format = t.U16();
      if (format == 4) {
        // Format 4 holds 16-bit characters only, so a supplementary character such as 0x1F600
        // cannot be found in it.
        if (c > 0xFFFF) return uint16_t{0};
        t.Skip(4);
        const uint32_t segs = t.U16() / 2;
        t.Skip(6);
        const size_t base = t.pos();
        t.Need(size_t(segs) * 8 + 2);
        auto field = [&](size_t arr, uint32_t i) { return TTReader(tb, base + arr * (segs * 2) + (arr ? 2 : 0) + i * 2).U16(); };
        for (uint32_t i = 0; i < segs; ++i) {
          const uint16_t end = field(0, i), start = field(1, i);
          if (c < start || c > end) continue;
          const uint16_t delta = field(2, i), range = field(3, i);
          if (range == 0) {
            const uint16_t g = uint16_t(c + delta);
            return g < num_glyphs ? g : uint16_t{0};
          }
          const uint16_t g = TTReader(tb, base + 3 * (segs * 2) + 2 + i * 2 + range + 2u * (c - start)).U16();
          return g == 0 || g >= num_glyphs ? uint16_t{0} : uint16_t(g + delta);
        }
        return uint16_t{0};
      }
      if (format == 12) {
        t.Skip(10);
        const uint32_t groups = t.U32();
        if (!t.Has(size_t(groups) * 12)) return uint16_t{0};
        for (uint32_t i = 0; i < groups; ++i) {
          const uint32_t start = t.U32(), end = t.U32(), glyph = t.U32();
          if (start <= c && c <= end) {
            const uint64_t id = uint64_t{glyph} + (c - start);
            return id < num_glyphs ? uint16_t(id) : uint16_t{0};
          }
        }
        return uint16_t{0};
      }
      return std::nullopt;  // not a Unicode format: try the next subtable
    };
    for (const auto& off : unicode) {
      if (!off) continue;
      if (auto g = lookup(*off, ch)) return *g;
    }
  } catch (const error& e) {
    // Only corrupt data is read as "no glyph"; other errors go on to the caller.
    if (!e.Is(kVellorRuntimeDomain, kVellorRuntimeCorruptDataErr)) throw;
  }
  return 0;
}

// Gives the glyph's place in the whole file, not within glyf. Length 0 with offset 0 means an
// empty glyph, such as a space. Both table pointers must be non-null, which unusable_ being false
// guarantees.
void TrueType::GlyphLocation(uint32_t g, uint32_t* offset, uint32_t* length) const {
  auto loca = TableBytes(*loca_);
  uint32_t glyf_len = glyf_->length;
  uint32_t start, end;
  if (index_to_loc_format_ == 0) {
    TTReader r(loca, size_t(g) * 2);
    // Short entries store half the offset: an entry of 150 means byte 300.
    start = uint32_t(r.U16()) * 2;
    end = uint32_t(r.U16()) * 2;
  } else {
    TTReader r(loca, size_t(g) * 4);
    start = r.U32();
    end = r.U32();
    // In the long format, an end before the start is taken to mean that the glyph runs to the end
    // of glyf; in the short format such a glyph is empty.
    if (end < start) end = glyf_len;
  }
  *length = end >= start ? end - start : 0;
  if (*length == 0) {
    *offset = 0;
    return;
  }
  // Subtracting start first keeps the comparison free of overflow. The glyf record itself is then
  // checked against the file before its offset is used.
  if (start > glyf_len || glyf_len - start < *length) Corrupt("glyph outside glyf");
  (void)TableBytes(*glyf_);
  *offset = glyf_->offset + start;
}

void TrueType::HorizontalMetrics(uint32_t g, int32_t* advance, int32_t* lsb) const {
  *advance = *lsb = 0;
  const SfntTableRecord* hmtx = FindTable(Tag("hmtx"));
  if (!hmtx || num_hmetrics_ == 0) return;
  auto tb = TableBytes(*hmtx);
  // Glyphs past the last full metric share its advance, as is usual in monospaced fonts.
  uint32_t i = std::min<uint32_t>(g, num_hmetrics_ - 1u);
  TTReader r(tb, size_t(i) * 4);
  if (r.Has(2)) *advance = r.U16();
  // Full entries are 4 bytes with the bearing at byte 2; after them come bare 2-byte bearings.
  // With 3 full entries, glyph 5 is at 5 * 2 + 2 * 3 = 16, which is 12 bytes of entries plus two
  // bearings. A table too short for the value leaves it 0.
  size_t lp = g < num_hmetrics_ ? size_t(g) * 4 + 2 : size_t(g) * 2 + 2 * size_t(num_hmetrics_);
  TTReader l(tb, lp);
  if (l.Has(2)) *lsb = l.S16();
}

void TrueType::VerticalMetrics(uint32_t g, int32_t y_max, int32_t* advance, int32_t* tsb) const {
  // Without vertical tables the advance is the ascender to descender height, and the top bearing
  // places the glyph below the ascender: ascender 800 and y_max 700 give 100.
  if (!has_vertical_ || num_vmetrics_ == 0) {
    *advance = ascender_ - descender_;
    *tsb = ascender_ - y_max;
    return;
  }
  *advance = *tsb = 0;
  auto tb = TableBytes(*FindTable(Tag("vmtx")));
  uint32_t i = std::min<uint32_t>(g, num_vmetrics_ - 1u);
  TTReader r(tb, size_t(i) * 4);
  if (r.Has(2)) *advance = r.U16();
  size_t tp = g < num_vmetrics_ ? size_t(g) * 4 + 2 : size_t(g) * 2 + 2 * size_t(num_vmetrics_);
  TTReader t(tb, tp);
  if (t.Has(2)) *tsb = t.S16();
}

TTScaler& TrueType::scaler() const {
  // The scaler is created on first use and then keeps its size state between requests. Callers
  // must hold scaler_mutex_, both for this creation and for as long as they use the result.
  if (!scaler_) scaler_ = std::make_unique<TTScaler>(*this);
  return *scaler_;
}

void TrueType::GetGlyphOutline(GlyphPath& path, Matrix& answer, uint32_t glyph, const Matrix& m) const {
  const float u = units_per_em_;
  // Request takes a pixels-per-em matrix while m here maps font units, so the linear part is
  // multiplied by the em size: 0.012 at 1000 units per em becomes 12. The translation is already
  // in the target space and stays as it is.
  const float pm[6] = {m.a * u, m.b * u, m.c * u, m.d * u, m.e, m.f};
  std::lock_guard<std::mutex> lock(scaler_mutex_);
  scaler().Request(path, answer, glyph, pm, true);
}

void TrueType::ScaleGlyph(GlyphPath& path, Matrix& answer, uint32_t glyph, const Matrix& m) const {
  // Here m is already in pixels per em, and the request is made without resolution, so the glyph
  // does not go through the enlarged grid fitting GetGlyphOutline asks for.
  const float pm[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  std::lock_guard<std::mutex> lock(scaler_mutex_);
  scaler().Request(path, answer, glyph, pm, false);
}

bool TrueType::LoadGlyphPoints(uint32_t glyph, int ppem, bool hinted, TTGlyphPoints* out) const {
  return LoadGlyphPoints(glyph, ppem, ppem, hinted, out);
}

bool TrueType::LoadGlyphPoints(uint32_t glyph, int ppem_x, int ppem_y, bool hinted, TTGlyphPoints* out) const {
  std::lock_guard<std::mutex> lock(scaler_mutex_);
  return scaler().LoadPoints(glyph, ppem_x, ppem_y, hinted, out);
}

bool TrueType::LoadGlyphUnits(uint32_t glyph, TTGlyphPoints* out) const {
  std::lock_guard<std::mutex> lock(scaler_mutex_);
  return scaler().LoadUnits(glyph, out);
}

std::unique_ptr<BitmapCache> TrueType::CreateBitmapCache(const Matrix& matrix, bool cached) const {
  return std::make_unique<TTBitmapCache>(*this, matrix, cached);
}

}  // namespace velloria::fonts::parsers
