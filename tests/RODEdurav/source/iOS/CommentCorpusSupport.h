// What the comment tools' corpus sessions share: the two device profiles they run on, the first
// page's boxes as qpdf's JSON gives them (inherited entries looked up through /Parent) and the first
// page as a reference rasteriser draws it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/Process.h"
#include "testkit/QpdfJson.h"
#include "testkit/QpdfRect.h"

namespace talvoreader::testing {

using CorpusBox = std::array<double, 4>;

struct CorpusProfile {
  const char* name;
  int tablet;
  double dpi;
  int32_t width, height;
};
inline constexpr CorpusProfile kCorpusProfiles[] = {{"tablet", 1, 132, 1536, 2048}, {"phone", 0, 163, 640, 1136}};

// An inheritable entry of the first page.
inline const nlohmann::json& FirstPageEntry(const mira::testkit::QpdfDocument& q, const std::string& key) {
  const nlohmann::json* node = &q.Page(0);
  for (int depth = 0; depth < 32 && node->is_object(); ++depth) {
    const nlohmann::json& v = q.Get(*node, key);
    if (!v.is_null()) return v;
    node = &q.Get(*node, "/Parent");
  }
  static const nlohmann::json kNull;
  return kNull;
}

// A rectangle array, ordered; nullopt unless it holds four numbers.
inline std::optional<CorpusBox> BoxOf(const mira::testkit::QpdfDocument& q, const nlohmann::json& v) {
  return mira::testkit::QpdfRect(q, v);
}

// The visible box of the first page: the crop box held to the media box.
inline CorpusBox CropBoxOf(const mira::testkit::QpdfDocument& q) {
  const CorpusBox media = BoxOf(q, FirstPageEntry(q, "/MediaBox")).value_or(CorpusBox{0, 0, 612, 792});
  const std::optional<CorpusBox> crop = BoxOf(q, FirstPageEntry(q, "/CropBox"));
  if (!crop) return media;
  return {std::max(media[0], (*crop)[0]), std::max(media[1], (*crop)[1]), std::min(media[2], (*crop)[2]),
          std::min(media[3], (*crop)[3])};
}

// A binary PPM (P6) image.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
  // Whether the pixel at (x, y) differs visibly from `o`'s; pixels outside the image do not.
  bool differs(const Image& o, int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(at(x, y)[c]) - int(o.at(x, y)[c])) > 24) return true;
    return false;
  }
};

inline std::optional<Image> ReadPpm(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  Image im;
  int max = 0;
  if (!(in >> magic >> im.width >> im.height >> max) || magic != "P6" || max != 255) return std::nullopt;
  in.get();
  im.rgb.resize(size_t(im.width) * im.height * 3);
  if (!in.read(reinterpret_cast<char*>(im.rgb.data()), std::streamsize(im.rgb.size()))) return std::nullopt;
  return im;
}

// The first page of `file` at `dpi` through a reference rasteriser ("pdftoppm" or "mutool"), written
// to `out`.ppm.
inline std::optional<Image> Render(const std::string& tool, const std::string& file, const std::string& out, int dpi) {
  const std::string r = std::to_string(dpi);
  const auto run = tool == "pdftoppm"
                       ? mira::testkit::RunProcess({"pdftoppm", "-cropbox", "-r", r, "-f", "1", "-l", "1", "-singlefile", file, out})
                       : mira::testkit::RunProcess({"mutool", "draw", "-q", "-r", r, "-o", out + ".ppm", file, "1"});
  return run.exit_code == 0 ? ReadPpm(out + ".ppm") : std::nullopt;
}

// A page point as a pixel of the first page drawn at `dpi` with its crop box and rotation.
inline std::array<double, 2> Pixel(double x, double y, const CorpusBox& crop, int rotation, double dpi) {
  const double k = dpi / 72;
  std::array<double, 2> p;
  switch (((rotation % 360) + 360) % 360) {
    case 90: p = {y - crop[1], x - crop[0]}; break;
    case 180: p = {crop[2] - x, y - crop[1]}; break;
    case 270: p = {crop[3] - y, crop[2] - x}; break;
    default: p = {x - crop[0], crop[3] - y}; break;
  }
  return {p[0] * k, p[1] * k};
}

}  // namespace talvoreader::testing
