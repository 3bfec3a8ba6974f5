// The DCTDecode stream handed to the image renderer: the JPEG block stream together with its
// ImageStream side, which starts reduced-size decoding on request.
#pragma once

#include "velloria/dct/ImageStream.h"
#include "velloria/dct/JPGDataBlockStream.h"
#include "velloria/io/FilterChain.h"

namespace velloria::pdf::render {

class JPGStream;

class JPGImageStream final : public ImageStream {
 public:
  explicit JPGImageStream(JPGStream& stream) : stream_(stream) {}

  // Accepts 1, 2, 4 or 8 before decoding has started; the size is the image size divided by the
  // reduction, rounded up.
  uint32_t ReduceResolution(uint32_t reduction, uint32_t* out_width, uint32_t* out_height) override;
  bool HasOwnBitsPerComponent() override { return false; }
  bool HasOwnImageAttributes() override { return false; }
  void SelectChannels(uint32_t) override {}
  uint32_t GetChannelSelection() override { return 1; }
  uint32_t BitsPerComponent() override { return 8; }
  uint32_t ComponentBitDepth(uint32_t) override { return 8; }
  void GetColorSpace(std::shared_ptr<color::ColorSpace>& out) override { out.reset(); }
  bool HasAlphaChannel() override { return false; }
  bool GetRenderingEvent(uint32_t*, uint32_t*, uint32_t*) override { return false; }

 private:
  JPGStream& stream_;
};

class JPGStream final : public data_io::JPGDataBlockStream {
 public:
  explicit JPGStream(data_io::DataBlockStreamRef source) : JPGDataBlockStream(std::move(source)), image_(*this) {}
  ImageStream& image_stream() { return image_; }

 private:
  JPGImageStream image_;
};

// The ImageStream side of a stream built by an image filter; null for any other stream.
ImageStream* GetImageStream(data_io::DataBlockStream& stream);

// The DCTDecode factory: a JPGStream over the current stream. Decode parameters are not read.
void DCTDecodeFactory(data_io::DataBlockStreamRef& stream, const data_io::FilterParams* params,
                      const data_io::FilterContext& ctx);

// Installs DCTDecodeFactory in the filter table (DCTDecode and DCT).
void InstallDCTDecodeFilter();

}  // namespace velloria::pdf::render
