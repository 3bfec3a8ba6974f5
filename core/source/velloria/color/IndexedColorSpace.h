// Indexed spaces: a one-component index into a lookup table of base-space colours.
#pragma once

#include "velloria/color/ColorSpace.h"

namespace velloria::pdf::pdfcolor {

class IndexedColorSpace final : public color::ColorSpace {
 public:
  // `hival` must lie in 0..255 and `lookup` hold at least (hival + 1) x base components bytes
  // (error 2 otherwise); further bytes are ignored.
  IndexedColorSpace(color::ColorSpaceRef base, int32_t hival, std::span<const uint8_t> lookup);

  bool IsEqual(const ColorSpace& other) const override { return &other == this; }
  bool IsIndexed() const override { return true; }
  bool IsSubtractive() const override { return base_->IsSubtractive(); }
  std::unique_ptr<color::ByteConverter> MakeByteConverter(const ColorSpace& destination, int32_t hint1,
                                                          int32_t hint2, bool linear) const override;
  std::unique_ptr<color::FloatConverter> MakeFloatConverter(const ColorSpace& destination, int32_t hint1,
                                                            int32_t hint2, bool linear) const override;
  uint32_t MemorySize() const override;

  const color::ColorSpaceRef& base() const { return base_; }
  int32_t hival() const { return hival_; }
  std::span<const uint8_t> table() const { return table_; }

 private:
  color::ColorSpaceRef base_;
  int32_t hival_;
  color::ColorTable<uint8_t> table_;
};

// Converts the whole lookup table once when made; a pixel is then a clamped table lookup.
template <class Traits>
class IndexedColorConverter final : public color::ColorConverter<Traits> {
 public:
  using Sample = typename Traits::Sample;
  IndexedColorConverter(const IndexedColorSpace& space, std::unique_ptr<color::ColorConverter<Traits>> base);
  void Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override;
  void GammaEncodeRun(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override {
    base_->GammaEncodeRun(dst, ds, src, ss);
  }
  void GammaDecodeRun(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override {
    base_->GammaDecodeRun(dst, ds, src, ss);
  }

 private:
  int32_t hival_;
  color::ColorTable<Sample> table_;  // (hival + 1) x destination components
  std::unique_ptr<color::ColorConverter<Traits>> base_;
};

extern template class IndexedColorConverter<imaging_model::ByteSignalTraits>;
extern template class IndexedColorConverter<imaging_model::FloatSignalTraits>;

}  // namespace velloria::pdf::pdfcolor
