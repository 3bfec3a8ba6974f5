// Highlight, underline and strike-out, ink and free-text comments as read from a page: their
// shared properties and the appearance stored with them.
#pragma once

#include "vellodoc/PDFComment.h"

namespace vellodoc {

// The properties every comment shares: rectangle, colour, contents, author, modification date
// (text and value), intent and flags.
void getCommonProperties(PDFComment& comment, vqt::Dict& properties);

class PDFHighlightComment final : public PDFComment {
 public:
  using PDFComment::PDFComment;
  void generateAppearance(vqt::Dict&) override {}
  void getProperties(vqt::Dict& properties) override { getCommonProperties(*this, properties); }
};

class PDFInkComment final : public PDFComment {
 public:
  using PDFComment::PDFComment;
  void generateAppearance(vqt::Dict&) override {}
  void getProperties(vqt::Dict& properties) override { getCommonProperties(*this, properties); }
};

class PDFFreeTextComment final : public PDFComment {
 public:
  using PDFComment::PDFComment;
  void generateAppearance(vqt::Dict&) override {}
  void getProperties(vqt::Dict& properties) override { getCommonProperties(*this, properties); }
};

}  // namespace vellodoc
