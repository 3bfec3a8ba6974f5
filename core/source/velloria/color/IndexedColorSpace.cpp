/*
 * Resolves palette indices by keeping a checked copy of the lookup bytes in the space and
 * converting that palette to the destination when a converter is made. The base space's converter
 * does the colour work during construction; afterwards Convert only clamps an index and copies a
 * row, while gamma runs still go to the base converter.
 */
#include "velloria/color/IndexedColorSpace.h"

#include "velloria/runtime/Error.h"

namespace velloria::pdf::pdfcolor {

using imaging_model::ByteSignalTraits;
using imaging_model::FloatSignalTraits;

IndexedColorSpace::IndexedColorSpace(color::ColorSpaceRef base, int32_t hival, std::span<const uint8_t> lookup)
    : ColorSpace(1), base_(std::move(base)), hival_(hival) {
  // The unsigned cast lets one comparison reject both ends: a hival of -1 turns into 4294967295.
  // The base is tested here because the next line dereferences it.
  if (!base_ || static_cast<uint32_t>(hival) > 255) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const size_t n = static_cast<size_t>(base_->components());
  // A hival of 15 over a three-component base needs 16 x 3 = 48 bytes. Exactly that many are
  // copied, so the caller's span may go away afterwards.
  const size_t length = (static_cast<size_t>(hival) + 1) * n;
  if (lookup.size() < length) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  table_.assign(lookup.begin(), lookup.begin() + static_cast<ptrdiff_t>(length));
}

uint32_t IndexedColorSpace::MemorySize() const {
  return static_cast<uint32_t>(sizeof(*this) + table_.size() + (base_ ? base_->MemorySize() : 0));
}

std::unique_ptr<color::ByteConverter> IndexedColorSpace::MakeByteConverter(const ColorSpace& destination,
                                                                           int32_t hint1, int32_t hint2,
                                                                           bool linear) const {
  return std::make_unique<IndexedColorConverter<ByteSignalTraits>>(
      *this, base_->MakeByteConverter(destination, hint1, hint2, linear));
}

std::unique_ptr<color::FloatConverter> IndexedColorSpace::MakeFloatConverter(const ColorSpace& destination,
                                                                             int32_t hint1, int32_t hint2,
                                                                             bool linear) const {
  return std::make_unique<IndexedColorConverter<FloatSignalTraits>>(
      *this, base_->MakeFloatConverter(destination, hint1, hint2, linear));
}

// Nothing of the space is kept by reference: hival is copied and the palette is converted here. At
// most 256 colours pass through the base converter, since the space limits hival to 255.
template <class Traits>
IndexedColorConverter<Traits>::IndexedColorConverter(const IndexedColorSpace& space,
                                                     std::unique_ptr<color::ColorConverter<Traits>> base)
    : color::ColorConverter<Traits>(base->components(), base->linear()), hival_(space.hival()), base_(std::move(base)) {
  const int32_t n = space.base()->components();
  const int32_t d = this->components();
  table_.resize((static_cast<size_t>(hival_) + 1) * static_cast<size_t>(d));
  std::vector<Sample> scratch(static_cast<size_t>(n));
  const uint8_t* entry = space.table().data();
  for (int32_t i = 0; i <= hival_; ++i, entry += n) {
    for (int32_t c = 0; c < n; ++c) {
      if constexpr (std::is_same_v<Sample, uint8_t>) {
        scratch[c] = entry[c];
      } else {
        scratch[c] = entry[c] / 255.0f;
      }
    }
    base_->Convert(table_.data() + static_cast<size_t>(i) * d, sizeof(Sample), scratch.data(), sizeof(Sample));
  }
}

template <class Traits>
void IndexedColorConverter<Traits>::Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) {
  int32_t index;
  const Sample v = color::LoadSample<Sample>(src, ss, 0);
  if constexpr (std::is_same_v<Sample, uint8_t>) {
    index = v;
  } else {
    // Float samples are plain indices, not fractions of the palette: 3.7 selects row 3. The bounds
    // are compared as floats before the cast, because converting an out-of-range float to an
    // integer is undefined.
    const float x = std::floor(v);
    index = x > 0.0f ? (x < static_cast<float>(hival_) ? static_cast<int32_t>(x) : hival_) : 0;  // NaN gives 0
  }
  // Needed for byte samples, which arrive unclamped: 200 with a hival of 15 reads row 15 instead
  // of running past the table.
  if (index > hival_) index = hival_;
  const Sample* row = table_.data() + static_cast<size_t>(index) * this->components();
  for (int32_t c = 0; c < this->components(); ++c) color::StoreSample<Sample>(dst, ds, c, row[c]);
}

template class IndexedColorConverter<ByteSignalTraits>;
template class IndexedColorConverter<FloatSignalTraits>;

}  // namespace velloria::pdf::pdfcolor
