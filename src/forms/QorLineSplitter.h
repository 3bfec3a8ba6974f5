// The platform's line splitter: breaks a field's text into the lines that fit a width in the
// field's font, for the document layer's multi-line layout. installQorLineSplitter makes it the
// splitter the document layer's createLineSplitter hands out.
#pragma once

#include <memory>
#include <vector>

#include "vellodoc/LineSplitter.h"

namespace talvoreader {

class QorLineSplitterImpl;

class QorLineSplitter final : public zqdoc::LineSplitter {
 public:
  QorLineSplitter();
  ~QorLineSplitter() override;
  QorLineSplitter(const QorLineSplitter&) = delete;
  QorLineSplitter& operator=(const QorLineSplitter&) = delete;

  void setText(const zq::String& text) override;
  // A name the font lookup cannot map gives the 12-point system face, whatever size was asked.
  void setFont(const zq::String& pdfFontName, float size) override;
  // The lines at `width` points: each fits, or holds a single grapheme that alone is wider. A line
  // never carries the break that ends it; with `trimWhitespace` not its trailing white space either
  // (leading white space stays). An empty text gives no lines; a text without a font or text set
  // gives none too.
  void splitTextIntoLines(float width, bool trimWhitespace, std::vector<zq::String>& lines) override;

 private:
  std::unique_ptr<QorLineSplitterImpl> mImpl;
};

// Registers QorLineSplitter with the document layer.
void installQorLineSplitter();

}  // namespace talvoreader
