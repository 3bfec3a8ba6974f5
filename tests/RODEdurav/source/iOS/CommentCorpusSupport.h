// What the comment tools' corpus sessions share: the two device profiles they run on and the first
// page's boxes as qpdf's JSON gives them (inherited entries looked up through /Parent).
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "testkit/Process.h"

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
  if (!v.is_array() || v.size() < 4) return std::nullopt;
  CorpusBox b{};
  for (size_t i = 0; i < 4; ++i) {
    const nlohmann::json& n = q.Resolve(v[i]);
    if (!n.is_number()) return std::nullopt;
    b[i] = n.get<double>();
  }
  if (b[0] > b[2]) std::swap(b[0], b[2]);
  if (b[1] > b[3]) std::swap(b[1], b[3]);
  return b;
}

// The visible box of the first page: the crop box held to the media box.
inline CorpusBox CropBoxOf(const mira::testkit::QpdfDocument& q) {
  const CorpusBox media = BoxOf(q, FirstPageEntry(q, "/MediaBox")).value_or(CorpusBox{0, 0, 612, 792});
  const std::optional<CorpusBox> crop = BoxOf(q, FirstPageEntry(q, "/CropBox"));
  if (!crop) return media;
  return {std::max(media[0], (*crop)[0]), std::max(media[1], (*crop)[1]), std::min(media[2], (*crop)[2]),
          std::min(media[3], (*crop)[3])};
}

}  // namespace talvoreader::testing
