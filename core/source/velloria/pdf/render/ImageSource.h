// An image XObject's data opened for drawing: its decoded stream, the image decoder of DCT and
// JPX data, the description read from the dictionary and the stream pipe over the samples.
#pragma once

#include <memory>
#include <optional>

#include "velloria/dct/ImageStream.h"
#include "velloria/io/BufferedStream.h"
#include "velloria/io/StreamImagePipe.h"
#include "velloria/pdf/render/ImageDescription.h"
#include "velloria/pdf/render/ImagePipeChain.h"

namespace velloria::pdf::render {

struct ImageCacheSet;

struct ImageSource {
  data_io::DataBlockStreamRef stream;
  std::unique_ptr<data_io::BufferedDataBlockStream> reader;
  std::unique_ptr<ImageStream> decoder_holder;
  ImageStream* decoder = nullptr;
  ImageDescription description;
  std::unique_ptr<ImagePipe> pipe;
  StreamImagePipe* stream_pipe = nullptr;  // the pipe when it reads the stream
  // Image masks served from the data cache: the decoded bytes (zero-padded when short).
  std::shared_ptr<const std::vector<uint8_t>> mask_bytes;
  bool truncated = false;  // the data ended before the last row
  int32_t reduction_levels = 0;  // the decoder delivers the image reduced by 2^levels
  bool shared = false;  // the rows come from a decode shared through the image cache
};

// Opens the stream's data (raw when held in memory, else decoded) and finds its decoder; with
// `alpha` the decoder is told to deliver the alpha channel, else the colour channels.
void OpenImageData(ImageSource& src, const store::Dictionary& stream, bool alpha,
                   color::DeviceColorSpaceCache& device_spaces);

// Opens the data, reads the description (a decoder's rendering event goes to the listener) and
// makes the stream pipe over the whole image. With `caches`, the description comes from the
// description cache, and an image mask's samples from the data cache.
void OpenImageXObject(ImageSource& src, const store::Dictionary& stream,
                      const std::optional<store::Dictionary>& resources, const RenderingEventListener& listener,
                      color::DeviceColorSpaceCache& device_spaces, ImageCacheSet* caches = nullptr);

// Has the rows of an image whose decoding costs much (JPX always, other filtered data of many
// samples) come from one decode of the whole image shared through `caches`, rather than from the
// stream: for drawings that each take a part of the image (the bands or tiles of a page), which
// would otherwise each decode it again from its start. The decode is made when the first row is
// asked for, with the decoder's reduction and channels as they are then. Call before any row is
// read; answers whether the rows are shared.
bool ShareImageDecode(ImageSource& src, const store::Dictionary& stream, ImageCacheSet& caches);

// Makes the stream pipe over the whole image of `src.description`.
void OpenStreamPipe(ImageSource& src, uint32_t bits_per_pixel);

// Asks the decoder for a reduction by 2^shift (at most 8); answers the levels granted and sets
// the description's size and the pipe's rectangle to the reduced image.
int32_t ReduceImageSource(ImageSource& src, int32_t shift);

// The whole image at full resolution, as 8-bit samples of `destination` (null: the image's own
// space, samples unpacked and Decode applied), rows packed. A truncated stream gives zero rows
// for what is missing. For checks and tools; drawing reads only the rows it needs.
std::vector<uint8_t> DecodeWholeImage(ImageSource& src, const color::ColorSpace* destination, uint32_t* channels,
                                      const RenderingEventListener& listener);

// The thread's device colour spaces (gray, RGB, CMYK).
color::DeviceColorSpaceCache& ThreadDeviceSpaces();

}  // namespace velloria::pdf::render
