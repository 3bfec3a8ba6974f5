// A rectangle of a document as qpdf's JSON gives it (a /Rect, a /MediaBox): four numbers, ordered
// so that the first corner is the lower left.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "testkit/QpdfJson.h"

namespace mira::testkit {

using QpdfBox = std::array<double, 4>;

// The rectangle `v` of `q` (its entries resolved); nullopt unless it is an array of four numbers.
inline std::optional<QpdfBox> QpdfRect(const QpdfDocument& q, const nlohmann::json& v) {
  if (!v.is_array() || v.size() < 4) return std::nullopt;
  QpdfBox b{};
  for (size_t i = 0; i < 4; ++i) {
    const nlohmann::json& n = q.Resolve(v[i]);
    if (!n.is_number()) return std::nullopt;
    b[i] = n.get<double>();
  }
  if (b[0] > b[2]) std::swap(b[0], b[2]);
  if (b[1] > b[3]) std::swap(b[1], b[3]);
  return b;
}

}  // namespace mira::testkit
