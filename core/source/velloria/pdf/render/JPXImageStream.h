// The image-decoder side of a JPXDecode stream, and the decoder of any decoded image stream.
#pragma once

#include <memory>

#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/dct/ImageStream.h"
#include "velloria/io/JPG2KStream.h"

namespace velloria::pdf::render {

class JPXImageStream final : public ImageStream {
 public:
  JPXImageStream(JPG2KStream& stream, color::DeviceColorSpaceCache& device_spaces)
      : stream_(stream), device_spaces_(device_spaces) {}

  uint32_t ReduceResolution(uint32_t reduction, uint32_t* out_width, uint32_t* out_height) override;
  bool HasOwnBitsPerComponent() override { return true; }
  bool HasOwnImageAttributes() override { return true; }
  void SelectChannels(uint32_t selection) override { selection_ = selection; }
  uint32_t GetChannelSelection() override { return selection_; }
  uint32_t BitsPerComponent() override { return 8; }
  uint32_t ComponentBitDepth(uint32_t) override { return 8; }
  // Gray, RGB or CMYK from the data's colour boxes or channel count. An ICC profile, a palette
  // or a space the engine does not handle is engine error 5 (reported as a rendering event).
  void GetColorSpace(std::shared_ptr<color::ColorSpace>& out) override;
  // The stream delivers colour channels only.
  bool HasAlphaChannel() override { return false; }
  bool GetRenderingEvent(uint32_t*, uint32_t*, uint32_t*) override { return false; }

 private:
  JPG2KStream& stream_;
  color::DeviceColorSpaceCache& device_spaces_;
  uint32_t selection_ = 1;
};

// The decoder of a decoded image stream (the last filter of its chain): DCT or JPX; null for
// other data. `holder` keeps the JPX side alive.
ImageStream* FindImageDecoder(data_io::DataBlockStream& stream, std::unique_ptr<ImageStream>& holder,
                              color::DeviceColorSpaceCache& device_spaces);

}  // namespace velloria::pdf::render
