/*
 * Walks two images of equal size pixel by pixel and turns the channel differences into a verdict
 * or a measure, with the difference picture as a side product where the caller asks for one.
 * CompareWithApproved is the entry for tests with a stored picture: it loads the PNG, hands both
 * images to CompareImages, and on a mismatch either rewrites the PNG or leaves evidence on disk.
 * CompareDrawings and compareImages work on two images already in memory and apply rules of their
 * own. No state is kept between calls.
 */
#include "platform/testing/ScreenshotComparison.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace mira::platform {

ScreenshotResult CompareImages(const Image& actual, const Image& expected, ScreenshotTolerance tol,
                               Ref<Image>* difference) {
  ScreenshotResult r;
  if (actual.pixelWidth() != expected.pixelWidth() || actual.pixelHeight() != expected.pixelHeight()) {
    r.message = "size " + std::to_string(actual.pixelWidth()) + "x" + std::to_string(actual.pixelHeight()) +
                " differs from the approved " + std::to_string(expected.pixelWidth()) + "x" +
                std::to_string(expected.pixelHeight());
    // Counts at least one pixel, so a size mismatch never reads as zero differences, even when the
    // actual image is empty.
    r.differingPixels = size_t(std::max(actual.pixelWidth() * actual.pixelHeight(), 1));
    return r;
  }
  const int w = actual.pixelWidth(), h = actual.pixelHeight();
  Ref<Image> diff = difference ? Image::blank(w, h) : nullptr;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Image::RGBA8 a = actual.pixelAt(x, y), e = expected.pixelAt(x, y);
      // The worst of the four channels decides for the pixel, so a change in alpha alone can make
      // it bad.
      const int d = std::max({std::abs(a.r - e.r), std::abs(a.g - e.g), std::abs(a.b - e.b), std::abs(a.a - e.a)});
      r.maxDifference = std::max(r.maxDifference, d);
      const bool bad = d > tol.perChannel;
      r.differingPixels += bad;
      if (diff) {
        // The faded copy keeps its grey between 64 (black) and 127 (white: 64 + 765 / 12), dark
        // enough for the red mismatches to stand out.
        const uint32_t grey = uint32_t(64 + (int(a.r) + a.g + a.b) / 12);
        diff->mutablePixels()[size_t(y) * w + x] = bad ? 0xFFFF0000u : (0xFF000000u | grey << 16 | grey << 8 | grey);
      }
    }
  // The allowance grows with the area: at the default 0.002 a 100x100 image may have 20 stray
  // pixels, a 10x10 image none, since 0.2 is less than one pixel.
  r.matches = double(r.differingPixels) <= tol.strayFraction * double(w) * double(h);
  r.message = std::to_string(r.differingPixels) + " pixels differ by more than " + std::to_string(tol.perChannel) +
              " (largest difference " + std::to_string(r.maxDifference) + ")";
  // Reached only when the sizes agree; after a size mismatch the caller's reference is left as it
  // was.
  if (difference) *difference = diff;
  return r;
}

ImageDifference compareImages(const Image& actual, const Image& expected, int threshold, const std::string& differencePath) {
  ImageDifference r;
  if (actual.pixelWidth() != expected.pixelWidth() || actual.pixelHeight() != expected.pixelHeight()) return r;
  r.sameSize = true;
  const int w = actual.pixelWidth(), h = actual.pixelHeight();
  const uint64_t n = uint64_t(w) * uint64_t(h);
  // Returns before the divisions by n below. The share has to be set here because it starts at 1,
  // which would mean that everything differs.
  if (n == 0) {
    r.shareOff = 0;
    return r;
  }
  Ref<Image> diff = differencePath.empty() ? nullptr : Image::blank(w, h);
  uint64_t sum = 0, off = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Image::RGBA8 a = actual.pixelAt(x, y), e = expected.pixelAt(x, y);
      const int dr = std::abs(a.r - e.r), dg = std::abs(a.g - e.g), db = std::abs(a.b - e.b), da = std::abs(a.a - e.a);
      sum += uint64_t(dr + dg + db + da);
      const bool bad = std::max({dr, dg, db, da}) > threshold;
      off += bad;
      if (diff) {
        const uint32_t grey = uint32_t(64 + (int(a.r) + a.g + a.b) / 12);
        diff->mutablePixels()[size_t(y) * size_t(w) + size_t(x)] = bad ? 0xFFFF0000u : (0xFF000000u | grey << 16 | grey << 8 | grey);
      }
    }
  // Each pixel adds four channels to the sum: in an image of two pixels, one red channel off by 8
  // gives 8 / (4 * 2) = 1.
  r.meanAbsoluteDifference = double(sum) / double(4 * n);
  r.shareOff = double(off) / double(n);
  if (diff) diff->writePNG(differencePath);
  return r;
}

// Finds the edges of the expected drawing, widens them into a band, then judges the two images by
// a share taken outside the band and a mean taken over everything. Alpha plays no part in either.
// Only `expected` shapes the band, so swapping the arguments can change the answer.
DrawingAgreement CompareDrawings(const Image& actual, const Image& expected) {
  constexpr int kEdgeStep = 16, kLevels = 2;
  constexpr double kShareWithin = 0.99, kMeanDifference = 1.5;
  DrawingAgreement r;
  const int w = actual.pixelWidth(), h = actual.pixelHeight();
  if (w != expected.pixelWidth() || h != expected.pixelHeight()) {
    r.message = "size " + std::to_string(w) + "x" + std::to_string(h) + " differs from " +
                std::to_string(expected.pixelWidth()) + "x" + std::to_string(expected.pixelHeight());
    return r;
  }
  const size_t n = size_t(w) * size_t(h);
  if (n == 0) {
    r = {true, 1, 0, "empty images"};
    return r;
  }
  const auto step = [](Image::RGBA8 a, Image::RGBA8 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
  };
  // The expected drawing's edges, widened by a pixel each way.
  std::vector<uint8_t> edge(n, 0), band(n, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Image::RGBA8 e = expected.pixelAt(x, y);
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      // Looking right and down is enough to visit each neighbouring pair once; both pixels of the
      // pair are marked. The bounds tests keep the last column and row from reading outside the
      // image.
      if (x + 1 < w && step(e, expected.pixelAt(x + 1, y)) > kEdgeStep) edge[i] = edge[i + 1] = 1;
      if (y + 1 < h && step(e, expected.pixelAt(x, y + 1)) > kEdgeStep) edge[i] = edge[i + size_t(w)] = 1;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!edge[size_t(y) * size_t(w) + size_t(x)]) continue;
      // Reads `edge` and writes `band`, so the widening cannot feed on itself. A vertical edge
      // between columns 4 and 5 marks both, and the band then covers columns 3 to 6.
      for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx) band[size_t(yy) * size_t(w) + size_t(xx)] = 1;
    }
  uint64_t total = 0;
  size_t outside = 0, within = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Image::RGBA8 a = actual.pixelAt(x, y), e = expected.pixelAt(x, y);
      // Added before the band is skipped, so differences along edges still count towards the mean
      // though not towards the share.
      total += uint64_t(std::abs(a.r - e.r) + std::abs(a.g - e.g) + std::abs(a.b - e.b));
      if (band[size_t(y) * size_t(w) + size_t(x)]) continue;
      ++outside;
      within += step(a, e) <= kLevels;
    }
  // When the band covers the whole image there is nothing to take a share of, and the mean alone
  // decides.
  r.shareWithin = outside ? double(within) / double(outside) : 1.0;
  r.meanDifference = double(total) / (3.0 * double(n));
  r.agrees = r.shareWithin >= kShareWithin && r.meanDifference <= kMeanDifference;
  char text[160];
  std::snprintf(text, sizeof text, "%.2f%% of the pixels away from edges within %d levels, mean difference %.2f",
                100.0 * r.shareWithin, kLevels, r.meanDifference);
  r.message = text;
  return r;
}

ScreenshotResult CompareWithApproved(const Image& actual, const std::string& approvedPath, ScreenshotTolerance tol) {
  namespace fs = std::filesystem;
  const char* approve = std::getenv("MIRA_APPROVE_SCREENSHOTS");
  // Only the exact value "1" turns approving on; an unset variable or any other text leaves the
  // files alone.
  const bool approving = approve && std::string(approve) == "1";
  Ref<Image> expected = Image::imageWithContentsOfFile(approvedPath);
  // Without an approved image the result stays a failure unless approving is on and the write
  // succeeds.
  if (!expected) {
    ScreenshotResult r;
    if (approving && actual.writePNG(approvedPath)) {
      r.matches = true;
      r.message = "approved image written: " + approvedPath;
    } else {
      r.message = "no approved image at " + approvedPath + " (run with MIRA_APPROVE_SCREENSHOTS=1 to write it)";
    }
    return r;
  }
  Ref<Image> diff;
  ScreenshotResult r = CompareImages(actual, *expected, tol, &diff);
  if (r.matches) return r;
  // Approval comes after the comparison, so an image within tolerance leaves the approved file
  // untouched. If the write fails, control goes on to the ordinary failure report.
  if (approving && actual.writePNG(approvedPath)) {
    r.matches = true;
    r.message = "approved image rewritten: " + approvedPath;
    return r;
  }
  const char* outEnv = std::getenv("MIRA_SCREENSHOT_OUT");
  std::error_code ec;
  // The overloads taking an error code report trouble through `ec` instead of throwing, so a
  // folder problem does not end the test run here.
  const fs::path out = outEnv && *outEnv ? fs::path(outEnv) : fs::temp_directory_path(ec);
  fs::create_directories(out, ec);
  // Only the file name without its extension is kept: shots/menu.png gives menu.actual.png and
  // menu.diff.png in the output folder.
  const std::string stem = fs::path(approvedPath).stem().string();
  const std::string actualPath = (out / (stem + ".actual.png")).string();
  const std::string diffPath = (out / (stem + ".diff.png")).string();
  actual.writePNG(actualPath);
  // `diff` is null when the sizes differed, as there is then no common grid to draw on.
  if (diff) diff->writePNG(diffPath);
  r.message += "; actual " + actualPath + ", difference " + diffPath;
  return r;
}

double MeanBrightness(const Image& image, double x0, double y0, double x1, double y1) {
  double sum = 0;
  int n = 0;
  // Edges are cut down to whole pixels and the far one is excluded: on a width of 100, fractions
  // 0.25 to 0.5 read columns 25, 29 and so on to 49, seven in all. A band without any samples
  // answers 0.
  for (int y = int(y0 * image.pixelHeight()); y < int(y1 * image.pixelHeight()); y += 4)
    for (int x = int(x0 * image.pixelWidth()); x < int(x1 * image.pixelWidth()); x += 4) {
      const auto p = image.pixelAt(x, y);
      sum += (p.r + p.g + p.b) / 3.0;
      ++n;
    }
  return n ? sum / n : 0;
}

}  // namespace mira::platform

// Fontconfig keeps the values inside its patterns as offsets rather than pointers, so the leak
// checker cannot follow the font caches pango holds for the life of the process and reports them
// as lost. Test binaries that draw text link this file (through the comparison above).
extern "C" const char* __lsan_default_suppressions() {
  // The leak checker's runtime looks this function up by its unmangled name, hence the C linkage,
  // and takes one suppression per line, matched against the frames of a leak's allocation stack.
  return "leak:libfontconfig.so\n"
         "leak:libpangoft2-1.0.so\n";
}
