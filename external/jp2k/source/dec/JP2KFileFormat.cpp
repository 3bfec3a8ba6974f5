#include "jp2k/source/dec/JP2KFileFormat.h"

namespace {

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
  if (end - pos < 8) JP2K_THROW(kJP2KBadBoxHeader);
  uint64_t len = U32(d + pos);
  uint32_t type = U32(d + pos + 4);
  size_t header = 8;
  if (len == 1) {
    if (end - pos < 16) JP2K_THROW(kJP2KBadBoxHeader);
    len = (uint64_t{U32(d + pos + 8)} << 32) | U32(d + pos + 12);
    header = 16;
    if (len < 16) JP2K_THROW(kJP2KBadBoxHeader);
  } else if (len == 0) {
    len = end - pos;
  } else if (len < 8) {
    JP2K_THROW(kJP2KBadBoxHeader);
  }
  if (len > end - pos) JP2K_THROW(kJP2KBoxOverrun);
  return Box{type, pos + header, pos + static_cast<size_t>(len)};
}

}  // namespace

void JP2KFileFormat::Parse(const uint8_t* d, size_t size) {
  size_t pos = 0;
  bool first = true;
  while (pos < size) {
    Box box = ReadBox(d, pos, size);
    if (first && box.type != Tag('j', 'P', ' ', ' ')) JP2K_THROW(kJP2KMalformedBox);
    first = false;
    if (box.type == Tag('j', 'p', '2', 'c')) {
      codestreamOffset = box.dataStart;
      codestreamLength = box.dataEnd - box.dataStart;
      return;  // the contiguous codestream: parsing goes on with it
    }
    if (box.type == Tag('j', 'p', '2', 'h')) {
      size_t at = box.dataStart;
      bool firstSub = true;
      while (at < box.dataEnd) {
        Box sub = ReadBox(d, at, box.dataEnd);
        const uint8_t* p = d + sub.dataStart;
        const size_t n = sub.dataEnd - sub.dataStart;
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
          case Tag('c', 'o', 'l', 'r'): {
            if (n < 3) JP2K_THROW(kJP2KShortBox);
            JP2KColourSpec cs;
            cs.method = p[0];
            cs.precedence = p[1];
            cs.approximation = p[2];
            if (cs.method == 1) {
              if (n < 7) JP2K_THROW(kJP2KShortBox);
              cs.enumCS = U32(p + 3);
            }
            if (colourSpecs.size() < 64) colourSpecs.push_back(cs);
            break;
          }
          case Tag('p', 'c', 'l', 'r'):
            hasPalette = true;
            break;
          case Tag('c', 'd', 'e', 'f'): {
            if (n < 2) JP2K_THROW(kJP2KShortBox);
            const size_t count = U16(p);
            if (n < 2 + 6 * count) JP2K_THROW(kJP2KShortBox);
            channelDefs.clear();
            for (size_t i = 0; i < count; ++i)
              channelDefs.push_back(
                  JP2KChannelDef{U16(p + 2 + 6 * i), U16(p + 4 + 6 * i), U16(p + 6 + 6 * i)});
            break;
          }
          default:
            break;
        }
        at = sub.dataEnd;
      }
    } else if (box.type == Tag('o', 'p', 'c', 't')) {
      if (box.dataEnd > box.dataStart) opacityType = d[box.dataStart];
    }
    pos = box.dataEnd;
  }
  JP2K_THROW(kJP2KMalformedBox);  // no codestream box
}
