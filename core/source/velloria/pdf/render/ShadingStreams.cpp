/*
 * Decodes the packed data of mesh shadings into vertices and patches, one per call. Bits come from
 * the stream block by block, MeshStreamReader scales them through the Decode pairs, and the vertex
 * and patch streams assemble the results and skip to a byte boundary after each record. The
 * converter streams wrap such a stream and change only its colours. Vertex streams signal the end
 * with 255 and patch streams with 0, and a record cut short by the end of the data is reported as
 * the end.
 */
#include "velloria/pdf/render/ShadingStreams.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::render::pdfssdetail {

namespace {

[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }

// The limits protect later arithmetic: ReadValue divides by 2^n - 1, which would be zero for a
// width of 0, and the bit reader returns at most 32 bits.
int32_t RequiredWidth(const store::Dictionary& d, const char* key, int32_t lo, int32_t hi) {
  const int32_t v = d.GetRequiredInteger(key);
  if (v < lo || v > hi) Corrupt("shading: bit width out of range");
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool ShadingBitReader::Refill() {
  if (!stream_) return false;
  block_ = stream_->NextBlock();
  pos_ = 0;
  // An empty block counts as the end of the data, just like a missing one.
  if (!block_ || block_->empty()) {
    block_.reset();
    stream_.reset();  // an ended stream stays ended
    return false;
  }
  return true;
}

// Unread bits of the current byte count as data, so callers align after each record before asking.
// The question may itself load the next block, which is why it is not const.
bool ShadingBitReader::AtEnd() {
  if (bits_left_ > 0) return false;
  if (block_ && pos_ < block_->size) return false;
  return !Refill();
}

// Takes what the current byte still holds, then goes on to the next. Reading 12 bits from AB CD
// (hex) takes 8 bits, then 4, and gives ABC, leaving D for the next call. The 64-bit accumulator
// keeps a shift by a full 32 bits well defined.
uint32_t ShadingBitReader::Read(int32_t bits) {
  uint64_t v = 0;
  while (bits > 0) {
    if (bits_left_ == 0) {
      if (!(block_ && pos_ < block_->size) && !Refill()) {
        overrun_ = true;
        // The bits already read keep their high position: 12 bits wanted with only AB left gives
        // AB0.
        return static_cast<uint32_t>(v << bits);
      }
      byte_ = block_->data[pos_++];
      bits_left_ = 8;
    }
    const int32_t take = std::min(bits, bits_left_);
    v = (v << take) | ((static_cast<uint32_t>(byte_) >> (bits_left_ - take)) & ((1u << take) - 1));
    bits_left_ -= take;
    bits -= take;
  }
  return static_cast<uint32_t>(v);
}

// ---------------------------------------------------------------------------------------------

MeshStreamReader::MeshStreamReader(const store::Dictionary& shading, bool flags)
    : bits(shading.IsStream() ? store::OpenStream(shading) : (Corrupt("shading: mesh is not a stream"), nullptr)) {
  bits_per_coordinate = RequiredWidth(shading, "BitsPerCoordinate", 1, 32);
  bits_per_component = RequiredWidth(shading, "BitsPerComponent", 1, 16);
  if (flags) bits_per_flag = RequiredWidth(shading, "BitsPerFlag", 0, 32);
  const store::Array d = shading.GetRequiredArray("Decode");
  // Room for x, y and 32 components; numbers beyond that are not stored, however long the array
  // is.
  const size_t count = std::min<size_t>(d.Count(), 4 + 2 * 32);
  decode.reserve(count);
  for (size_t i = 0; i < count; ++i) decode.push_back(d.GetNumber(i));
}

// ReadValue indexes decode without a test of its own, so this has to run before any value is
// decoded. The negative test comes first because the cast to size_t would turn a negative count
// into a huge one.
void MeshStreamReader::CheckDecode(int32_t components) const {
  if (components < 0 || decode.size() < 4 + 2 * static_cast<size_t>(components)) Corrupt("shading: Decode too short");
}

// Maps the raw field linearly onto its Decode pair. With 8 bits and the pair -100 to 100, raw 51
// gives r = 0.2 and the value 100 * 0.2 - 100 * 0.8 = -60.
float MeshStreamReader::ReadValue(int32_t n, int32_t pair) {
  const uint32_t raw = bits.Read(n);
  double r;
  if (n == 32) r = raw * (1.0 / 4294967296.0);
  else r = static_cast<double>(raw) / static_cast<double>((uint64_t{1} << n) - 1);
  const double lo = decode[2 * static_cast<size_t>(pair)], hi = decode[2 * static_cast<size_t>(pair) + 1];
  return static_cast<float>(hi * r + lo * (1 - r));
}

void MeshStreamReader::ReadPoint(float& x, float& y) {
  x = ReadValue(bits_per_coordinate, 0);
  y = ReadValue(bits_per_coordinate, 1);
}

void MeshStreamReader::ReadColor(float* color, int32_t components) {
  for (int32_t k = 0; k < components; ++k) color[k] = ReadValue(bits_per_component, 2 + k);
}

// ---------------------------------------------------------------------------------------------

int32_t FreeFormGouraudVertexStream::ReadVertex(MeshVertex& v, int32_t n) {
  reader_.CheckDecode(n);
  ShadingBitReader& b = reader_.bits;
  if (b.AtEnd()) return 255;
  // A flag width of 0 consumes no bits and makes every vertex flag 0, which starts a new triangle.
  const int32_t flag = reader_.bits_per_flag ? static_cast<int32_t>(b.Read(reader_.bits_per_flag) & 0xFF) : 0;
  reader_.ReadPoint(v.x, v.y);
  reader_.ReadColor(v.color, n);
  // Each vertex is padded to whole bytes: an 8-bit flag, two 12-bit coordinates and three 5-bit
  // components make 47 bits, so one bit is skipped.
  b.Align();
  return b.overrun() ? 255 : flag;
}

// Cells lie between two neighbouring rows, so both are read up front and a mesh with fewer than
// two full rows ends at once. Decode is checked before that, since ReadRow decodes without
// checking.
LatticeFormGouraudVertexStream::LatticeFormGouraudVertexStream(const store::Dictionary& shading, int32_t n)
    : reader_(shading, false), components_(n) {
  per_row_ = shading.GetRequiredInteger("VerticesPerRow");
  if (per_row_ < 2) Corrupt("shading: VerticesPerRow below 2");
  reader_.CheckDecode(n);
  if (!ReadRow(current_) || !ReadRow(next_)) ended_ = true;
}

bool LatticeFormGouraudVertexStream::ReadRow(std::vector<float>& row) {
  row.clear();
  const size_t stride = 2 + static_cast<size_t>(components_);
  std::vector<float> v(stride);
  for (int32_t i = 0; i < per_row_; ++i) {
    ShadingBitReader& b = reader_.bits;
    if (b.AtEnd()) return false;
    reader_.ReadPoint(v[0], v[1]);
    reader_.ReadColor(v.data() + 2, components_);
    b.Align();
    if (b.overrun()) return false;
    row.insert(row.end(), v.begin(), v.end());  // grows with the data actually present
    imaging_model::ChargeTimeSlice(20);
  }
  return true;
}

// Hands out the lattice as one triangle strip per pair of rows, alternating between the upper and
// lower row. With three vertices per row the order is c0, n0, c1, n1, c2, n2 with flags 0, 1, 1,
// 1, 1, 1, where 1 continues from the last two vertices.
int32_t LatticeFormGouraudVertexStream::ReadVertex(MeshVertex& v, int32_t n) {
  if (ended_ || n != components_) return 255;
  if (emitted_ == 2 * per_row_) {
    if (reader_.bits.AtEnd()) {
      ended_ = true;
      return 255;
    }
    // The lower row becomes the upper row of the next strip, and the old upper row's buffer is
    // refilled.
    current_.swap(next_);
    if (!ReadRow(next_)) {
      ended_ = true;
      return 255;
    }
    emitted_ = 0;
  }
  const size_t stride = 2 + static_cast<size_t>(components_);
  const std::vector<float>& row = (emitted_ % 2 == 0) ? current_ : next_;
  const float* src = row.data() + static_cast<size_t>(emitted_ / 2) * stride;
  v.x = src[0];
  v.y = src[1];
  std::copy(src + 2, src + stride, v.color);
  const int32_t flag = emitted_ == 0 ? 0 : 1;
  ++emitted_;
  return flag;
}

// ---------------------------------------------------------------------------------------------

// One patch of a patch mesh: a flag (from the second patch on: which edge of the previous patch
// is shared), the points (`edge` gives each flag's shared edge, `rest` the indices of the points
// after the first edge in stream order) and the corner colours.
template <class Patch, size_t R>
int32_t ReadMeshPatch(MeshStreamReader& reader, bool& first, Patch& p, int32_t n, const int32_t (&edge)[4][4],
                      const int32_t (&rest)[R]) {
  ShadingBitReader& b = reader.bits;
  // The patch is input as well as output: from the second call on, p must still hold the previous
  // patch, because a non-zero flag takes an edge from it.
  if (b.AtEnd()) return 0;
  reader.CheckDecode(n);
  const int32_t flag = reader.bits_per_flag ? static_cast<int32_t>(b.Read(reader.bits_per_flag)) : 0;
  if (first && flag != 0) Corrupt("shading: first patch continues no patch");
  first = false;
  // Points are copied with the struct, but the corner colours are reached through pointers, so
  // prev would share them with p. Their values are saved separately in old before anything is
  // overwritten.
  const Patch prev = p;
  std::vector<float> old(4 * static_cast<size_t>(n));
  for (int32_t k = 0; k < 4; ++k) std::copy(p.c[k], p.c[k] + n, old.begin() + k * n);
  if (flag == 0) {
    for (int32_t i = 0; i < 4; ++i) reader.ReadPoint(p.x[i], p.y[i]);
  } else if (flag <= 3) {
    // For a Coons patch, flag 2 makes the previous points 6, 7, 8, 9 the new points 0, 1, 2, 3.
    for (int32_t i = 0; i < 4; ++i) p.x[i] = prev.x[edge[flag][i]], p.y[i] = prev.y[edge[flag][i]];
  }
  for (int32_t idx : rest) reader.ReadPoint(p.x[idx], p.y[idx]);
  if (flag == 0) {
    for (int32_t k = 0; k < 4; ++k) reader.ReadColor(p.c[k], n);
  } else {
    // Corner pairs must match the edge tables: flag 1 runs from corner 1 to corner 2, and flag 3
    // wraps from corner 3 back to 0. The stream then supplies only corners 2 and 3.
    static constexpr int32_t kColor[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    if (flag <= 3) {
      std::copy(old.begin() + kColor[flag][0] * n, old.begin() + (kColor[flag][0] + 1) * n, p.c[0]);
      std::copy(old.begin() + kColor[flag][1] * n, old.begin() + (kColor[flag][1] + 1) * n, p.c[1]);
    }
    reader.ReadColor(p.c[2], n);
    reader.ReadColor(p.c[3], n);
  }
  b.Align();
  return b.overrun() ? 0 : 1;
}

// Points are numbered row by row in a 4 by 4 grid, so flag 1 shares the last column, 3, 7, 11, 15.
// The rest list goes round the remaining border first and ends with the inner points 5, 6, 10, 9.
int32_t TensorPatchStream::ReadPatch(TensorPatch& p, int32_t n) {
  static constexpr int32_t kEdge[4][4] = {{0, 1, 2, 3}, {3, 7, 11, 15}, {15, 14, 13, 12}, {12, 8, 4, 0}};
  // The twelve points after the first edge, in stream order.
  static constexpr int32_t kRest[12] = {7, 11, 15, 14, 13, 12, 8, 4, 5, 6, 10, 9};
  return ReadMeshPatch(reader_, first_, p, n, kEdge, kRest);
}

// The twelve points form a closed ring in stream order, so the edge for flag 3 ends at point 0
// again.
int32_t CoonsPatchStream::ReadPatch(CoonsPatch& p, int32_t n) {
  static constexpr int32_t kEdge[4][4] = {{0, 1, 2, 3}, {3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
  static constexpr int32_t kRest[8] = {4, 5, 6, 7, 8, 9, 10, 11};
  return ReadMeshPatch(reader_, first_, p, n, kEdge, kRest);
}

// ---------------------------------------------------------------------------------------------

MeshColorConversion::MeshColorConversion(std::unique_ptr<color::FloatConverter> converter, int32_t source_components,
                                         bool indexed, const imaging_model::SmoothShadeFunction<float>* function,
                                         int32_t reads)
    : read_components(reads),
      converter_(std::move(converter)),
      indexed_(indexed),
      function_(function),
      scratch_(static_cast<size_t>(std::max(source_components, reads))) {}

// With a function, src holds its input and the function fills scratch with source components;
// without one, src is copied so that rounding leaves the caller's values alone.
void MeshColorConversion::Convert(float* dst, const float* src) {
  if (function_) function_->Evaluate(scratch_.data(), src);
  else std::copy(src, src + read_components, scratch_.begin());
  // Decoding can give a fractional index, and a palette entry has to be whole: 2.4 becomes 2 and
  // 2.5 becomes 3.
  if (indexed_) scratch_[0] = std::floor(scratch_[0] + 0.5f);
  converter_->Convert(dst, sizeof(float), scratch_.data(), sizeof(float));
}

ColorConverterVertexStream::ColorConverterVertexStream(imaging_model::GouraudVertexStream& inner,
                                                       MeshColorConversion& conversion)
    : inner_(inner), conversion_(conversion), color_(static_cast<size_t>(std::max(conversion.read_components, 1))) {}

// The caller's component count is ignored, because the inner stream has to be asked for source
// components. At the end v is left untouched.
int32_t ColorConverterVertexStream::ReadVertex(MeshVertex& v, int32_t) {
  MeshVertex src{0, 0, color_.data()};
  const int32_t flag = inner_.ReadVertex(src, conversion_.read_components);
  if (flag == 255) return 255;
  v.x = src.x;
  v.y = src.y;
  conversion_.Convert(v.color, color_.data());
  return flag;
}

template <class Base, class Patch>
ColorConverterPatchStream<Base, Patch>::ColorConverterPatchStream(Base& inner, MeshColorConversion& conversion)
    : inner_(inner), conversion_(conversion), colors_(4 * static_cast<size_t>(std::max(conversion.read_components, 1))) {
  // The corner pointers lead into colors_, one run of read_components floats per corner, and are
  // set once for the life of the stream.
  for (int32_t k = 0; k < 4; ++k) source_.c[k] = colors_.data() + k * std::max(conversion.read_components, 1);
}

template <class Base, class Patch>
int32_t ColorConverterPatchStream<Base, Patch>::ReadPatch(Patch& p, int32_t) {
  // source_ is kept between calls because the inner stream finds the previous patch's shared edge
  // and unconverted colours there; p, with its converted colours, could not serve for that.
  if (!inner_.ReadPatch(source_, conversion_.read_components)) return 0;
  std::copy(std::begin(source_.x), std::end(source_.x), p.x);
  std::copy(std::begin(source_.y), std::end(source_.y), p.y);
  for (int32_t k = 0; k < 4; ++k) conversion_.Convert(p.c[k], source_.c[k]);
  return 1;
}

// The template bodies are in this source file and the header declares these instances extern, so
// another patch type needs its own line in both places to link.
template class ColorConverterPatchStream<imaging_model::TensorPatchStreamBase, TensorPatch>;
template class ColorConverterPatchStream<imaging_model::CoonsPatchStreamBase, CoonsPatch>;

}  // namespace velloria::pdf::render::pdfssdetail
