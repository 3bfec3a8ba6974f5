// The text-based layout's placement of the value: the text block with its clip, single-line text
// with quadding and vertical centring, multi-line text through the host's line splitter, and comb
// text one character per cell.
#include "vellodoc/PDFTextBasedFieldLayout.h"

#include "vellodoc/ContentTokens.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/LineSplitter.h"
#include "vellodoc/PDFField.h"
#include "velloria/pdf/text/PDFFont.h"

#include <algorithm>
#include <string_view>

namespace vellodoc {

namespace {

zq::String zqText(std::string_view s) { return zq::String(s.data() ? s.data() : "", s.size()); }

constexpr int32_t kFlagMultiline = 0x1000;
constexpr int32_t kFlagComb = 0x1000000;

// The text-state and colour operators a default appearance may set inside the text object.
bool isTextStateOperator(std::string_view op) {
  static constexpr std::string_view kAllowed[] = {"Tf", "g", "rg", "k", "G", "RG", "K", "Tc", "Tw", "Tz",
                                                  "TL", "Ts", "Tr", "cs", "CS", "sc", "SC", "scn", "SCN"};
  return std::find(std::begin(kAllowed), std::end(kAllowed), op) != std::end(kAllowed);
}

bool isOperand(const ContentToken& t, std::string_view text) {
  if (t.kind == ContentToken::kName || t.kind == ContentToken::kString || t.kind == ContentToken::kHexString)
    return true;
  if (t.kind != ContentToken::kWord) return false;
  return text.find_first_not_of("+-.0123456789") == std::string_view::npos;
}

void writeRawContent(AppearanceWriter& w, std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) {
    w.put("\n");
    return;
  }
  const size_t last = text.find_last_not_of(" \t\r\n\f");
  w.put(text.substr(first, last - first + 1));
  w.put("\n");
}

}  // namespace

std::string PDFTextBasedFieldLayout::defaultAppearanceContent() const {
  // Operators that would end the text object or the saved state are left out: the string comes
  // from the file and is written inside both.
  const std::string_view da = defaultAppearance_;
  std::string out;
  std::vector<std::string_view> operands;
  for (const ContentToken& t : tokenizeContent(da)) {
    const std::string_view text = da.substr(t.begin, t.end - t.begin);
    if (isOperand(t, text)) {
      operands.push_back(text);
      continue;
    }
    if (t.kind == ContentToken::kWord && isTextStateOperator(text)) {
      for (std::string_view o : operands) out.append(o).push_back(' ');
      out.append(text).push_back(' ');
    }
    operands.clear();
  }
  return out;
}

bool PDFTextBasedFieldLayout::writeContentStreamForText() {
  writer_.markContent();
  if (value_.empty()) return true;
  try {
    AppearanceWriter& w = writer_;
    writeMarkedContent(w, std::string_view("Tx"));
    writeSaveState(w);
    writeRectangle(w, contentRect_.x0, contentRect_.y0, contentRect_.x1, contentRect_.y1);
    writeClip(w);
    writeEndPath(w);
    writeRawContent(w, "0 g 0 G 0 J []0 d 1 w");
    writeBeginText(w);
    writeRawContent(w, defaultAppearanceContent());
    writeText();
    writeEndText(w);
    writeRestoreState(w);
    writeMarkedContent(w, std::nullopt);
    return true;
  } catch (...) {
    reportCurrent("PDFTextBasedFieldLayout::writeContentStreamForText", kError);
    writer_.rollBackContent();
    return false;
  }
}

void PDFTextBasedFieldLayout::writeText() {
  if (fieldFlags_ & kFlagComb) {
    writeCombText(encoded_, {0, 0, width_, height_});
  } else if (fieldFlags_ & kFlagMultiline) {
    writeMultilineText(value_, getTextRect());
  } else {
    writeSingleLineText(encoded_, getTextRect());
  }
}

float PDFTextBasedFieldLayout::baselineIn(float bottom, float top) const {
  const float h = top - bottom;
  const float e = top - descent_ - (h - lineHeight_) / 2;
  const float innerBottom = bottom + borderWidth_;
  if (e - innerBottom < lineHeight_) return innerBottom - descent_;
  return e - lineHeight_;
}

void PDFTextBasedFieldLayout::writeSingleLineText(std::string_view bytes, const velloria::pdf::store::Rect& r) {
  const float b = borderWidth_;
  const float y = baselineIn(r.y0 - b, r.y1 + b);
  float x = r.x0 + b;
  if (quadding_ == 1 || quadding_ == 2) {
    const float w = measureText(bytes);
    x = quadding_ == 1 ? r.x0 + (r.x1 - r.x0 - w) / 2 : r.x1 - w - b;
  }
  writeTextMove(writer_, x, y);
  writeShowText(writer_, bytes, twoByteFont_);
}

void PDFTextBasedFieldLayout::writeMultilineText(std::string_view text, const velloria::pdf::store::Rect& r) {
  const float b = borderWidth_;
  const std::vector<zq::String> lines = splitLines(text, r.x1 - r.x0 - 2 * b);
  float previous = 0;
  bool placed = false;
  // Lines that draw nothing still take their line of height.
  int skipped = 0;
  std::string bytes;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n].view();
    if (line.empty()) {
      if (n + 1 == lines.size() && n > 0) break;
      line = " ";
    }
    encodeStringInFontEncoding(line, bytes);
    const float w = measureText(bytes);
    if (w <= 0) {
      ++skipped;
      continue;
    }
    if (!placed) {
      float x = r.x0 + b;
      if (quadding_ == 1) x = r.x0 + (r.x1 - r.x0 - w) / 2;
      if (quadding_ == 2) x = r.x1 - w - b;
      const float y = r.y1 + b - 2 * b - lineHeight_ - static_cast<float>(skipped) * lineHeight_;
      writeTextMove(writer_, x, y);
      placed = true;
    } else {
      const float dx = quadding_ == 1 ? (previous - w) / 2 : quadding_ == 2 ? previous - w : 0;
      writeTextMove(writer_, dx, -lineHeight_ * static_cast<float>(skipped + 1));
    }
    skipped = 0;
    writeShowText(writer_, bytes, twoByteFont_);
    previous = w;
  }
}

void PDFTextBasedFieldLayout::writeCombText(std::string_view bytes, const velloria::pdf::store::Rect& box) {
  if (!font_ || !font_->glyph_info()) return;
  int maxLen = field_->getIntegerProperty(zq::String("MaxLen"), 1, true);
  if (maxLen < 2) maxLen = 1;
  const velloria::pdf::text::GlyphInfo& glyphs = *font_->glyph_info();
  // The characters' byte ranges, at most MaxLen of them.
  std::vector<std::pair<size_t, size_t>> chars;
  const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* cursor = begin;
  const uint8_t* end = begin + bytes.size();
  std::vector<float> widths;
  while (cursor < end && chars.size() < static_cast<size_t>(maxLen)) {
    const uint8_t* start = cursor;
    velloria::pdf::text::GlyphRecord record;
    glyphs.NextGlyph(cursor, end, record);
    if (cursor <= start) cursor = start + 1;  // every code takes a byte at least
    if (cursor > end) cursor = end;
    chars.emplace_back(start - begin, cursor - begin);
    widths.push_back(record.advance);
  }
  const int count = static_cast<int>(chars.size());
  const float cell = (box.x1 - box.x0) / static_cast<float>(maxLen);
  const float y = baselineIn(box.y0, box.y1);
  const int k = quadding_ == 1 ? (maxLen - count) / 2 : quadding_ == 2 ? maxLen - count : 0;
  writeTextMove(writer_, box.x0 + static_cast<float>(k) * cell, y);
  float t = 0;
  for (int i = 0; i < count; ++i) {
    const float v = (cell - widths[i] * fontSize_) / 2;
    writeTextMove(writer_, t + v, 0);
    writeShowText(writer_, bytes.substr(chars[i].first, chars[i].second - chars[i].first), twoByteFont_);
    t = cell - v;
  }
}

float PDFTextBasedFieldLayout::measureText(std::string_view bytes) {
  if (!font_ || !font_->glyph_info() || bytes.empty()) return 0;
  const velloria::pdf::text::GlyphInfo& glyphs = *font_->glyph_info();
  const auto* cursor = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = cursor + bytes.size();
  float sum = 0;
  while (cursor < end) {
    const uint8_t* start = cursor;
    velloria::pdf::text::GlyphRecord record;
    glyphs.NextGlyph(cursor, end, record);
    if (cursor <= start) cursor = start + 1;
    sum += record.advance;
  }
  return sum * fontSize_;
}

std::vector<zq::String> PDFTextBasedFieldLayout::splitLines(std::string_view text, float width) {
  std::shared_ptr<zqdoc::LineSplitter> splitter;
  createLineSplitter(splitter);
  std::vector<zq::String> lines;
  splitter->setFont(zqText(fontName_), fontSize_ > 0 ? fontSize_ : 12);
  splitter->setText(zqText(text));
  splitter->splitTextIntoLines(width, true, lines);
  return lines;
}

}  // namespace vellodoc
