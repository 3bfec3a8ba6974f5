// Highlight, underline and strike-out, ink and free-text comments as read from a page: their
// shared properties and the appearance stored with them.
#pragma once

#include "vellodoc/PDFComment.h"

namespace vellodoc {

// The properties every comment shares: rectangle, colour, contents, author, modification date
// (text and value), intent and flags.
void getCommonProperties(PDFComment& comment, vqt::Dict& properties);

struct AppearanceColor;

// /C as an appearance colour: none for an absent /C or one of another length than 1, 3 or 4.
AppearanceColor readAnnotationColor(PDFComment& comment);
// /CA, 1 when absent or not a number.
float readAnnotationOpacity(PDFComment& comment);

// Highlight, underline and strike-out: everything drawn follows /QuadPoints.
class PDFHighlightComment final : public PDFComment {
 public:
  using PDFComment::PDFComment;
  // The highlight multiplied onto the page, or the underline or strike-out stroke, of every quad in
  // /C at /CA. Without /C, or with nothing to draw, /AP and /Rect stay as they are.
  void generateAppearance(vqt::Dict& properties) override;
  void getProperties(vqt::Dict& properties) override { getCommonProperties(*this, properties); }
  // Within /Rect (the base test) and within 5 / zoom of one of the quads.
  bool hitTest(zq::DocPoint point, double zoom) override;
  // The common set-up, the quads of property 36 and a new appearance.
  void setProperties(vqt::Dict& properties) override;
  // /QuadPoints := property 36 (made when absent and `create` is 1).
  void setQuadPoints(vqt::Dict& properties, int create);
};

// Border width and dash of a comment's /BS or /Border.
struct BorderStyle {
  bool dashed = false;
  float width = 1;
  float dash[10] = {};
  int32_t dashCount = 0;
  float dashPhase = 0;
};
BorderStyle readBorderStyle(PDFComment& comment);

// Freehand ink: every path of /InkList stroked, smoothed into cubic curves when it has at most
// 500 points.
class PDFInkComment final : public PDFComment {
 public:
  using PDFComment::PDFComment;
  using PDFComment::setRect;
  void generateAppearance(vqt::Dict& properties) override;
  void getProperties(vqt::Dict& properties) override;
  // Sets the rectangle and moves and scales the ink with it.
  void setRect(vqt::Dict& properties, int create) override;
  void setProperties(vqt::Dict& properties) override;
  void getInkList(vqt::Dict& properties);
  void setInkList(vqt::Dict& properties, int create);
  // Set through property 50 when properties are applied: the page flattening may take only the
  // marked ink comments.
  bool flattenMark() const { return flattenMark_; }

 private:
  bool flattenMark_ = false;
};

// Text drawn on the page. The host lays the text out (lines and advances, properties 39 and 41);
// each line is written in Helvetica or a built-in CJK face, and text those cannot carry becomes a
// bitmap the host renders. /DA follows font, size and colour of every new appearance.
class PDFFreeTextComment final : public PDFComment {
 public:
  using PDFComment::PDFComment;
  void getProperty(vqt::Dict& properties, int id) override;
  void setProperty(vqt::Dict& properties, int id, int regenerate) override;
  void generateAppearance(vqt::Dict& properties) override;
  void getProperties(vqt::Dict& properties) override;
  void setProperties(vqt::Dict& properties) override;

  // The text appearance of the host's lines; false (annotation unchanged) when a run cannot be
  // written as text.
  bool generateFreeTextAppearanceWithText(int32_t rotation, vqt::Dict& properties);
  // The bitmap appearance rendered by the generator that property 49 names.
  void generateFreeTextAppearanceWithImage(int32_t rotation, vqt::Dict& properties);
  // /DA := font, size and colour of the properties; what they lack comes from the current /DA.
  void applyDefaultAppearance(vqt::Dict& properties);
  // Font (44), size (7), colour (45) and insets (46, 47) from the appearance's text, else /DA.
  bool getAP(vqt::Dict& properties);
  bool getDA(vqt::Dict& properties);
  // Reads the operators of an appearance or /DA text; true when it has a text object.
  bool parseAppearanceText(std::string_view text, vqt::Dict& properties);

 private:
  void setBaseFontName(std::string_view token, vqt::Dict& properties);
  int32_t updateRotation();
};

// "/Helv 12 Tf 1 0 0 rg": the short resource name, size and colour, numbers as "%g".
std::string buildDefaultAppearanceString(std::string_view fontName, float size, float r, float g, float b);

// The bitmap size for a box of a × b points: 300 dpi while the 4-byte-per-pixel buffer stays
// within 3 MiB, 144 dpi up to 5 MiB, else 72 dpi halved until it fits in 5 MiB; false below 9 dpi
// or for an empty box.
bool checkImageSizeForOverflow(float a, float b, int32_t& width, int32_t& height, float& dpi);

}  // namespace vellodoc
