#include "velloria/pdf/render/JPXImageStream.h"

#include "velloria/dct/JPGStream.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {

uint32_t JPXImageStream::ReduceResolution(uint32_t reduction, uint32_t* out_width, uint32_t* out_height) {
  return stream_.StartReducedDecoding(reduction, out_width, out_height);
}

void JPXImageStream::GetColorSpace(std::shared_ptr<color::ColorSpace>& out) {
  const JPG2KColorChoice choice = stream_.ChooseColorSpace();
  if (choice.kind == JPG2KColorChoice::kICC || choice.indexed) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  const int32_t family = choice.kind == JPG2KColorChoice::kGray  ? color::kFamilyGray
                         : choice.kind == JPG2KColorChoice::kRGB ? color::kFamilyRGB
                                                                 : color::kFamilyCMYK;
  const int32_t components = family == color::kFamilyGray ? 1 : family == color::kFamilyRGB ? 3 : 4;
  if (stream_.channels() != uint32_t(components)) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  out = color::GetUnmanagedColorSpace(device_spaces_, family);
}

ImageStream* FindImageDecoder(data_io::DataBlockStream& stream, std::unique_ptr<ImageStream>& holder,
                              color::DeviceColorSpaceCache& device_spaces) {
  if (ImageStream* jpg = GetImageStream(stream)) return jpg;
  if (auto* jpx = dynamic_cast<JPG2KStream*>(&stream)) {
    holder = std::make_unique<JPXImageStream>(*jpx, device_spaces);
    return holder.get();
  }
  return nullptr;
}

}  // namespace velloria::pdf::render
