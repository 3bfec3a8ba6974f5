// Readers of the packed vertex and patch data of mesh shadings (types 4 to 7): a bit reader over
// the shading stream, the free-form and lattice vertex streams, the Coons and tensor patch streams,
// and the streams that convert colours of Indexed meshes into the destination space.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velloria/color/ColorSpace.h"
#include "velloria/imaging_model/GouraudPolygonSampler.h"
#include "velloria/imaging_model/TensorPatchSampler.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::render::pdfssdetail {

using imaging_model::CoonsPatch;
using imaging_model::MeshVertex;
using imaging_model::TensorPatch;

// Fields of 1 to 32 bits, most significant bit first across byte boundaries. Reading past the end
// yields zero bits and marks the reader as overrun.
class ShadingBitReader {
 public:
  explicit ShadingBitReader(data_io::DataBlockStreamRef stream) : stream_(std::move(stream)) {}
  // True when no byte is left and none can be read.
  bool AtEnd();
  uint32_t Read(int32_t bits);
  // Skips the rest of the current byte.
  void Align() { bits_left_ = 0; }
  bool overrun() const { return overrun_; }

 private:
  bool Refill();

  data_io::DataBlockStreamRef stream_;
  data_io::DataBlockRef block_;
  uint32_t pos_ = 0;
  uint8_t byte_ = 0;
  int32_t bits_left_ = 0;
  bool overrun_ = false;
};

// What every mesh stream reads from the shading dictionary.
class MeshStreamReader {
 public:
  // BitsPerCoordinate (1 to 32), BitsPerComponent (1 to 16), Decode (numbers); BitsPerFlag (0 to 32)
  // when `flags`. Error 2 for a missing entry or a width out of range.
  MeshStreamReader(const store::Dictionary& shading, bool flags);
  // Decoded coordinate (pair 0 for x, 1 for y) or component k (pair 2 + k).
  float ReadValue(int32_t bits, int32_t pair);
  void ReadPoint(float& x, float& y);
  // Error 2 when Decode holds fewer than 4 + 2n numbers.
  void CheckDecode(int32_t components) const;
  void ReadColor(float* color, int32_t components);

  ShadingBitReader bits;
  int32_t bits_per_coordinate = 0, bits_per_component = 0, bits_per_flag = 0;
  std::vector<float> decode;
};

class FreeFormGouraudVertexStream final : public imaging_model::GouraudVertexStream {
 public:
  explicit FreeFormGouraudVertexStream(const store::Dictionary& shading) : reader_(shading, true) {}
  int32_t ReadVertex(MeshVertex& v, int32_t components) override;
  bool Truncated() const override { return reader_.bits.overrun(); }

 private:
  MeshStreamReader reader_;
};

class LatticeFormGouraudVertexStream final : public imaging_model::GouraudVertexStream {
 public:
  // VerticesPerRow below 2 is error 2; rows grow with the data actually read.
  LatticeFormGouraudVertexStream(const store::Dictionary& shading, int32_t components);
  int32_t ReadVertex(MeshVertex& v, int32_t components) override;
  bool Truncated() const override { return reader_.bits.overrun(); }

 private:
  // Reads a whole row into `row`; false when the data ends first.
  bool ReadRow(std::vector<float>& row);

  MeshStreamReader reader_;
  int32_t per_row_ = 0;
  int32_t components_ = 0;
  std::vector<float> current_, next_;  // per vertex: x, y, then the components
  int32_t emitted_ = 0;
  bool ended_ = false;
};

class TensorPatchStream final : public imaging_model::TensorPatchStreamBase {
 public:
  explicit TensorPatchStream(const store::Dictionary& shading) : reader_(shading, true) {}
  int32_t ReadPatch(TensorPatch& patch, int32_t components) override;

 private:
  MeshStreamReader reader_;
  bool first_ = true;
};

class CoonsPatchStream final : public imaging_model::CoonsPatchStreamBase {
 public:
  explicit CoonsPatchStream(const store::Dictionary& shading) : reader_(shading, true) {}
  int32_t ReadPatch(CoonsPatch& patch, int32_t components) override;

 private:
  MeshStreamReader reader_;
  bool first_ = true;
};

// Converts each colour of a wrapped stream (source components, or t through `function` first) into
// the destination space; an Indexed source has its index rounded first.
class MeshColorConversion {
 public:
  MeshColorConversion(std::unique_ptr<color::FloatConverter> converter, int32_t source_components, bool indexed,
                      const imaging_model::SmoothShadeFunction<float>* function, int32_t read_components);
  void Convert(float* dst, const float* src);

  int32_t read_components;  // what the wrapped stream reads per colour
 private:
  std::unique_ptr<color::FloatConverter> converter_;
  bool indexed_;
  const imaging_model::SmoothShadeFunction<float>* function_;
  std::vector<float> scratch_;
};

class ColorConverterVertexStream final : public imaging_model::GouraudVertexStream {
 public:
  ColorConverterVertexStream(imaging_model::GouraudVertexStream& inner, MeshColorConversion& conversion);
  bool InShadingSpace() const override { return inner_.InShadingSpace(); }
  int32_t ReadVertex(MeshVertex& v, int32_t components) override;
  bool Truncated() const override { return inner_.Truncated(); }

 private:
  imaging_model::GouraudVertexStream& inner_;
  MeshColorConversion& conversion_;
  std::vector<float> color_;
};

// A patch stream over `inner` whose corner colours pass through a colour conversion.
template <class Base, class Patch>
class ColorConverterPatchStream final : public Base {
 public:
  ColorConverterPatchStream(Base& inner, MeshColorConversion& conversion);
  int32_t ReadPatch(Patch& patch, int32_t components) override;

 private:
  Base& inner_;
  MeshColorConversion& conversion_;
  Patch source_;
  std::vector<float> colors_;
};

extern template class ColorConverterPatchStream<imaging_model::TensorPatchStreamBase, TensorPatch>;
extern template class ColorConverterPatchStream<imaging_model::CoonsPatchStreamBase, CoonsPatch>;
using ColorConverterTensorPatchStream = ColorConverterPatchStream<imaging_model::TensorPatchStreamBase, TensorPatch>;
using ColorConverterCoonsPatchStream = ColorConverterPatchStream<imaging_model::CoonsPatchStreamBase, CoonsPatch>;

}  // namespace velloria::pdf::render::pdfssdetail
