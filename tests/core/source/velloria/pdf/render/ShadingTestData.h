// Shading dictionaries and packed mesh data shared by the shading tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace velloria::pdf::render::testing {

// Packs fields most significant bit first; Align pads to a byte.
struct BitWriter {
  std::string bytes;
  uint32_t acc = 0;
  int32_t used = 0;
  void Put(uint32_t v, int32_t bits) {
    for (int32_t i = bits - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++used == 8) {
        bytes.push_back(static_cast<char>(acc));
        acc = 0;
        used = 0;
      }
    }
  }
  void Align() {
    if (used) Put(0, 8 - used);
  }
};

// Meshes over a 64 x 64 square: 16-bit coordinates with Decode 0..64, 8-bit RGB components.
inline const char* kMeshDict =
    "/ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /Decode [0 64 0 64 0 1 0 1 0 1]";

inline void PutPoint(BitWriter& w, float x, float y) {
  w.Put(static_cast<uint32_t>(x / 64 * 65535 + 0.5f), 16);
  w.Put(static_cast<uint32_t>(y / 64 * 65535 + 0.5f), 16);
}
inline void PutColor(BitWriter& w, int r, int g, int b) {
  w.Put(static_cast<uint32_t>(r), 8);
  w.Put(static_cast<uint32_t>(g), 8);
  w.Put(static_cast<uint32_t>(b), 8);
}

// Type 4: two triangles covering the square (a flag-0 triangle, then flag 1).
inline std::string FreeFormMesh() {
  BitWriter w;
  const struct {
    int flag;
    float x, y;
    int r, g, b;
  } v[] = {{0, 0, 0, 255, 0, 0}, {0, 64, 0, 0, 255, 0}, {0, 0, 64, 0, 0, 255}, {1, 64, 64, 255, 255, 0}};
  for (const auto& p : v) {
    w.Put(static_cast<uint32_t>(p.flag), 8);
    PutPoint(w, p.x, p.y);
    PutColor(w, p.r, p.g, p.b);
    w.Align();
  }
  return w.bytes;
}

// Type 5: three rows of three vertices.
inline std::string LatticeMesh() {
  BitWriter w;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      PutPoint(w, col * 32.0f, row * 32.0f);
      PutColor(w, col * 127, row * 127, 255 - col * 127);
      w.Align();
    }
  }
  return w.bytes;
}

// Types 6 and 7: one patch over the square (bent inwards on one side), then a second patch that
// continues it with flag 1 (tensor) or a flag-0 Coons patch.
inline std::string PatchMesh(bool tensor) {
  BitWriter w;
  w.Put(0, 8);
  // Boundary in stream order: p00 p01 p02 p03 p13 p23 p33 p32 p31 p30 p20 p10.
  const float bx[12] = {0, 0, 0, 0, 21, 43, 64, 64, 64, 64, 43, 21};
  const float by[12] = {0, 21, 43, 64, 64, 64, 64, 43, 21, 0, 8, 8};
  for (int i = 0; i < 12; ++i) PutPoint(w, bx[i], by[i]);
  if (tensor) {
    PutPoint(w, 21, 21);  // p11
    PutPoint(w, 21, 43);  // p12
    PutPoint(w, 43, 43);  // p22
    PutPoint(w, 43, 21);  // p21
  }
  PutColor(w, 255, 0, 0);
  PutColor(w, 0, 255, 0);
  PutColor(w, 0, 0, 255);
  PutColor(w, 255, 255, 0);
  w.Align();
  return w.bytes;
}

}  // namespace velloria::pdf::render::testing
