// A position in the content of one page, and a pair of them. Every text feature reports and takes
// positions this way: the display-list entry, the string inside a text-show entry, the glyph inside
// the string and, below a glyph, one character of its normalised text.
#pragma once

#include <cstdint>

namespace velloria::pdf::content {

struct ContentPoint {
  int32_t page = 0;         // zero-based page index
  uint32_t entryIndex = 0;  // ordinal of the display-list entry on the page
  uint32_t stringIndex = 0; // string inside a text-show entry (numbers of an array do not count)
  uint32_t glyphIndex = 0;  // glyph (one character code) inside the string
  uint8_t charIndex = 0;    // character inside the glyph's normalised text
  uint8_t isAfter = 0;      // 0 the edge before the addressed item, 1 the edge after it
  uint8_t charCount = 0;    // characters of the glyph; 0: the position addresses the whole glyph

  bool glyphLevel() const { return charCount == 0; }

  // The edge before a glyph is the edge before its character 0, the edge after a glyph the edge
  // after its last character; the edge after character i comes before the edge before i+1.
  bool operator<(const ContentPoint& b) const;
  bool operator==(const ContentPoint& b) const;
  bool operator!=(const ContentPoint& b) const { return !(*this == b); }
  bool operator>(const ContentPoint& b) const { return b < *this; }
  bool operator<=(const ContentPoint& b) const { return !(b < *this); }
  bool operator>=(const ContentPoint& b) const { return !(*this < b); }
};

struct ContentRange {
  ContentPoint start;
  ContentPoint end;
  bool operator==(const ContentRange& o) const { return start == o.start && end == o.end; }
};

}  // namespace velloria::pdf::content
