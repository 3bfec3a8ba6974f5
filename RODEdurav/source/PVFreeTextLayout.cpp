#include "RODEdurav/source/PVFreeTextLayout.h"

namespace talvoreader {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The index of the last space (0x20) in the first `end` bytes, or -1.
int32_t lastSpace(std::string_view text, size_t end) {
  const size_t at = text.substr(0, end).rfind(' ');
  return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

}  // namespace

size_t nextCharStart(std::string_view text, int64_t index) {
  if (index < 0) index = 0;
  size_t i = static_cast<size_t>(index);
  while (i < text.size() && isContinuation(static_cast<unsigned char>(text[i]))) ++i;
  return i < text.size() ? i : text.size();
}

void PVFreeTextLayout::layoutTextLines(std::string_view text, float width, std::vector<std::string>& lines,
                                       float fontSize) const {
  size_t start = 0;
  std::vector<std::string_view> paragraphs;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    paragraphs.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  if (start < text.size()) paragraphs.push_back(text.substr(start));

  for (std::string_view current : paragraphs) {
    for (;;) {
      if (measure(current, fontSize) <= width) {
        lines.emplace_back(current);
        break;
      }
      std::string fit;
      float fitWidth = 0;
      const int32_t k =
          findLineBreak(current, width, 0, static_cast<int32_t>(current.size()), fit, fitWidth, fontSize);
      if (k < 0) {
        lines.emplace_back(current);
        break;
      }
      // The next line starts after the space a break leaves out, or after the character that
      // holds byte k. (After a space the next character start is the next byte in well-formed
      // text; a stray continuation byte there still goes to the next line, not lost.) Every pass
      // takes at least one byte, so the loop ends whatever the measurer answers.
      const bool atSpace = fit.size() == static_cast<size_t>(k);
      lines.push_back(std::move(fit));
      current = current.substr(atSpace ? static_cast<size_t>(k) + 1 : nextCharStart(current, int64_t(k) + 1));
    }
  }
}

int32_t PVFreeTextLayout::findLineBreak(std::string_view line, float width, int32_t low, int32_t high,
                                        std::string& fit, float& fitWidth, float fontSize) const {
  // An iteration of the bisection: each step narrows [low, high] by at least one.
  for (;;) {
    const int32_t mid = high >= low ? low + (high - low) / 2 : high;
    const std::string_view candidate = line.substr(0, nextCharStart(line, int64_t(mid) + 1));
    fitWidth = measure(candidate, fontSize);
    if (high >= low && fitWidth != width) {
      if (fitWidth < width) {
        low = mid + 1;
      } else {
        high = mid - 1;
      }
      continue;
    }
    int32_t s = lastSpace(line, candidate.size());
    extendBreakOverSpaces(line, mid, s);
    if (s < 0) {
      fit.assign(candidate);
      return mid;
    }
    fit.assign(line.substr(0, static_cast<size_t>(s)));
    fitWidth = measure(fit, fontSize);
    return s;
  }
}

void PVFreeTextLayout::extendBreakOverSpaces(std::string_view line, int32_t mid, int32_t& s) {
  for (int64_t i = int64_t(mid) + 2; i < static_cast<int64_t>(line.size()); ++i) {
    const int32_t space = lastSpace(line, nextCharStart(line, i));
    if (space < 0 || static_cast<size_t>(space) != nextCharStart(line, i - 1)) return;
    s = space;
  }
}

std::vector<float> PVFreeTextLayout::characterWidths(std::string_view line, float fontSize) const {
  std::vector<float> widths;
  for (size_t i = 0; i < line.size();) {
    const size_t next = nextCharStart(line, int64_t(i) + 1);
    widths.push_back(measure(line.substr(i, next - i), fontSize));
    i = next;
  }
  return widths;
}

}  // namespace talvoreader
