// The vertex record, parameters, and the sink and source interfaces of the Bezier tessellator.
// Every sink operation answers 1 on success; anything else stops the caller.
#pragma once

#include <cstdint>

namespace BTESS {

template <class T, unsigned N>
struct sTriangleVertex_T {
  T x = 0, y = 0;
  T aaU = 0, aaV = 0;
  T offsetX = 0, offsetY = 0;
  T aaU2 = 0, aaV2 = 0;
  int32_t index = -1;
};
using sTriangleVertex = sTriangleVertex_T<float, 2u>;

struct sTessParams {
  float tolerance = 0.01f;
  float coverageWidth = 0.0f;
  int32_t degree = 2;
  bool antiAlias = false;
};

enum : uint8_t { kBTessAntiAlias = 1 };

template <class T>
class IQuadSink_T {
 public:
  virtual ~IQuadSink_T() = default;
  virtual int32_t MoveTo(T x, T y) = 0;
  virtual int32_t LineTo(T x, T y) = 0;
  virtual int32_t QuadTo(T x1, T y1, T x2, T y2) = 0;
  virtual int32_t Close() = 0;
};

template <class T>
class ICubicSink_T : public IQuadSink_T<T> {
 public:
  virtual int32_t CubicTo(T x1, T y1, T x2, T y2, T x3, T y3) = 0;
};

// Pieces of a curve, each with its start point.
template <class T>
class ISegmentSink_T {
 public:
  virtual ~ISegmentSink_T() = default;
  virtual int32_t LineTo(T x0, T y0, T x1, T y1) = 0;
  virtual int32_t QuadTo(T x0, T y0, T x1, T y1, T x2, T y2) = 0;
  virtual int32_t CubicTo(T x0, T y0, T x1, T y1, T x2, T y2, T x3, T y3) = 0;
};

template <class V>
class IBTessVertexSink_T {
 public:
  virtual ~IBTessVertexSink_T() = default;
  virtual int32_t AddVertex(const V& v) = 0;
  virtual int32_t AddTriangle(const V& a, const V& b, const V& c) = 0;
};

template <class T, unsigned N>
class IBTessPolygonSink_T {
 public:
  virtual ~IBTessPolygonSink_T() = default;
  virtual int32_t MoveTo(T x, T y) = 0;
  virtual int32_t LineTo(T x, T y) = 0;
};

template <class T, unsigned N>
class IBTessSink_T : public IBTessVertexSink_T<sTriangleVertex_T<T, N>>, public IBTessPolygonSink_T<T, N> {};
using IBTessSink = IBTessSink_T<float, 2u>;

class IBTessSource_T {
 public:
  virtual ~IBTessSource_T() = default;
  // Plays the path into `sink`, stopping at the first result other than 1, which it returns.
  virtual int32_t Play(ICubicSink_T<float>& sink) = 0;
  virtual int32_t Count() = 0;
};

}  // namespace BTESS
