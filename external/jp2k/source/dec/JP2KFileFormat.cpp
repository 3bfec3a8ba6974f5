/*
 * Walks the boxes of a JP2 file up to the contiguous codestream and records what they say about
 * size, colour, palette, channels, resolution, opacity and metadata. Parse reads top-level boxes
 * through the data manager, copies the ones it needs into headerBytes_ and hands each copy to a
 * reader that walks the nested boxes. Many records point into those copies instead of owning data,
 * so headerBytes_ has to live as long as they do. Finish runs once the codestream is found, and
 * links the lists and checks the palette mapping when the vectors no longer grow. Malformed input
 * raises a library code.
 */
#include "jp2k/source/dec/JP2KFileFormat.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "jp2k/source/dec/JP2KDecDataMgr.h"

namespace {

// Packs four characters in file order, so Tag('j', 'p', '2', 'h') is 0x6A703268 and compares
// directly with a big-endian type field. Being constexpr, it can serve as a case label. The
// uint8_t casts stop a negative char from spreading its sign bits.
constexpr uint32_t Tag(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

uint32_t U32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

struct Box {
  uint32_t type;
  size_t dataStart, dataEnd;
};

// Reads the box header at pos inside [pos, end); a length of 0 runs to the end.
Box ReadBox(const uint8_t* d, size_t pos, size_t end) {
  // The callers keep pos at or below end, otherwise this unsigned difference would wrap. One to
  // seven leftover bytes raise an error.
  if (end - pos < 8) JP2K_THROW(kJP2KBadBoxHeader);
  uint64_t len = U32(d + pos);
  uint32_t type = U32(d + pos + 4);
  size_t header = 8;
  if (len == 1) {
    if (end - pos < 16) JP2K_THROW(kJP2KBadBoxHeader);
    // A length field of 1 means that the real length follows as 64 bits, which makes the header 16
    // bytes long.
    len = (uint64_t{U32(d + pos + 8)} << 32) | U32(d + pos + 12);
    header = 16;
    if (len < 16) JP2K_THROW(kJP2KBadBoxHeader);
  } else if (len == 0) {
    len = end - pos;
  } else if (len < 8) {
    JP2K_THROW(kJP2KBadBoxHeader);
  }
  // Comparing with the room left, not adding to pos first, avoids overflow. An accepted box is at
  // least 8 bytes long, so loops that continue at dataEnd always advance. At pos 0 a length of 20
  // gives data from 8 to 20.
  if (len > end - pos) JP2K_THROW(kJP2KBoxOverrun);
  return Box{type, pos + header, pos + static_cast<size_t>(len)};
}

}  // namespace

void JP2KFileFormat::ParseHeaderBox(const uint8_t* d, size_t size) {
  size_t at = 0;
  bool firstSub = true;
  while (at < size) {
    Box sub = ReadBox(d, at, size);
    const uint8_t* p = d + sub.dataStart;
    const size_t n = sub.dataEnd - sub.dataStart;
    // The image header has to be the first sub-box; whatever comes before it is refused.
    if (firstSub && sub.type != Tag('i', 'h', 'd', 'r')) JP2K_THROW(kJP2KNoImageHeader);
    firstSub = false;
    switch (sub.type) {
      case Tag('i', 'h', 'd', 'r'):
        if (n < 14) JP2K_THROW(kJP2KShortBox);
        ihdrHeight = U32(p);
        ihdrWidth = U32(p + 4);
        ihdrComps = U16(p + 8);
        haveImageHeader = true;
        break;
      case Tag('c', 'o', 'l', 'r'):
        ReadColour(p, n);
        break;
      case Tag('p', 'c', 'l', 'r'): {
        if (n < 3) JP2K_THROW(kJP2KShortBox);
        const uint32_t ne = U16(p), npc = p[2];
        if (ne == 0 || ne > 1024 || npc == 0 || n < 3 + npc) JP2K_THROW(kJP2KMalformedBox);
        paletteDepths.assign(p + 3, p + 3 + npc);
        size_t entryBytes = 0;
        for (uint32_t i = 0; i < npc; ++i) {
          // The low seven bits hold the depth minus one. Keeping them below 32 limits an entry to
          // four bytes, which fits the 32-bit value assembled below.
          if ((paletteDepths[i] & 0x7F) >= 32) JP2K_THROW(kJP2KMalformedBox);
          // Rounds up to whole bytes: a stored 7 (8 bits) gives 15 / 8 = 1, and a stored 8 (9
          // bits) gives 16 / 8 = 2.
          entryBytes += ((paletteDepths[i] & 0x7F) + 8) / 8;
        }
        // This check covers the whole table, so the loops below can advance q without testing for
        // the end.
        if (n < 3 + npc + entryBytes * ne) JP2K_THROW(kJP2KShortBox);
        paletteColumns.assign(npc, JP2KVector<int32_t>(ne, 0));
        const uint8_t* q = p + 3 + npc;
        // The file stores entry after entry with the columns interleaved; the table is turned here
        // into one array per column.
        for (uint32_t e = 0; e < ne; ++e)
          for (uint32_t i = 0; i < npc; ++i) {
            const uint32_t bytes = ((paletteDepths[i] & 0x7F) + 8) / 8;
            uint32_t v = 0;
            for (uint32_t k = 0; k < bytes; ++k) v = (v << 8) | *q++;
            paletteColumns[i][e] = static_cast<int32_t>(v);
          }
        palette.numEntries = static_cast<int32_t>(ne);
        palette.numColumns = static_cast<int32_t>(npc);
        hasPalette = true;
        break;
      }
      case Tag('c', 'm', 'a', 'p'): {
        // Each mapping takes four bytes: a 16-bit component, a type and a palette column. The
        // column is checked in Finish, since the palette box may come later than this one.
        const size_t count = n / 4;
        mapCmp.clear();
        mapMtyp.clear();
        mapPcol.clear();
        for (size_t i = 0; i < count; ++i) {
          mapCmp.push_back(U16(p + 4 * i));
          mapMtyp.push_back(p[4 * i + 2]);
          mapPcol.push_back(p[4 * i + 3]);
        }
        break;
      }
      case Tag('c', 'd', 'e', 'f'):
        ReadChannelDefinitions(p, n);
        break;
      case Tag('r', 'e', 's', ' '):
        ReadResolution(p, n);
        break;
      default:
        break;
    }
    at = sub.dataEnd;
  }
}

void JP2KFileFormat::Parse(JP2KDecDataMgr& r) {
  bool first = true;
  for (int boxes = 0;; ++boxes) {
    // Bounds the work on input made of very many tiny boxes.
    if (boxes > 100000) JP2K_THROW(kJP2KBeyondLimits);
    if (r.Ensure(8) != 0) JP2K_THROW(kJP2KMalformedBox);  // the boxes end without a codestream
    const int64_t boxStart = r.Tell();
    uint64_t len = r.ReadUInt(4);
    const uint32_t type = r.ReadUInt(4);
    int64_t header = 8;
    if (len == 1) {
      if (r.Ensure(8) != 0) JP2K_THROW(kJP2KBadBoxHeader);
      len = (uint64_t{r.ReadUInt(4)} << 32) | r.ReadUInt(4);
      header = 16;
      if (len < 16) JP2K_THROW(kJP2KBadBoxHeader);
    } else if (len != 0 && len < 8) {
      JP2K_THROW(kJP2KBadBoxHeader);
    }
    // Keeps the signed casts of the length below in range.
    if (len > (uint64_t{1} << 62)) JP2K_THROW(kJP2KBoxOverrun);
    if (first && type != Tag('j', 'P', ' ', ' ')) JP2K_THROW(kJP2KMalformedBox);
    first = false;
    const int64_t payload = static_cast<int64_t>(len) - header;
    if (type == Tag('j', 'p', '2', 'c')) {
      codestreamOffset = r.Tell();
      // With a length of 0 the codestream runs to the end of the data, which is passed on as -1;
      // payload would be negative here.
      codestreamLength = len == 0 ? -1 : payload;
      Finish();
      return;  // the contiguous codestream: parsing goes on with it
    }
    if (len == 0) JP2K_THROW(kJP2KMalformedBox);  // a box to the end of the file, and no codestream
    const bool kept = type == Tag('j', 'p', '2', 'h') || type == Tag('j', 'p', 'l', 'h') ||
                      type == Tag('x', 'm', 'l', ' ') || type == Tag('a', 's', 'o', 'c') ||
                      (type == Tag('u', 'u', 'i', 'd') && payload >= 16);
    // After a GML association has been accepted, later associations are skipped without being
    // read.
    if (kept && !(type == Tag('a', 's', 'o', 'c') && hasGML)) {
      // Read as the data arrives, so a declared length larger than the input allocates nothing.
      const int32_t shortCode = type == Tag('x', 'm', 'l', ' ') ? kJP2KShortBox : kJP2KBoxOverrun;
      JP2KVector<uint8_t> bytes;
      while (static_cast<int64_t>(bytes.size()) < payload) {
        const int64_t step = std::min<int64_t>(payload - static_cast<int64_t>(bytes.size()), 65536);
        const size_t at = bytes.size();
        // Counts over all kept boxes together, not per box, so many medium-sized boxes meet the
        // same limit of 1 << 28 bytes as one large box.
        keptBytes_ += static_cast<size_t>(step);
        if (keptBytes_ > (size_t{1} << 28)) JP2K_THROW(kJP2KBeyondLimits);
        bytes.resize(at + static_cast<size_t>(step));
        if (r.ReadBlock(bytes.data() + at, step) != step) JP2K_THROW(shortCode);
      }
      // Stored before parsing, because the readers below keep pointers to ICC profiles, XML and
      // UUID data inside these bytes.
      headerBytes_.push_back(std::move(bytes));
      const uint8_t* d = headerBytes_.back().data();
      const size_t n = headerBytes_.back().size();
      if (type == Tag('j', 'p', '2', 'h')) {
        ParseHeaderBox(d, n);
      } else if (type == Tag('j', 'p', 'l', 'h')) {
        ReadLayerHeader(d, n);
      } else if (type == Tag('x', 'm', 'l', ' ')) {
        xmlBoxes.push_back(JP2KXMLBox{static_cast<int32_t>(n), d});
      } else if (type == Tag('u', 'u', 'i', 'd')) {
        // The first 16 bytes are the identifier and the rest is the data. The payload test in kept
        // ensures that n - 16 is not negative.
        JP2KUUIDBox u{static_cast<int32_t>(n - 16), {}, d + 16};
        std::copy(d, d + 16, u.uuid);
        uuidBoxes.push_back(u);
      } else {
        ReadAssociation(d, n);
      }
    } else if (type == Tag('o', 'p', 'c', 't')) {
      if (payload > 0) {
        if (r.Ensure(1) != 0) JP2K_THROW(kJP2KBoxOverrun);
        opacityType = static_cast<int32_t>(r.ReadUInt(1));
      }
    }
    // Positions from the start of the box, so it does not matter how much of the payload was read
    // above.
    if (r.Seek(1, boxStart + static_cast<int64_t>(len)) < 0) JP2K_THROW(kJP2KBoxOverrun);
  }
}

// Method 1 carries a 32-bit enumerated colour space after the three leading bytes, and methods 2
// and 3 carry an ICC profile there. Other methods are still recorded, with neither field filled
// in.
void JP2KFileFormat::ReadColour(const uint8_t* p, size_t n) {
  if (n < 3) JP2K_THROW(kJP2KShortBox);
  JP2KColourSpec cs{};
  cs.method = p[0];
  cs.precedence = p[1];
  cs.approximation = p[2];
  if (cs.method == 1) {
    if (n < 7) JP2K_THROW(kJP2KShortBox);
    cs.enumCS = U32(p + 3);
  } else if (cs.method == 2 || cs.method == 3) {
    cs.icc = p + 3;
    cs.iccLength = static_cast<int32_t>(n - 3);
  }
  // Specifications beyond the 64th are dropped without an error.
  if (colourSpecs.size() < 64) colourSpecs.push_back(cs);
}

void JP2KFileFormat::ReadChannelDefinitions(const uint8_t* p, size_t n) {
  if (n < 2) JP2K_THROW(kJP2KShortBox);
  const size_t count = U16(p);
  // Each definition is three 16-bit numbers, so two of them need 2 + 12 = 14 bytes.
  if (n < 2 + 6 * count) JP2K_THROW(kJP2KShortBox);
  channelDefs.clear();
  for (size_t i = 0; i < count; ++i)
    channelDefs.push_back(JP2KChannelDef{U16(p + 2 + 6 * i), U16(p + 4 + 6 * i), U16(p + 6 + 6 * i)});
}

// Reads the capture resolution and only validates the display one: 'resd' must have the right size
// and non-zero denominators, but its values are not stored.
void JP2KFileFormat::ReadResolution(const uint8_t* d, size_t size) {
  hasResolution = true;
  for (size_t at = 0; at < size;) {
    const Box sub = ReadBox(d, at, size);
    const uint8_t* p = d + sub.dataStart;
    const size_t n = sub.dataEnd - sub.dataStart;
    if (sub.type == Tag('r', 'e', 's', 'c') || sub.type == Tag('r', 'e', 's', 'd')) {
      if (n != 10) JP2K_THROW(kJP2KMalformedBox);
      const uint16_t vn = U16(p), vd = U16(p + 2), hn = U16(p + 4), hd = U16(p + 6);
      if (vd == 0 || hd == 0) JP2K_THROW(kJP2KMalformedBox);
      if (sub.type == Tag('r', 'e', 's', 'c')) {
        // The exponents are signed bytes, so 0xFE means -2. A numerator of 300, a denominator of 1
        // and an exponent of 2 give 300 / 1 * 100 = 30000.
        const int8_t ve = static_cast<int8_t>(p[8]), he = static_cast<int8_t>(p[9]);
        captureResolutionV = static_cast<float>(vn) / static_cast<float>(vd) * std::pow(10.0f, static_cast<float>(ve));
        captureResolutionH = static_cast<float>(hn) / static_cast<float>(hd) * std::pow(10.0f, static_cast<float>(he));
      }
    }
    at = sub.dataEnd;
  }
}

void JP2KFileFormat::ReadLayerHeader(const uint8_t* d, size_t size) {
  // An opacity box and a channel definition box exclude each other: the first of either kind wins
  // and later ones are ignored. An empty opacity box also counts as the first, though it leaves
  // opacityType alone.
  bool opacityOrChannels = false;
  for (size_t at = 0; at < size;) {
    const Box sub = ReadBox(d, at, size);
    const uint8_t* p = d + sub.dataStart;
    const size_t n = sub.dataEnd - sub.dataStart;
    switch (sub.type) {
      case Tag('r', 'e', 's', ' '):
        ReadResolution(p, n);
        break;
      case Tag('o', 'p', 'c', 't'):
        if (!opacityOrChannels && n >= 1) opacityType = p[0];
        opacityOrChannels = true;
        break;
      case Tag('c', 'd', 'e', 'f'):
        if (!opacityOrChannels) ReadChannelDefinitions(p, n);
        opacityOrChannels = true;
        break;
      case Tag('c', 'g', 'r', 'p'):
        // A colour group nests its own boxes, so offsets here are relative to p, not d. Boxes
        // other than 'colr' are passed over.
        for (size_t c = 0; c < n;) {
          const Box colr = ReadBox(p, c, n);
          if (colr.type == Tag('c', 'o', 'l', 'r')) ReadColour(p + colr.dataStart, colr.dataEnd - colr.dataStart);
          c = colr.dataEnd;
        }
        break;
      default:
        break;
    }
    at = sub.dataEnd;
  }
}

namespace {

// An association of a label box and an XML box: its label and document, when it has both.
bool LabelledXML(const uint8_t* d, size_t size, std::string_view& label, const uint8_t*& xml, size_t& xmlLength) {
  // The first label and the first XML box win. The outputs may be partly written when the answer
  // is false, so callers use them only after true.
  bool haveLabel = false, haveXML = false;
  for (size_t at = 0; at < size;) {
    const Box sub = ReadBox(d, at, size);
    if (sub.type == Tag('l', 'b', 'l', ' ') && !haveLabel) {
      label = std::string_view(reinterpret_cast<const char*>(d + sub.dataStart), sub.dataEnd - sub.dataStart);
      haveLabel = true;
    } else if (sub.type == Tag('x', 'm', 'l', ' ') && !haveXML) {
      xml = d + sub.dataStart;
      xmlLength = sub.dataEnd - sub.dataStart;
      haveXML = true;
    }
    at = sub.dataEnd;
  }
  return haveLabel && haveXML;
}

}  // namespace

// Accepts an association whose first box is a label starting with "gml.data", and collects the
// labelled XML documents from the associations nested in it. Entries are gathered locally and
// published at the end, so an association turned down on the way leaves hasGML unset.
void JP2KFileFormat::ReadAssociation(const uint8_t* d, size_t size) {
  if (hasGML || size < 8) return;
  const Box first = ReadBox(d, 0, size);
  const std::string_view label(reinterpret_cast<const char*>(d + first.dataStart), first.dataEnd - first.dataStart);
  if (first.type != Tag('l', 'b', 'l', ' ') || label.substr(0, 8) != "gml.data") return;
  JP2KVector<JP2KGMLEntry> entries;
  for (size_t at = first.dataEnd; at < size;) {
    const Box sub = ReadBox(d, at, size);
    if (sub.type != Tag('a', 's', 'o', 'c')) {
      // Between the outer label and the first entry only associations may appear; after the first
      // entry, other boxes are skipped.
      if (entries.empty()) JP2K_THROW(kJP2KBoxOverrun);
      at = sub.dataEnd;
      continue;
    }
    std::string_view l;
    const uint8_t* xml = nullptr;
    size_t xmlLength = 0;
    if (LabelledXML(d + sub.dataStart, sub.dataEnd - sub.dataStart, l, xml, xmlLength)) {
      // The list starts with the root instance; without it there is no GML record.
      if (entries.empty() && !(l.size() > 16 && l.substr(0, 17) == "gml.root-instance")) return;
      // The label in the file has no terminator, so it is copied with one added. The XML is not
      // copied and is used by its length.
      JP2KVector<char> text(l.begin(), l.end());
      text.push_back('\0');
      gmlLabels.push_back(std::move(text));
      // The label and next pointers stay null until Finish, because both vectors can still grow
      // and move their elements.
      entries.push_back(JP2KGMLEntry{nullptr, static_cast<int32_t>(xmlLength), xml, nullptr});
    } else if (entries.empty()) {
      return;
    }
    at = sub.dataEnd;
  }
  if (entries.empty()) return;
  // The association's own label goes in last; Finish relies on this when it takes
  // gmlLabels.back().
  JP2KVector<char> text(label.begin(), label.end());
  text.push_back('\0');
  gmlLabels.push_back(std::move(text));
  gmlEntries = std::move(entries);
  hasGML = true;
}

// Turns the collected vectors into the linked lists and pointer tables of the public records.
// Adding elements to these vectors afterwards could leave those pointers dangling.
void JP2KFileFormat::Finish() {
  if (hasGML) {
    // Labels were kept in order: one per entry, then the association's own.
    for (size_t i = 0; i < gmlEntries.size(); ++i) {
      gmlEntries[i].label = gmlLabels[i].data();
      gmlEntries[i].next = i + 1 < gmlEntries.size() ? &gmlEntries[i + 1] : nullptr;
    }
    gml.label = gmlLabels.back().data();
    gml.first = gmlEntries.data();
  }
  for (size_t i = 0; i < colourSpecs.size(); ++i)
    colourSpecs[i].next = i + 1 < colourSpecs.size() ? &colourSpecs[i + 1] : nullptr;
  if (!hasPalette) return;
  // A mapping is optional, but one that is present needs at least as many entries as the palette
  // has columns.
  if (!mapCmp.empty() && mapCmp.size() < paletteColumns.size()) JP2K_THROW(kJP2KMalformedBox);
  // The column index matters only for entries with a non-zero type; with three columns, valid
  // indices are 0 to 2.
  for (size_t i = 0; i < mapCmp.size(); ++i)
    if (mapMtyp[i] != 0 && mapPcol[i] >= paletteColumns.size()) JP2K_THROW(kJP2KMalformedBox);
  paletteColumnPtrs.clear();
  for (const auto& col : paletteColumns) paletteColumnPtrs.push_back(col.data());
  palette.depths = paletteDepths.data();
  palette.columns = paletteColumnPtrs.data();
  // This is 0 when the file has a palette but no mapping box.
  palette.numMappings = static_cast<int32_t>(mapCmp.size());
  palette.cmp = mapCmp.data();
  palette.mtyp = mapMtyp.data();
  palette.pcol = mapPcol.data();
}
