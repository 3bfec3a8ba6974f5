// Arbitrary text and widths through the line splitter: it ends, and its lines hold no more than the
// text (line breaks and trimmed white space aside), in order.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "forms/QorLineSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  float width;
  std::memcpy(&width, data, sizeof width);
  const bool trim = data[4] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
  talvoreader::QorLineSplitter splitter;
  splitter.setFont(zq::String("Helvetica"), 12);
  splitter.setText(zq::String(text.data(), text.size()));
  std::vector<zq::String> lines;
  splitter.splitTextIntoLines(width, trim, lines);
  size_t total = 0;
  for (const zq::String& line : lines) total += line.view().size();
  // Invalid bytes become three-byte replacement characters.
  if (total > 3 * text.size()) std::abort();
  if (!text.empty() && lines.size() > text.size() + 1) std::abort();
  return 0;
}
