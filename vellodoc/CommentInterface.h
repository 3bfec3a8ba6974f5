// The engine's comment interface as the reader core sees it: a comment stands behind one
// annotation of a page and exchanges its state through property dictionaries (`vqt::Dict` keyed by
// the small-integer property ids below).
#pragma once

#include "zq/Dict.h"
#include "zq/Handles.h"

#include <cstdint>

namespace zq {

// A point in the page space of page `page` (zero-based).
struct DocPoint {
  double x = 0;
  double y = 0;
  int32_t page = 0;
};

}  // namespace zq

namespace zqdoc {

// Comment kinds, as getSubtype answers and property kPropKind carries.
enum CommentKind : int {
  kCommentText = 0,
  kCommentPopup = 1,
  kCommentHighlight = 2,
  kCommentStrikeOut = 3,
  kCommentUnderline = 4,
  kCommentFreeText = 5,
  kCommentInk = 6,
  kComment3D = 7,
  kCommentOther = 8,
};

// Property ids of the property dictionary.
enum PropertyId : int {
  kPropContents = 0,           // text: /Contents
  kPropRect = 1,               // Dict {kPropLeft, kPropBottom, kPropRight, kPropTop}: /Rect
  kPropFlags = 2,              // integer: /F
  kPropAuthor = 3,             // text: /T
  kPropColor = 5,              // request: kPropRed, kPropGreen, kPropBlue from /C
  kPropOpacity = 6,            // number: /CA
  kPropFontSize = 7,           // number
  kPropStrokeWidth = 11,       // number: /BS /W or /Border
  kPropModDate = 12,           // text: month/day/year when read, W3C date text when written
  kPropCreationDate = 13,      // text: as kPropModDate
  kPropPage = 16,              // integer: the page of a new comment
  kPropIntent = 22,            // text: /IT
  kPropLeft = 26,              // number
  kPropBottom = 27,            // number
  kPropRight = 28,             // number
  kPropTop = 29,               // number
  kPropInkList = 30,           // Vector of Vectors of numbers
  kPropKind = 31,              // integer (CommentKind): the class of a new comment
  kPropReplies = 32,           // Dict keyed 1, 2, 3, ... of property Dicts
  kPropRed = 33,               // number 0..1
  kPropGreen = 34,             // number 0..1
  kPropBlue = 35,              // number 0..1
  kPropQuadPoints = 36,        // Vector of numbers
  kPropDefaultAppearance = 38, // request: kPropFontSize, kPropFontName, kPropTextColor from /DA
  kPropTextLines = 39,         // Vector of strings: the text as the host broke it into lines
  kPropCharAdvances = 41,      // Vector per line of Vectors of numbers: advance of each code point
  kPropFontDescent = 42,       // number, normally negative
  kPropLineHeight = 43,        // number
  kPropFontName = 44,          // text: base font name
  kPropTextColor = 45,         // Dict {kPropRed, kPropGreen, kPropBlue}
  kPropTextInsetX = 46,        // number (read back)
  kPropTextInsetY = 47,        // number (read back)
  kProp3DMarker = 48,          // text: the annotation's subtype when it carries a U3D or PRC model
  kPropBitmapGenerator = 49,   // BitmapGeneratorValue: the host's generator for one call
  kPropFlattenMark = 50,       // integer: 1 marks an ink comment for marked-only flattening
  kPropModDateValue = 57,      // Date: /M
};

class Annot {
 public:
  virtual ~Annot() = default;
};

class Comment : public Annot {
 public:
  virtual int getSubtype() = 0;
  virtual void getProperty(vqt::Dict& properties, int id) = 0;
  virtual void setProperty(vqt::Dict& properties, int id, int regenerate) = 0;
  // The name of a temporary file holding the comment's exported data, or the null string.
  virtual zq::String exportDataToTempFile(const zq::String& key, const zq::String& prefix, int counter) = 0;
  virtual bool hitTest(zq::DocPoint point, double zoom) = 0;
  virtual void generateAppearance(vqt::Dict& properties) = 0;
  virtual void getProperties(vqt::Dict& properties) = 0;
  virtual void setRect(vqt::Dict& properties, int create) = 0;
  virtual void setProperties(vqt::Dict& properties) = 0;
};

}  // namespace zqdoc
