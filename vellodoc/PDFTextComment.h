// The sticky note: a note icon of fixed size whose text lives in /Contents and shows in a popup.
#pragma once

#include "vellodoc/PDFComment.h"

#include <string>

namespace vellodoc {

class PDFTextComment final : public PDFComment {
 public:
  using PDFComment::PDFComment;
  using PDFComment::setRect;

  // Writes the note icon in the note's /C colour (yellow without one) when the note has no
  // appearance, or when its appearance is an icon this code wrote; other appearances are kept.
  void generateAppearance(vqt::Dict& properties) override;
  void getProperties(vqt::Dict& properties) override;
  // Moves the note so that its top-left corner is property 1's; the size stays (18 x 18 for a
  // note without /Rect). An empty or inverted rectangle changes nothing.
  void setRect(vqt::Dict& properties, int create) override;
  // The set-up of a new note: dates, flags (Print, NoZoom, NoRotate), colour, place, opacity,
  // author, contents, /IT /Text, /Name /Comment and the icon.
  void setProperties(vqt::Dict& properties) override;

  // The icon's content stream in the given colour.
  static std::string noteIconContent(float red, float green, float blue);
  // Whether content is a note icon of noteIconContent's form (in any colour).
  static bool isNoteIconContent(std::string_view content);
};

}  // namespace vellodoc
