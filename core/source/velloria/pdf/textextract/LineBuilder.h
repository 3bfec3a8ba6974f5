// Gathers consecutive strings into one text line and tells, for each new string, whether it
// continues the line (tightly or after a word gap) or starts a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/BBoxConsumer.h"
#include "velloria/pdf/textextract/OrientedBox.h"
#include "velloria/pdf/textextract/TextRunInfo.h"

namespace velloria::pdf::textextract {

struct LineRunEntry {
  content::ContentPoint start, end;
  bool isRegion = false;
  float regionBox[4] = {0, 0, 0, 0};
};

class LineBuilder {
 public:
  // Classification codes.
  enum Code : int32_t {
    kStartsLine = 0,   // the line is empty: the string starts it
    kNewLine = 1,      // the string starts a new line
    kTight = 2,        // continues the line with no gap
    kWordGap = 3,      // continues the line after a word gap
    kLargeGap = 4,     // the gap before the string is large
    kAttached = 5,     // attached without changing the line's geometry
    kRuby = 6,         // a small string stacked on the line
    kSpacesLine = 7,   // spaces that would start a new line
  };

  LineBuilder() = default;

  // `allowRuby`: a small string of kana (or one starting with U+00D7) above or below the line may
  // be stacked on it as ruby (code 6).
  int32_t Classify(const TextRunInfo& run, bool allowRuby = false);
  // A large gap keeps the string on the line only when a graphic lies near it (a table rule, an
  // inline figure): code 4, else 1.
  int32_t CheckGap(const TextRunInfo& run, const std::vector<GraphicBox>& boxes) const;
  void AddRun(const TextRunInfo& run, int32_t code, bool startsLine);
  void Reset();

  bool empty = true;
  OrientedBox lineBox, baseBox;
  bool noUnicode = false, firstNoUnicode = false, whitespaceOnly = false;
  uint32_t firstChar = 0, secondLastChar = 0, lastChar = 0;
  bool firstIsMarker = false, lastIsMarker = false, startsWithQuote = false;
  uint32_t classFlags = 0;
  uint32_t charCount = 0, nonSpaceCount = 0, fullStops = 0;
  bool hasMatrix = false;
  float linear[4] = {1, 0, 0, 1};
  float ascentLength = 0, descentLength = 0;
  float userBox[4] = {0, 0, 0, 0};
  const void* fontKey = nullptr;
  RunningStats glyphSize;
  bool dropCap = false;
  std::vector<LineRunEntry> runList;
  std::vector<content::ContentPoint> lineStarts;
  // Strings of spaces that would have started a line of their own (code 7), each a line of its
  // own beside this one: the paragraph collector makes them paragraphs without text.
  std::vector<std::unique_ptr<LineBuilder>> subLines;
  // Where a string continues the line after a word gap: a space is read there.
  std::vector<content::ContentPoint> wordStarts;
  bool newEntry = true;
  uint32_t lastTrailingSpaces = 0;
  uint32_t countedTrailingSpaces = 0;  // the spaces of charCount after the line's last character
  // (content entry, link annotation) pairs of the line's strings, no pair twice.
  std::vector<std::pair<uint32_t, uint32_t>> linkHits;  // spaces that ended the last string

 private:
  int32_t Compare(const TextRunInfo& run, bool allowRuby);
  // The line's average advance: its length along over the characters that length spans.
  float AverageAdvance() const;
  OrientedBox candidateLine_, candidateBase_;
};

}  // namespace velloria::pdf::textextract
