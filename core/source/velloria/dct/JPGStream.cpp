/*
 * Connects the JPEG decoder to the image renderer: once InstallDCTDecodeFilter has registered it,
 * DCTDecodeFactory replaces a source stream with a JPGStream built over it, whose renderer
 * interface GetImageStream finds by dynamic type.
 */
#include "velloria/dct/JPGStream.h"

#include "velloria/runtime/Error.h"

#include <new>

namespace velloria::pdf::render {

uint32_t JPGImageStream::ReduceResolution(uint32_t reduction, uint32_t* out_width, uint32_t* out_height) {
  if (!stream_.StartDecompress(reduction)) return 0;
  // Rounds up: 1001 pixels at reduction 8 give 1008 / 8 = 126. A reduction of 0 was already
  // refused above, so the division is defined.
  if (out_width) *out_width = static_cast<uint32_t>((uint64_t{stream_.image_width()} + reduction - 1) / reduction);
  if (out_height) *out_height = static_cast<uint32_t>((uint64_t{stream_.image_height()} + reduction - 1) / reduction);
  return reduction;
}

ImageStream* GetImageStream(data_io::DataBlockStream& stream) {
  if (auto* jpg = dynamic_cast<JPGStream*>(&stream)) return &jpg->image_stream();
  return nullptr;
}

void DCTDecodeFactory(data_io::DataBlockStreamRef& stream, const data_io::FilterParams*,
                      const data_io::FilterContext&) {
  try {
    stream = std::make_shared<JPGStream>(std::move(stream));
  } catch (const std::bad_alloc&) {
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
}

void InstallDCTDecodeFilter() { data_io::SetImageFilterFactory(data_io::ImageFilter::kDCT, DCTDecodeFactory); }

}  // namespace velloria::pdf::render
