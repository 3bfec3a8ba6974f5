// The destination record shared by outline items, links and destination locations: a page and how
// the view is placed on it (the PDF destination types), or a URI for links.
#pragma once

#include <cstdint>
#include <string>

namespace vellodoc {

struct PDFDest {
  enum Type : int32_t {
    kInvalid = -1,
    kXYZ = 0,
    kFit = 1,
    kFitH = 2,
    kFitV = 3,
    kFitR = 4,
    kFitB = 5,
    kFitBH = 6,
    kFitBV = 7,
    kURI = 8,
  };
  // Which parameters an XYZ destination gives.
  enum Given : int32_t {
    kLeftTopZoom = 0,
    kLeftTop = 1,
    kLeftZoom = 2,
    kTopZoom = 3,
    kLeft = 4,
    kTop = 5,
    kZoom = 6,
    kNone = 7,
  };

  int32_t type = kInvalid;
  int32_t given = kNone;
  int32_t page = 0;
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  float zoom = 0;
  std::string text;  // URI text (type 8)

  // The `given` value for the XYZ parameters present.
  static int32_t givenFor(bool left, bool top, bool zoom);
  static bool givesLeft(int32_t given) { return given == kLeftTopZoom || given == kLeftTop || given == kLeftZoom || given == kLeft; }
  static bool givesTop(int32_t given) { return given == kLeftTopZoom || given == kLeftTop || given == kTopZoom || given == kTop; }
  static bool givesZoom(int32_t given) { return given == kLeftTopZoom || given == kLeftZoom || given == kTopZoom || given == kZoom; }

  // Same type and the same members the type names (the page is not compared; floats compare as
  // IEEE values, so a NaN member makes a record unequal to itself).
  bool operator==(const PDFDest& o) const;
  bool operator!=(const PDFDest& o) const { return !(*this == o); }
};

}  // namespace vellodoc
