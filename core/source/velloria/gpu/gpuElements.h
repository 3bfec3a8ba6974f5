// The records with which a GPU painter describes one element: its kind, its paint and its quad.
#pragma once

#include <cstdint>

namespace gpu {

class gpuTexture2D;

enum gpuElementKind : uint32_t {
  kElementText = 0,
  kElementImage = 1,
  kElementPath = 2,
  kElementGroup = 3,
  kElementShape = 4,
  kElementBlendComposite = 5,
  kElementBlendCompositeNonPm = 6,
  kElementNone = 7,
};

struct gpuPaint {
  gpuPaint() = default;
  void SetColor(uint8_t red, uint8_t green, uint8_t blue) {
    color[0] = red;
    color[1] = green;
    color[2] = blue;
    hasColor = 1;
  }

  uint8_t hasColor = 0;
  uint8_t hasClipRect = 0;
  uint8_t opaquePathHint = 1;
  uint8_t color[3] = {0, 0, 0};
  uint8_t opacity = 255;
  // Images (kinds 1 and 4) magnified enough to show their samples as squares, as the CPU does for
  // images that do not ask for interpolation: their textures are magnified without filtering.
  // `sharpMask` is the same for the image mask of a kind-1 element.
  uint8_t sharpSamples = 0;
  uint8_t sharpMask = 0;
  const void* imageMask = nullptr;
  int32_t blendMode = 0;
  int32_t clipRect[4] = {0, 0, 0, 0};
  gpuTexture2D* groupTexture = nullptr;
  gpuTexture2D* patternTexture = nullptr;  // taken over by the draw state when the element is accepted
  float patternParameters[4] = {0, 0, 0, 0};
  float patternMatrix[6] = {1, 0, 0, 1, 0, 0};
};

struct gpuRect {
  float x0, y0, x1, y1;
};

struct gpuQuad {
  enum TexRect { kClipRect = 0, kSecondRect = 1, kColorRect = 2, kImageMaskRect = 3 };

  gpuQuad() = default;
  void SetCorners(float x0, float y0, float x1, float y1) {
    lowerLeft[0] = x0, lowerLeft[1] = y0;
    upperLeft[0] = x0, upperLeft[1] = y1;
    lowerRight[0] = x1, lowerRight[1] = y0;
    upperRight[0] = x1, upperRight[1] = y1;
  }
  void SetTexture(gpuTexture2D* t) { texture = t; }
  void SetClipTexRect(const gpuRect& r) { setRect(kClipRect, r); }
  void SetColorTexRect(const gpuRect& r) {
    setRect(kColorRect, r);
    usesColorTexture = 1;
  }
  void SetImageMaskTexRect(const gpuRect& r) {
    setRect(kImageMaskRect, r);
    hasImageMask = 1;
  }
  void SetColorIndex(int32_t index) {
    colorIndex = index;
    usesColorTexture = 0;
  }
  gpuRect Rect(int which) const { return {rx0[which], ry0[which], rx1[which], ry1[which]}; }

  uint8_t usesColorTexture = 0;
  uint8_t pending = 1;
  uint8_t hasImageMask = 0;
  float rx0[4] = {0, 0, 0, 0};
  float ry0[4] = {0, 0, 0, 0};
  float rx1[4] = {1, 1, 1, 0};
  float ry1[4] = {1, 1, 1, 0};
  int32_t colorIndex = -1;
  int32_t opacityIndex = -1;
  float lowerLeft[2] = {-1, -1};
  float upperLeft[2] = {-1, 1};
  float lowerRight[2] = {1, -1};
  float upperRight[2] = {1, 1};
  gpuTexture2D* texture = nullptr;

 private:
  void setRect(int which, const gpuRect& r) {
    rx0[which] = r.x0, ry0[which] = r.y0, rx1[which] = r.x1, ry1[which] = r.y1;
  }
};

// One path element of a batch: its triangles, colour and opacity indices and device rectangle.
struct gpuPathElement {
  int32_t triangleCount = 0;
  int32_t colorIndex = -1;
  int32_t opacityIndex = -1;
  int32_t rect[4] = {0, 0, 0, 0};
};

}  // namespace gpu
