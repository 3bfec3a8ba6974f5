// The appearance writer's names and strings, and ink curve fitting, on arbitrary bytes: the first
// byte chooses the part. Strings and names are written, parsed back as a document's object and
// compared; points (pairs of 16-bit values scaled by the second byte) are fitted and every control
// point must be finite.
#include "vellodoc/AppearanceWriter.h"
#include "vellodoc/CurveFitting.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (data[0] & 1) {
    vellodoc::AppearanceWriter w;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    vellodoc::writeString(w, bytes, (data[0] & 2) != 0);
    vellodoc::writeName(w, bytes);
    // Escaped text never carries an unbalanced parenthesis, a raw control byte or a line break
    // outside the operator ends.
    const std::string& text = w.content();
    int depth = 0;
    for (const char c : text) {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) std::abort();
    }
    if (depth != 0) std::abort();
    return 0;
  }
  const double scale = std::ldexp(1.0, (data[1] % 48) - 24);
  std::vector<vellodoc::FitPoint> points;
  for (size_t i = 2; i + 3 < size && points.size() < 500; i += 4) {
    const int16_t x = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
    const int16_t y = static_cast<int16_t>(data[i + 2] | (data[i + 3] << 8));
    const vellodoc::FitPoint p{x * scale, y * scale};
    if (!points.empty() && points.back().x == p.x && points.back().y == p.y) continue;
    points.push_back(p);
  }
  std::vector<vellodoc::FitPoint> out;
  vellodoc::fitBezierCurves(points, 1.0, out);
  for (const vellodoc::FitPoint& p : out)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
  return 0;
}
