/*
 * Decides where each string shown on a page belongs relative to the text line being gathered, then
 * adds it to that line. Classify works out the boxes the line would have with the string in it and
 * measures them in Compare. CheckGap settles the large gaps Classify reports, and AddRun stores
 * the string and takes over those candidate boxes. AddRun must therefore follow a Classify of the
 * same string, with no other Classify in between. After a new-line answer the caller resets the
 * line and classifies the string again.
 */
#include "velloria/pdf/textextract/LineBuilder.h"

#include <algorithm>
#include <cmath>

namespace velloria::pdf::textextract {

// Assigning a fresh object puts the fields back to their declared defaults, so a field added later
// needs only its initialiser.
void LineBuilder::Reset() { *this = LineBuilder(); }

int32_t LineBuilder::Classify(const TextRunInfo& run, bool allowRuby) {
  candidateLine_ = OrientedBox{}, candidateBase_ = OrientedBox{};
  if (empty) return kStartsLine;
  // The two flags have opposite senses, so equality means that one side has Unicode text and the
  // other has not; the two never share a line.
  if (run.hasUnicode == firstNoUnicode) return kNewLine;
  // Text does not join a line that so far holds only spaces.
  if (run.nonSpaceCount > 0 && nonSpaceCount == 0) return kNewLine;
  if (run.box.empty()) return noUnicode ? kNewLine : kAttached;
  if (!run.hasUnicode && !runList.empty() && run.position.entryIndex == runList.back().end.entryIndex)
    return kAttached;
  if (hasMatrix && run.hasUnicode) {
    // A string drawn with another scale or slant belongs to another line.
    const bool identity = linear[0] == 1 && linear[1] == 0 && linear[2] == 0 && linear[3] == 1;
    for (int k = 0; k < 4 && !identity; ++k) {
      if (std::fabs(run.linear[k] - linear[k]) > 1e-4f * (std::fabs(linear[k]) + 1)) return kNewLine;
    }
  }
  // Kept in members because AddRun commits them; the line's own boxes stay unchanged until then.
  candidateBase_ = OrientedBox::Extend(baseBox, run.box);
  candidateLine_ = lineBox.empty() ? run.box : OrientedBox::Extend(lineBox, run.box);
  const bool ruby = allowRuby && run.hasUnicode &&
                    ((run.classFlags & (kRunHiragana | kRunKatakana)) != 0 || run.firstChar == 0x00D7);
  int32_t code = candidateBase_.empty() || candidateLine_.empty() ? kNewLine : Compare(run, ruby);
  // Spaces never stretch the line: they attach without geometry, or are set apart where text would
  // have started a new line.
  if (run.nonSpaceCount == 0) code = code == kNewLine ? kSpacesLine : kAttached;
  return code;
}

float LineBuilder::AverageAdvance() const {
  if (lineBox.empty() || charCount == 0) return 0;
  // The line box ends at the last character: spaces after it take no part in its length.
  const uint32_t spanned = charCount > countedTrailingSpaces ? charCount - countedTrailingSpaces : charCount;
  // With 12 characters, 2 of them trailing spaces, and a length of 50, the advance is 50 / 10 = 5.
  return std::fabs(lineBox.alongLength() / static_cast<float>(spanned));
}

int32_t LineBuilder::Compare(const TextRunInfo& run, bool allowRuby) {
  const OrientedBox& u = candidateBase_;
  float w = AverageAdvance();
  const OrientedBox l = OrientedBox::ToFrame(baseBox, u, true);
  const OrientedBox s = OrientedBox::ToFrame(run.box, u, true);
  if (l.empty() || s.empty()) return kNewLine;
  const float hs = s.acrossLength(), hl = l.acrossLength(), hu = u.acrossLength();
  // Ruby: much smaller than the line and stacked close over or under it.
  if (allowRuby && hl > 1.6f * hs && hu < hl + 2 * hs) return kRuby;
  if (hs > 2 * hl) return kNewLine;
  // The heights must overlap by at least a tenth of their sum. Two strings 10 high with a union of
  // 12 give 0.6 and stay together; a union of 19 gives 0.95 and splits them.
  if (hs + hl + hu / (1 << 23) < hu || hu / (hs + hl) > 0.9f) return kNewLine;
  if (w == 0 && run.nonSpaceCount > 0) w = s.alongLength() / static_cast<float>(run.nonSpaceCount);
  // Without a usable advance (NaN included) no gap can be judged, so only the order along the line
  // decides.
  if (!(w > 0)) return s.along[0] < l.along[1] ? kNewLine : kTight;
  const float gap = s.along[0] - l.along[1];
  // A small step back, as from kerning, is tolerated: with an advance of 8, up to 11 units.
  if (gap < 0 && -gap > 1.375f * w) return kNewLine;
  // At an advance of 6 a gap counts as large above 18, or above 60 when the line ends in a marker.
  if (gap > w * (lastIsMarker ? 10.0f : 3.0f)) return kLargeGap;
  // A word gap is measured against the narrower of the line's average advance and the string's
  // own: after a few wide letters ("When", capitals) the line's average alone makes an ordinary
  // kerned word space look tight, and the words run together. Not after much larger type: a drop
  // capital sits tight against the rest of its word.
  float wordAdvance = w;
  const bool comparableSize = glyphSize.count == 0 || !(run.fontSize > 0) || run.fontSize * 1.5f >= glyphSize.max;
  if (comparableSize && run.nonSpaceCount > 0 && s.alongLength() > 0)
    wordAdvance = std::min(w, s.alongLength() / static_cast<float>(run.chars > 0 ? run.chars : run.nonSpaceCount));
  return gap >= 0.4f * wordAdvance ? kWordGap : kTight;
}

int32_t LineBuilder::CheckGap(const TextRunInfo& run, const std::vector<GraphicBox>& boxes) const {
  const float w = AverageAdvance();
  const OrientedBox r = OrientedBox::ToFrame(run.box, baseBox, true);
  if (r.empty()) return kNewLine;
  for (const GraphicBox& g : boxes) {
    const OrientedBox b = OrientedBox::ToFrame(OrientedBox::FromRect(g.x0, g.y0, g.x1, g.y1), r, true);
    if (b.empty()) return kNewLine;  // text at an odd angle: no box matches
    if (b.across[1] < r.across[0] || r.across[1] < b.across[0]) continue;
    // The box must start near the string's end and also end near its start. With an advance of 5
    // and a string from 100 to 140, a box from 95 to 150 passes (45 and 50), while one from 0 to
    // 600 does not.
    if (std::fabs(r.along[1] - b.along[0]) <= 10 * w && std::fabs(r.along[0] - b.along[1]) <= 10 * w) return kLargeGap;
  }
  return kNewLine;
}

void LineBuilder::AddRun(const TextRunInfo& run, int32_t code, bool startsLine) {
  if (code == kSpacesLine) {
    auto sub = std::make_unique<LineBuilder>();
    sub->AddRun(run, kStartsLine, false);
    subLines.push_back(std::move(sub));
    // The next string opens a new run entry, so that the line's ranges do not run across the
    // spaces set apart.
    newEntry = true;
    return;
  }
  if (startsLine) lineStarts.push_back(run.position);
  // A gap that the text already fills with a space needs no inferred one.
  if ((code == kWordGap || code == kLargeGap) && run.leadingSpaces == 0 && lastTrailingSpaces == 0)
    wordStarts.push_back(run.position);
  // A string without characters adds to the count: one trailing space followed by a string of two
  // makes three.
  lastTrailingSpaces = run.chars > 0 ? run.trailingSpaces : lastTrailingSpaces + run.leadingSpaces + run.trailingSpaces;
  // Attached strings leave charCount alone, so their spaces must stay out of countedTrailingSpaces
  // too, or AverageAdvance would subtract spaces that were never counted.
  if (code != kAttached) {
    countedTrailingSpaces = run.chars > 0 ? run.trailingSpaces
                                          : countedTrailingSpaces + run.leadingSpaces + run.trailingSpaces;
    if (empty) {
      noUnicode = firstNoUnicode = !run.hasUnicode;
      whitespaceOnly = run.nonSpaceCount == 0;
      charCount = run.leadingSpaces + run.chars + run.trailingSpaces;
      nonSpaceCount = run.nonSpaceCount, fullStops = run.fullStops;
      fontKey = run.fontKey;
      glyphSize = RunningStats{};
      if (run.hasUnicode && run.fontSize > 0) glyphSize.AddWeighted(run.fontSize, std::max<uint32_t>(1, charCount));
      classFlags = run.classFlags & ~kRunStartsWithPunct;
      firstChar = run.firstChar, secondLastChar = run.secondLastChar, lastChar = run.lastChar;
      firstIsMarker = run.firstIsMarker, lastIsMarker = run.lastIsMarker;
      startsWithQuote = IsOpeningQuote(firstChar);
      std::copy(run.userBox, run.userBox + 4, userBox);
      if (run.hasUnicode) {
        hasMatrix = true;
        std::copy(run.linear, run.linear + 4, linear);
        lineBox = run.box;
        if (lineBox.empty()) {
          // A unit box stands in for the empty one, and the zero count below makes Classify start
          // a new line at the next string with text.
          lineBox.flags = 0;
          lineBox.along[0] = 0, lineBox.along[1] = 1, lineBox.across[0] = 0, lineBox.across[1] = 1;
          nonSpaceCount = 0;
          whitespaceOnly = true;
        }
        ascentLength = std::hypot(run.ascent[0], run.ascent[1]);
        descentLength = std::hypot(run.descent[0], run.descent[1]);
      } else {
        hasMatrix = false;
        lineBox = OrientedBox::FromRect(userBox[0], userBox[1], userBox[2], userBox[3]);
        ascentLength = userBox[3] - userBox[1], descentLength = 0;
      }
      baseBox = lineBox;
      empty = false;
    } else {
      noUnicode = !run.hasUnicode;
      classFlags |= run.classFlags & ~kRunStartsWithPunct;
      // A large capital of a few letters followed by smaller text: the line takes the text's height.
      if (!dropCap && code != kRuby && glyphSize.count >= 1 && glyphSize.count <= 12 &&
          glyphSize.min == glyphSize.max && fontKey && run.fontSize > 0 && glyphSize.mean > 1.9f * run.fontSize &&
          !run.box.empty()) {
        // For example, a 24 point capital before 12 point text (24 > 22.8). The size statistics
        // start over so that they describe the text, and the candidate boxes must be narrowed
        // before they are committed below.
        dropCap = true;
        glyphSize = RunningStats{};
        fontKey = nullptr;
        const OrientedBox r = OrientedBox::ToFrame(run.box, candidateBase_, true);
        if (!r.empty()) {
          candidateBase_.across[0] = candidateLine_.across[0] = r.across[0];
          candidateBase_.across[1] = candidateLine_.across[1] = r.across[1];
        }
        ascentLength = std::hypot(run.ascent[0], run.ascent[1]);
        descentLength = std::hypot(run.descent[0], run.descent[1]);
      }
      userBox[0] = std::min(userBox[0], run.userBox[0]), userBox[1] = std::min(userBox[1], run.userBox[1]);
      userBox[2] = std::max(userBox[2], run.userBox[2]), userBox[3] = std::max(userBox[3], run.userBox[3]);
      charCount += run.leadingSpaces + run.chars + run.trailingSpaces;
      nonSpaceCount += run.nonSpaceCount, fullStops += run.fullStops;
      if (code != kRuby) {
        // Ruby rides on its line: the line keeps its boxes, font and characters.
        if (!candidateBase_.empty()) baseBox = candidateBase_;
        if (run.hasUnicode && !candidateLine_.empty()) lineBox = candidateLine_;
        // Null marks mixed fonts and stays null for the rest of the line.
        if (run.fontKey != fontKey) fontKey = nullptr;
        if (run.hasUnicode && run.fontSize > 0)
          glyphSize.AddWeighted(run.fontSize, std::max<uint32_t>(1, run.leadingSpaces + run.chars + run.trailingSpaces));
        if (firstChar == 0) firstChar = run.firstChar, firstIsMarker = run.firstIsMarker;
        // Must run before lastChar is replaced: adding "c" to "ab" makes "b" the second last
        // character.
        secondLastChar = run.secondLastChar ? run.secondLastChar : lastChar;
        if (run.lastChar) lastChar = run.lastChar, lastIsMarker = run.lastIsMarker;
      }
    }
  }
  const content::ContentPoint end = run.EndPosition();
  if (newEntry || runList.empty()) {
    LineRunEntry e;
    e.start = run.position, e.end = end;
    runList.push_back(e);
  } else {
    // Attached strings and ruby extend the range as well, although they leave the line's boxes
    // alone.
    runList.back().end = end;
  }
  newEntry = false;
}

}  // namespace velloria::pdf::textextract
