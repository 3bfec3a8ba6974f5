// The host's line splitter: breaks field text into lines that fit a width in a named font. The
// reader's forms model supplies it; the document layer only asks for one through
// createLineSplitter, which uses the factory the host installed.
#pragma once

#include "zq/Handles.h"
#include "zq/String.h"

#include <functional>
#include <memory>
#include <vector>

namespace zqdoc {

class LineSplitter {
 public:
  virtual ~LineSplitter() = default;
  virtual void setText(const zq::String& text) = 0;
  // The font's PostScript name and its size in points.
  virtual void setFont(const zq::String& postScriptName, float size) = 0;
  // The text's lines, none wider than `width` where a break allows; `flag` is the host's.
  virtual void splitTextIntoLines(float width, bool flag, std::vector<zq::String>& lines) = 0;
};

}  // namespace zqdoc

namespace vellodoc {

using LineSplitterFactory = std::function<std::shared_ptr<zqdoc::LineSplitter>()>;

// Installs the host's factory (an empty one removes it). Hosts install it once at start-up.
void setLineSplitterFactory(LineSplitterFactory factory);

// A new splitter from the host's factory. Without one, a splitter that breaks only at line feeds.
void createLineSplitter(std::shared_ptr<zqdoc::LineSplitter>& out);

}  // namespace vellodoc
