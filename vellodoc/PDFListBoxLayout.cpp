/*
 * Redraws a list box by taking its old appearance stream apart and writing the options anew in the
 * same geometry. Content ahead of the /Tx block goes straight to the writer, and the rest stays in
 * oldText_, where row height and highlight colour are measured. From these come rowRect_ and
 * topIndex_, which place both the selection highlights and the option texts. The steps depend on
 * each other: reading, preparing the font, measuring, writing, committing. Where an option can't
 * be encoded in the font, the old text is put back under the new highlights.
 */
#include "vellodoc/PDFListBoxLayout.h"

#include "vellodoc/APContentStreamReader.h"
#include "vellodoc/ContentTokens.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/PDFField.h"
#include "velloria/objectstore/Object.h"
#include "zq/StringBuffer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vellodoc {

namespace {

// The highlight of a selected row when the old appearance names none.
constexpr float kDefaultHighlight[3] = {0.600006f, 0.756866f, 0.854904f};
// Old appearances are scanned token by token; a list box with more rows than this is not one a
// producer drew.
constexpr size_t kMaxTokens = 1 << 20;

AppearanceColor defaultHighlight() {
  AppearanceColor c;
  c.kind = AppearanceColor::kRGB;
  for (int i = 0; i < 3; ++i) c.components[i] = kDefaultHighlight[i];
  return c;
}

// The tokens of content split at space, tab, carriage return and line feed.
std::vector<std::string_view> splitTokens(std::string_view bytes) {
  // The tokens are views into `bytes`, which must stay alive and unchanged while they are used.
  // Strings are split as well: "(a b) Tj" gives "(a", "b)" and "Tj".
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < bytes.size() && out.size() < kMaxTokens) {
    const size_t start = bytes.find_first_not_of(" \t\r\n", i);
    if (start == std::string_view::npos) break;
    size_t end = bytes.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    out.push_back(bytes.substr(start, end - start));
    i = end;
  }
  return out;
}

// A content number ([+-]digits[.digits]); false for anything else.
bool parseNumber(std::string_view t, float& out) {
  // "-12.5" gives -12.5 and ".5" gives 0.5, while a lone "." or "1.2.3" is refused. `out` is
  // written on success alone.
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false, dot = false;
  double v = 0, scale = 1;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.' && !dot) {
      dot = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (dot) {
        scale /= 10;
        v += (c - '0') * scale;
      } else {
        v = v * 10 + (c - '0');
      }
    } else {
      return false;
    }
  }
  // The bound applies to the magnitude, since the sign is added afterwards.
  if (!digits || !std::isfinite(v) || v > 1e7) return false;
  out = static_cast<float>(t[0] == '-' ? -v : v);
  return true;
}

// The caller must make sure that first + count stays within the list. `out` can be partly
// overwritten on failure, so callers pass a scratch array and copy from it afterwards.
bool numbersAt(const std::vector<std::string_view>& tokens, size_t first, size_t count, float* out) {
  for (size_t k = 0; k < count; ++k)
    if (!parseNumber(tokens[first + k], out[k])) return false;
  return true;
}

// The leading decimal number of a selection token: white space and a sign allowed, then digits
// up to the first other character; 0 when there are none.
int64_t leadingIndex(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  int64_t n = 0;
  // Clamping at 2147483648 after each digit keeps the 64-bit value from overflowing, and the
  // result still lies above any int32_t option count, so the caller drops it.
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) n = std::min<int64_t>(n * 10 + (t[i] - '0'), INT32_MAX + 1LL);
  return negative ? -n : n;
}

}  // namespace

// Parses a comma-separated list of option indices. With five options, "0, 2,9" keeps 0 and 2.
// Order and duplicates are preserved, and the first index kept later decides how far the list is
// scrolled.
PDFListBoxLayout::PDFListBoxLayout(std::shared_ptr<PDFField> field, const zq::String& selection)
    : PDFTextBasedFieldLayout(std::move(field), zq::String(""), nullptr), highlight_(defaultHighlight()) {
  selection_.reserve(10);
  try {
    // Has to come before the loop, which checks each index against it. A negative length becomes 0
    // and so rejects every index.
    optionCount_ = std::max(0, field_->getArrayLength(zq::String("Opt"), true));
    const std::string_view text = selection.view();
    size_t start = 0;
    while (start <= text.size()) {
      size_t comma = text.find(',', start);
      if (comma == std::string_view::npos) comma = text.size();
      const std::string_view token = text.substr(start, comma - start);
      // An empty token is skipped here, because leadingIndex would turn it into 0 and select the
      // first option.
      if (!token.empty()) {
        const int64_t n = leadingIndex(token);
        if (n >= 0 && n < optionCount_) selection_.push_back(static_cast<int32_t>(n));
      }
      start = comma + 1;
    }
  } catch (...) {
    reportCurrent("PDFListBoxLayout::PDFListBoxLayout", kFatal);
  }
}

PDFListBoxLayout::~PDFListBoxLayout() = default;

// Takes the size from the old content in oldText_, so it finds something only after
// readExistingAppearance has run.
float PDFListBoxLayout::getAutoFontSize() {
  const float size = findExistingFontSize();
  return size > 0 ? size : 12;
}

int32_t PDFListBoxLayout::drawnRows() const {
  const float rowHeight = rowRect_.y1 - rowRect_.y0;
  if (!(rowHeight > 0)) return 0;
  // Rounds up so that a row cut off at the bottom is still drawn: a height of 50 with rows of 12
  // gives 5. The cap of a million keeps the cast within range.
  const double rows = std::ceil((contentRect_.y1 - contentRect_.y0) / rowHeight);
  return rows > 0 ? static_cast<int32_t>(std::min(rows, 1e6)) : 0;
}

// Returns 1 after the commit, and 0 when no row height could be found or an exception was
// reported. In the first of those cases it returns before commitAppearance, so the stored stream
// is not replaced.
int PDFListBoxLayout::generateAppearance() {
  try {
    readExistingAppearance();
    (void)prepareFont();
    // Without rows there is nothing this layout can redraw: the reader draws the list itself.
    if (!parseRowGeometry()) return 0;
    writeListContent();
    commitAppearance();
    return 1;
  } catch (...) {
    reportCurrent("PDFListBoxLayout::generateAppearance", kError);
    return 0;
  }
}

void PDFListBoxLayout::readExistingAppearance() {
  vqt::StringBuffer buffer(64);
  APContentStreamReader reader(buffer);
  if (!field_->getStreamProperty(combineKeys({"AP", "N"}), reader, false)) return;
  oldText_ = std::string(buffer.view());
  if (oldText_.empty()) return;
  // The rest of the old resources goes with the kept content when the stream is replaced.
  readOldResources();
  const size_t t = oldText_.find("/Tx");
  // The split needs something ahead of /Tx and a BMC behind it. Otherwise oldText_ keeps the whole
  // stream and nothing goes to the writer.
  if (t != std::string::npos && t > 0 && oldText_.find("BMC", t + 3) != std::string::npos) {
    const std::string_view before = std::string_view(oldText_).substr(0, t);
    if (before.find_first_not_of(" \t\r\n\f") != std::string_view::npos) {
      writer_.put(before);
      if (before.back() != '\n') writer_.put("\n");
    }
    // From here on oldText_ starts at "/Tx", so the part just copied can't be written a second
    // time or mistaken for a row highlight.
    oldText_.erase(0, t);
  }
}

// Looks for a highlight rectangle ahead of the first BT, and failing that for the spacing of the
// text lines after it. Returns false if neither gives a positive row height.
bool PDFListBoxLayout::parseRowGeometry() {
  const size_t s = oldText_.find("BT");
  if (s == std::string::npos) return false;
  const std::string_view text(oldText_);
  if (!findHighlightRect(text.substr(0, s)) && !findRowPitch(text.substr(s))) return false;
  const float rowHeight = rowRect_.y1 - rowRect_.y0;
  if (!(rowHeight > 0)) return false;
  // Rounds down, unlike drawnRows, because scrolling has to count rows that fit completely.
  const double visible = std::max(0.0, std::floor(static_cast<double>(contentRect_.y1 - contentRect_.y0) / rowHeight));
  topIndex_ = 0;
  // Scrolls to the first selected option, but no further than needed to fill the box. With 10
  // options and 4 visible, selecting 8 gives min(8, 6) = 6 and selecting 2 gives 2. If everything
  // fits or nothing is selected, the list starts at 0.
  if (visible < optionCount_ && !selection_.empty())
    topIndex_ = std::min<int32_t>(selection_.front(), optionCount_ - static_cast<int32_t>(visible));
  writeSelectionHighlights();
  // Drops the old highlights, which have just been written anew. The views taken from oldText_
  // above are invalid after this.
  oldText_.erase(0, s);
  return true;
}

// Searches for "x y w h re" followed by a fill, noting the latest fill colour on the way, so that
// at a match highlight_ holds the colour of that rectangle.
bool PDFListBoxLayout::findHighlightRect(std::string_view bytes) {
  if (bytes.find("re") == std::string_view::npos) return false;
  const std::vector<std::string_view> tokens = splitTokens(bytes);
  const float size = fontSize();
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view op = tokens[i];
    float v[5];
    if (op == "rg" && i >= 3) {
      if (numbersAt(tokens, i - 3, 3, v)) {
        highlight_ = {};
        highlight_.kind = AppearanceColor::kRGB;
        std::copy(v, v + 3, highlight_.components);
      }
    } else if (op == "g" && i >= 1) {
      if (numbersAt(tokens, i - 1, 1, v)) {
        highlight_ = {};
        highlight_.kind = AppearanceColor::kGray;
        highlight_.components[0] = v[0];
      }
    } else if ((op == "f" || op == "F" || op == "f*") && i > 4 && tokens[i - 1] == "re") {
      if (!numbersAt(tokens, i - 5, 4, v)) continue;
      const float x = v[0], w = v[2], h = v[3];
      // A row is taller than the font size but less than twice as tall. At size 12 a height of 14
      // passes, while a background of 200 does not.
      if (size < h && h < 2 * size) {
        // The match may belong to any row, so only its x position, width and height are kept and
        // the rectangle is moved to the top of the content area.
        const float top = contentRect_.y1;
        rowRect_ = {x, top - h, x + w, top};
        return true;
      }
    }
  }
  return false;
}

// Derives the row height from the distance between two text positions. With size 12, lines at y
// 100 and 86 give a pitch of 14.
bool PDFListBoxLayout::findRowPitch(std::string_view bytes) {
  auto twice = [&](std::string_view op) {
    const size_t first = bytes.find(op);
    return first != std::string_view::npos && bytes.find(op, first + 2) != std::string_view::npos;
  };
  if (!twice("Tj") && !twice("TJ")) return false;
  const std::vector<std::string_view> tokens = splitTokens(bytes);
  const float size = fontSize();
  float m[6] = {1, 0, 0, 1, 0, 0};
  float first = 0;
  float pitch = 0;
  for (size_t i = 0; i < tokens.size() && pitch == 0; ++i) {
    const std::string_view op = tokens[i];
    if (op == "Tm" && i > 5) {
      float v[6];
      if (numbersAt(tokens, i - 6, 6, v)) std::copy(v, v + 6, m);
    } else if ((op == "Td" || op == "TD") && i > 1) {
      float v[2];
      if (!numbersAt(tokens, i - 2, 2, v)) continue;
      const float tx = v[0], ty = v[1];
      const bool identity = m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
      float y = ty;
      // Without a matrix the offsets are taken as they are, which suits rows that each have their
      // own text object. After "1 0 0 1 2 100 Tm", a "0 -14 Td" gives y = -14 + 100 = 86, and the
      // matrix moves along for the next offset.
      if (op == "Td" && !identity) {
        y = m[3] * ty + m[1] * tx + m[5];
        m[4] = m[2] * ty + m[0] * tx + m[4];
        m[5] = y;
      }
      // Zero stands for "no line seen yet", so a line at y 0 is not used as the starting point.
      if (first == 0) {
        first = y;
        continue;
      }
      const float p = std::fabs(first - y);
      // Distances are measured from the first line, and those outside one to two font sizes are
      // passed over, such as a small shift within a row.
      if (size < p && p < 2 * size) pitch = p;
    }
  }
  if (pitch == 0) return false;
  const float top = contentRect_.y1;
  rowRect_ = {contentRect_.x0, top - pitch, contentRect_.x1, top};
  // findHighlightRect may have picked up a background colour before it gave up, so the default is
  // set again.
  highlight_ = defaultHighlight();
  return true;
}

void PDFListBoxLayout::writeSelectionHighlights() {
  AppearanceWriter& w = writer_;
  // Noted before the first write, because writeListContent counts open states and marked sequences
  // from this position.
  blockStart_ = w.content().size();
  writeMarkedContent(w, std::string_view("Tx"));
  writeSaveState(w);
  writeRectangle(w, contentRect_.x0, contentRect_.y0, contentRect_.x1, contentRect_.y1);
  writeClip(w);
  writeEndPath(w);
  if (!selection_.empty()) {
    writeFillColor(w, highlight_);
    const float rowHeight = rowRect_.y1 - rowRect_.y0;
    const int32_t rows = drawnRows();
    // Without a usable row count at the top of the list there is no lower limit; writeRows applies
    // the same rule, so highlights and texts cover the same options.
    const bool bounded = !(rows == 0 && topIndex_ == 0);
    for (const int32_t g : selection_) {
      // With the top at 6 and 5 rows, options 6 to 10 are in view. Option 8 is then highlighted
      // two row heights below the first row.
      if (g < topIndex_ || (bounded && static_cast<int64_t>(g) > static_cast<int64_t>(topIndex_) + rows - 1)) continue;
      writeRectangleXYWH(w, rowRect_.x0, rowRect_.y0 - rowHeight * static_cast<float>(g - topIndex_),
                         rowRect_.x1 - rowRect_.x0, rowHeight);
      writeFill(w);
    }
  }
  // Sets fill and stroke back to black, since the highlight colour would otherwise carry over to
  // the text.
  w.put("0 g 0 G\n");
}

// Replaces everything from the first BT to the last ET with new rows and keeps what follows,
// usually the operators that close the block.
void PDFListBoxLayout::writeListContent() {
  AppearanceWriter& w = writer_;
  const size_t end = oldText_.rfind("ET");
  if (!oldText_.empty() && end != std::string::npos) {
    w.markContent();
    if (writeRows()) {
      const std::string_view tail = std::string_view(oldText_).substr(end + 2);
      if (tail.find_first_not_of(" \t\r\n\f") != std::string_view::npos) {
        w.put(tail);
        if (tail.back() != '\n') w.put("\n");
      }
    } else {
      // Rows written before the failing option are discarded, so the old text does not end up on
      // top of a half-drawn list.
      w.rollBackContent();
      // writeRows gives up between beginning and ending a text object, so the flag must be cleared
      // along with the content.
      w.inTextObject = false;
      w.put(oldText_);
      if (oldText_.back() != '\n') w.put("\n");
    }
  }
  // The highlight block opened a marked-content sequence and a saved state; an old appearance
  // that does not close them (or closes more) must not leave the stream unbalanced.
  const std::string_view block = std::string_view(w.content()).substr(std::min(blockStart_, w.content().size()));
  // Surplus closing operators are held at zero and don't cancel later opening ones. If the old
  // tail closes nothing, the "BMC" and "q" written for the highlights leave one of each open, and
  // "Q" then "EMC" are added, the inner one first.
  int saved = 0, marked = 0;
  for (const ContentToken& t : tokenizeContent(block)) {
    if (t.kind != ContentToken::kWord) continue;
    const std::string_view op = block.substr(t.begin, t.end - t.begin);
    if (op == "q") ++saved;
    else if (op == "Q") saved = std::max(0, saved - 1);
    else if (op == "BMC" || op == "BDC") ++marked;
    else if (op == "EMC") marked = std::max(0, marked - 1);
  }
  for (; saved > 0; --saved) w.put("Q\n");
  for (; marked > 0; --marked) w.put("EMC\n");
}

// Writes one text object per visible option, moving `row` down by the row height each time.
// Returns false as soon as an option can't be encoded, leaving its text object open for the caller
// to roll back.
bool PDFListBoxLayout::writeRows() {
  AppearanceWriter& w = writer_;
  const float rowHeight = rowRect_.y1 - rowRect_.y0;
  const float top = contentRect_.y1;
  velloria::pdf::store::Rect row{rowRect_.x0, top - rowHeight, rowRect_.x1, top};
  const int32_t rows = drawnRows();
  const bool bounded = !(rows == 0 && topIndex_ == 0);
  const int64_t last = static_cast<int64_t>(topIndex_) + rows - 1;
  std::string bytes;
  for (int64_t m = topIndex_; m < optionCount_ && (!bounded || m <= last); ++m) {
    writeBeginText(w);
    // Font and colour are graphics state and outlast the end of a text object, so the first row
    // sets them for the rest.
    if (m == topIndex_) {
      const std::string da = defaultAppearanceContent();
      if (!da.empty()) {
        w.put(da);
        w.put("\n");
      }
    }
    const std::string element = "Opt /" + std::to_string(m);
    std::string text;
    const int kind = field_->getPropertyType(zq::String(element.c_str()), true);
    if (kind == velloria::pdf::store::kStringTag) {
      text = std::string(field_->getStringProperty(zq::String(element.c_str()), true).view());
    } else if (kind == velloria::pdf::store::kArrayTag) {
      // An option is either a string or an array of export value and display text, and the text
      // shown is element 1. Any other type leaves the row blank, but it still takes up its height.
      const std::string display = element + " /1";
      if (field_->getPropertyType(zq::String(display.c_str()), true) == velloria::pdf::store::kStringTag)
        text = std::string(field_->getStringProperty(zq::String(display.c_str()), true).view());
    }
    if (!text.empty()) {
      if (!encodeStringInFontEncoding(text, bytes)) return false;
      writeSingleLineText(bytes, row);
    }
    row.y0 -= rowHeight;
    row.y1 -= rowHeight;
    writeEndText(w);
  }
  return true;
}

float PDFListBoxLayout::findExistingFontSize() {
  const size_t begin = oldText_.find("BT");
  const size_t end = oldText_.rfind("ET");
  if (begin == std::string::npos || end == std::string::npos || end <= begin) return 0;
  const std::vector<std::string_view> tokens = splitTokens(std::string_view(oldText_).substr(begin, end - begin));
  for (size_t i = 2; i < tokens.size(); ++i) {
    if (tokens[i] != "Tf") continue;
    float size = 0;
    // The first Tf decides: if its size is unreadable or zero the result is 0, and later ones are
    // not tried.
    return parseNumber(tokens[i - 1], size) && size > 0 ? size : 0;
  }
  return 0;
}

// The top index is stored together with the stream, so /TI matches the rows that were just drawn.
void PDFListBoxLayout::writeAppearanceDictionary(const std::string& streamKey) {
  PDFTextBasedFieldLayout::writeAppearanceDictionary(streamKey);
  writeTopIndex();
}

void PDFListBoxLayout::writeResources(const std::string& streamKey) {
  const std::string resources = streamKey + " /Resources";
  if (newStream_) carryOverResources(resources);
  writeFontResources(resources);
}

void PDFListBoxLayout::writeTopIndex() {
  // An inherited field type means the field's own entries sit on the parent, so /TI is written or
  // deleted there.
  const zq::String path(isFieldTypeInherited() ? "Parent /TI" : "TI");
  if (topIndex_ != 0) {
    field_->setIntegerProperty(path, topIndex_);
  } else {
    // Zero is the default for /TI, so the entry is removed and an old scroll position does not
    // linger.
    field_->deleteProperty(path);
  }
}

}  // namespace vellodoc
