// The image-decoder side of a JPXDecode stream, and the decoder of any decoded image stream.
#pragma once

#include <cstddef>
#include <memory>

#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/dct/ImageStream.h"
#include "velloria/io/JPG2KStream.h"

namespace velloria::pdf::render {

class JPXImageStream final : public ImageStream {
 public:
  // Installs the decoding threads (SetJPXDecodeThreads) unless they are chosen already.
  JPXImageStream(JPG2KStream& stream, color::DeviceColorSpaceCache& device_spaces);

  uint32_t ReduceResolution(uint32_t reduction, uint32_t* out_width, uint32_t* out_height) override;
  bool HasOwnBitsPerComponent() override { return true; }
  bool HasOwnImageAttributes() override { return true; }
  void SelectChannels(uint32_t selection) override { stream_.SelectChannels(selection); }
  uint32_t GetChannelSelection() override { return stream_.channel_selection(); }
  uint32_t BitsPerComponent() override { return 8; }
  uint32_t ComponentBitDepth(uint32_t) override { return 8; }
  // Gray for the alpha channel. Otherwise gray, RGB or CMYK from the data's colour boxes (an ICC
  // profile by its channel count) or channel count, as an Indexed space over the image's palette
  // when it has one. A space the engine does not handle is engine error 5 (a rendering event).
  void GetColorSpace(std::shared_ptr<color::ColorSpace>& out) override;
  // The data carries an opacity channel for the whole image (channel definitions or opacity box).
  bool HasAlphaChannel() override { return stream_.HasAlphaChannel(); }
  // (0, 3, 4) once the colour mapping passed over an enumerated colour space it does not know.
  bool GetRenderingEvent(uint32_t* a, uint32_t* b, uint32_t* c) override;

  JPG2KStream& stream() { return stream_; }

 private:
  JPG2KStream& stream_;
  color::DeviceColorSpaceCache& device_spaces_;
};

// Threads that decode the code-blocks and wavelet lines of one JPEG 2000 image: the drawing thread
// and threads − 1 workers of a pool kept for it (1: the drawing thread alone). Default: one per
// processor core. Decoded samples are the same for every count.
void SetJPXDecodeThreads(size_t threads);

// The decoder of a decoded image stream (the last filter of its chain): DCT or JPX; null for
// other data. `holder` keeps the JPX side alive.
ImageStream* FindImageDecoder(data_io::DataBlockStream& stream, std::unique_ptr<ImageStream>& holder,
                              color::DeviceColorSpaceCache& device_spaces);

}  // namespace velloria::pdf::render
