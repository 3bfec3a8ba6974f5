// Compares a snapshot with its approved PNG kept beside the test. A pixel matches when every channel
// (not premultiplied, transparent pixels compared as transparent black) is within `tolerance`; a
// few stray pixels are allowed for font anti-aliasing. On failure the actual image and a difference
// image (mismatches in red over a faded copy) are written next to the approved file's name in
// $MIRA_SCREENSHOT_OUT (default: the system's temporary folder), and the message names them.
// With MIRA_APPROVE_SCREENSHOTS=1 a missing or differing approved image is (re)written instead, for
// a person to check before committing.
#pragma once

#include <string>

#include "platform/graphics/Image.h"

namespace mira::platform {

struct ScreenshotResult {
  bool matches = false;
  size_t differingPixels = 0;
  int maxDifference = 0;
  std::string message;
};

struct ScreenshotTolerance {
  int perChannel = 8;             // levels of 255
  double strayFraction = 0.002;   // of all pixels may exceed it
};

ScreenshotResult CompareWithApproved(const Image& actual, const std::string& approvedPath,
                                     ScreenshotTolerance tolerance = {});
// The comparison alone.
ScreenshotResult CompareImages(const Image& actual, const Image& expected, ScreenshotTolerance tolerance = {},
                               Ref<Image>* difference = nullptr);

// Whether a page drawn on one path (the GPU's) agrees with the same page drawn on another (the
// CPU's), by the rule scripts/compare-gpu applies: at least 99% of the pixels away from the
// expected drawing's edges (a one-pixel band around neighbours more than 16 levels apart) lie
// within 2 levels in every colour channel, and the channels differ by at most 1.5 levels on
// average over the whole page. Rasterisers anti-alias edges differently, which the band absorbs; a
// shape moved, missing or of another colour fails. Images of different sizes do not agree.
struct DrawingAgreement {
  bool agrees = false;
  double shareWithin = 0;       // of the pixels outside the edge band
  double meanDifference = 255;  // levels, over every colour channel of every pixel
  std::string message;
};
DrawingAgreement CompareDrawings(const Image& actual, const Image& expected);

// A plain measure of how far two images are apart: the mean absolute difference of their channels
// (0…255, not premultiplied) and the share of pixels with a channel off by more than `threshold`.
// With `differencePath`, a difference image (mismatches in red over a faded copy) is written there.
// Images of different sizes answer sameSize false and the share 1.
struct ImageDifference {
  bool sameSize = false;
  double meanAbsoluteDifference = 0;
  double shareOff = 1;
};
ImageDifference compareImages(const Image& actual, const Image& expected, int threshold,
                              const std::string& differencePath = {});

// The mean brightness (0 to 255) of a band of an image, its edges given as fractions of the image's
// width and height; every fourth pixel in each direction is read.
double MeanBrightness(const Image& image, double x0, double y0, double x1, double y1);

}  // namespace mira::platform
