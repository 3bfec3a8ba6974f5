/*
 * Turns tints into destination colours by running a tint function into the alternate space and
 * passing the result to that space's converter, or, for the "All" colorant, by spreading one tint
 * over the destination's channels. The space checks the function's shape when built, and the
 * converters rely on that. Make chooses between the two converters for both sample types.
 * DeviceNColorConverter writes its own scratch buffer in Convert, so threads must not share one.
 */
#include "velloria/color/DeviceNColorSpace.h"

#include "velloria/runtime/Error.h"

namespace velloria::pdf::pdfcolor {

using imaging_model::ByteSignalTraits;
using imaging_model::FloatSignalTraits;

DeviceNColorSpace::DeviceNColorSpace(int32_t colorants, color::ColorSpaceRef alternate, content::FunctionRef tint,
                                     bool all)
    : ColorSpace(all ? 1 : colorants), alternate_(std::move(alternate)), tint_(std::move(tint)), all_(all) {
  // Refused for "All" spaces too, because IsSubtractive and MemorySize dereference the alternate
  // whatever the kind of space.
  if (!alternate_) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // Two colorants over a four-component alternate need 2 inputs and 4 outputs. Testing colorants <
  // 1 before the cast keeps a negative count from being compared as a large unsigned one.
  if (!all_) {
    // The tint transform must read exactly the colorants and write exactly the alternate's components.
    if (!tint_ || colorants < 1 || tint_->inputs() != static_cast<uint32_t>(colorants) ||
        tint_->outputs() != static_cast<uint32_t>(alternate_->components())) {
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    }
  }
}

uint32_t DeviceNColorSpace::MemorySize() const {
  size_t size = sizeof(*this) + alternate_->MemorySize();
  // A function that others hold too is left out, while the alternate is counted whether shared or
  // not.
  if (tint_ && tint_->use_count() == 1) size += tint_->MemorySize();
  return static_cast<uint32_t>(size);
}

namespace {
template <class Traits>
std::unique_ptr<color::ColorConverter<Traits>> Make(const DeviceNColorSpace& self, const color::ColorSpace& destination,
                                                    int32_t hint1, int32_t hint2, bool linear) {
  // Neither the tint function nor the alternate is used here; the hints and the linear flag are
  // dropped as well.
  if (self.all()) {
    return std::make_unique<SeparationAllColorConverter<Traits>>(destination.components(),
                                                                 destination.IsSubtractive());
  }
  auto alternate = color::MakeConverter<Traits>(*self.alternate(), destination, hint1, hint2, linear);
  return std::make_unique<DeviceNColorConverter<Traits>>(self.tint(), std::move(alternate));
}
}  // namespace

std::unique_ptr<color::ByteConverter> DeviceNColorSpace::MakeByteConverter(const ColorSpace& destination,
                                                                           int32_t hint1, int32_t hint2,
                                                                           bool linear) const {
  return Make<ByteSignalTraits>(*this, destination, hint1, hint2, linear);
}

std::unique_ptr<color::FloatConverter> DeviceNColorSpace::MakeFloatConverter(const ColorSpace& destination,
                                                                             int32_t hint1, int32_t hint2,
                                                                             bool linear) const {
  return Make<FloatSignalTraits>(*this, destination, hint1, hint2, linear);
}

// The base class is initialised before alternate_, so the count and linear flag are read before
// the pointer is moved away. Without a tint function no evaluator is made and Convert forwards the
// source unchanged.
template <class Traits>
DeviceNColorConverter<Traits>::DeviceNColorConverter(const content::FunctionRef& tint,
                                                     std::unique_ptr<color::ColorConverter<Traits>> alternate)
    : color::ColorConverter<Traits>(alternate->components(), alternate->linear()), alternate_(std::move(alternate)) {
  if (tint) {
    constexpr auto kSignal = std::is_same_v<Sample, uint8_t> ? content::FunctionSignal::kByte
                                                             : content::FunctionSignal::kFloat;
    evaluator_ = content::MakeFunctionEvaluator(tint, kSignal);
    scratch_.resize(tint->outputs());
  }
}

template <class Traits>
void DeviceNColorConverter<Traits>::Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) {
  if (!evaluator_) {
    alternate_->Convert(dst, ds, src, ss);
    return;
  }
  evaluator_.Evaluate(scratch_.data(), sizeof(Sample), src, ss);
  alternate_->Convert(dst, ds, scratch_.data(), sizeof(Sample));
}

template <class Traits>
void SeparationAllColorConverter<Traits>::Convert(void* dst, ptrdiff_t ds, const void* src, ptrdiff_t ss) {
  Sample t = color::LoadSample<Sample>(src, ss, 0);
  if constexpr (std::is_same_v<Sample, uint8_t>) {
    // A byte tint of 200 becomes 55 in an additive destination and stays 200 in a subtractive one.
    if (!subtractive_) t = static_cast<uint8_t>(255 - t);
  } else {
    // Clamping before the complement makes a tint of 1.3 end as 0, not as -0.3.
    t = color::Clamp01(t);
    if (!subtractive_) t = 1.0f - t;
  }
  for (int32_t c = 0; c < this->components(); ++c) color::StoreSample<Sample>(dst, ds, c, t);
}

template class DeviceNColorConverter<ByteSignalTraits>;
template class DeviceNColorConverter<FloatSignalTraits>;
template class SeparationAllColorConverter<ByteSignalTraits>;
template class SeparationAllColorConverter<FloatSignalTraits>;

}  // namespace velloria::pdf::pdfcolor
