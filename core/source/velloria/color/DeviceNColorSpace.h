// Separation and DeviceN spaces: tints converted through a tint transform into an alternate space.
#pragma once

#include "velloria/color/ColorSpace.h"
#include "velloria/functions/Function.h"

namespace velloria::pdf::pdfcolor {

class DeviceNColorSpace final : public color::ColorSpace {
 public:
  // An "All" space has one component and no tint transform. Otherwise the tint transform takes
  // `colorants` inputs and gives the alternate's component count (error 2 when either differs).
  DeviceNColorSpace(int32_t colorants, color::ColorSpaceRef alternate, content::FunctionRef tint, bool all);

  bool IsEqual(const ColorSpace& other) const override { return &other == this; }
  bool IsDeviceN() const override { return true; }
  bool IsSubtractive() const override { return alternate_->IsSubtractive(); }
  std::unique_ptr<color::ByteConverter> MakeByteConverter(const ColorSpace& destination, int32_t hint1,
                                                          int32_t hint2, bool linear) const override;
  std::unique_ptr<color::FloatConverter> MakeFloatConverter(const ColorSpace& destination, int32_t hint1,
                                                            int32_t hint2, bool linear) const override;
  uint32_t MemorySize() const override;

  const color::ColorSpaceRef& alternate() const { return alternate_; }
  const content::FunctionRef& tint() const { return tint_; }
  bool all() const { return all_; }

 private:
  color::ColorSpaceRef alternate_;
  content::FunctionRef tint_;
  bool all_;
};

// Evaluates the tint transform into a scratch colour of the alternate space, then converts that.
template <class Traits>
class DeviceNColorConverter final : public color::ColorConverter<Traits> {
 public:
  using Sample = typename Traits::Sample;
  DeviceNColorConverter(const content::FunctionRef& tint, std::unique_ptr<color::ColorConverter<Traits>> alternate);
  void Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override;
  void GammaEncodeRun(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override {
    alternate_->GammaEncodeRun(dst, ds, src, ss);
  }
  void GammaDecodeRun(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override {
    alternate_->GammaDecodeRun(dst, ds, src, ss);
  }

 private:
  content::FunctionEvaluator evaluator_;
  color::ColorTable<Sample> scratch_;
  std::unique_ptr<color::ColorConverter<Traits>> alternate_;
};

// The colorant "All": every destination channel takes the tint (or its complement when the
// destination is additive).
template <class Traits>
class SeparationAllColorConverter final : public color::ColorConverter<Traits> {
 public:
  using Sample = typename Traits::Sample;
  SeparationAllColorConverter(int32_t components, bool subtractive)
      : color::ColorConverter<Traits>(components, false), subtractive_(subtractive) {}
  void Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) override;

 private:
  bool subtractive_;
};

extern template class DeviceNColorConverter<imaging_model::ByteSignalTraits>;
extern template class DeviceNColorConverter<imaging_model::FloatSignalTraits>;
extern template class SeparationAllColorConverter<imaging_model::ByteSignalTraits>;
extern template class SeparationAllColorConverter<imaging_model::FloatSignalTraits>;

}  // namespace velloria::pdf::pdfcolor
