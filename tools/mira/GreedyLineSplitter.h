// The driver's line splitter for multi-line field appearances: words are put on a line while they
// fit, measured with the engine's built-in Helvetica widths (characters it lacks count as an
// average width); a word wider than the line is broken between characters.
#pragma once

#include "vellodoc/LineSplitter.h"

#include <string>
#include <string_view>
#include <vector>

namespace mira {

class GreedyLineSplitter final : public zqdoc::LineSplitter {
 public:
  void setText(const zq::String& text) override { text_ = std::string(text.view()); }
  void setFont(const zq::String&, float size) override { size_ = size > 0 ? size : 12; }
  void splitTextIntoLines(float width, bool flag, std::vector<zq::String>& lines) override;

  // The width of UTF-8 text at the splitter's size.
  float measure(std::string_view text) const;

 private:
  std::string text_;
  float size_ = 12;
};

// Installs GreedyLineSplitter as the document layer's line splitter.
void InstallGreedyLineSplitter();

}  // namespace mira
