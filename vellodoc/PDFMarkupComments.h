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

class PDFFreeTextComment final : public PDFComment {
 public:
  using PDFComment::PDFComment;
  void generateAppearance(vqt::Dict&) override {}
  void getProperties(vqt::Dict& properties) override { getCommonProperties(*this, properties); }
};

}  // namespace vellodoc
