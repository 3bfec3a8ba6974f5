// The chain of image pipes that turns an image's stored samples into 8-bit samples of the
// destination colour space, reduced by the thumbnail shift, for the part of the image that is
// drawn; and the stages that live above the imaging model (index Decode, colour conversion).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "velloria/color/ColorSpace.h"
#include "velloria/imaging_model/ImagePipe.h"
#include "velloria/pdf/render/ImageDescription.h"

namespace velloria::pdf::render {

// Rendering events (a, b, c) go to the drawing's listener.
using RenderingEventListener = std::function<void(int32_t, int32_t, int32_t)>;

// Reported when an image's data ends before its last row (the rest is drawn as zero samples).
inline constexpr int32_t kTruncatedImageEvent[3] = {0, 1, 3};

// Decode for colour-table indexes: index v of 0..max becomes round(max x d0 + (d1 - d0) x v),
// clamped to 0..max, so Decode [15 0] on a 4-bit image gives 15 - v.
class IndexDecodeImagePipe final : public PipeStage {
 public:
  IndexDecodeImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t max_index, float d0, float d1);
  const uint8_t* NextRow() override;

 private:
  uint8_t table_[256];
};

// 8-bit samples of a source colour space converted into the destination space, one row at a time.
class ColorConverterImagePipe final : public PipeStage {
 public:
  ColorConverterImagePipe(TransientHeap& heap, ImagePipe& below, const color::ColorSpace& source,
                          const color::ColorSpace& destination, const RenderingEventListener& listener);
  ~ColorConverterImagePipe() override;
  const uint8_t* NextRow() override;
  // For a one-channel source: true when the converter gives every destination channel the same
  // sample for every source value, with that sample per value in `table`.
  bool EqualChannels(uint8_t (&table)[256]) const;

 private:
  std::unique_ptr<color::ByteConverter> converter_;
  uint32_t source_components_;
  uint32_t destination_components_;
};

// One-byte samples through a table: a converter's output where it turns one source channel into
// equal destination channels, kept as one channel.
class ToneTableImagePipe final : public PipeStage {
 public:
  ToneTableImagePipe(TransientHeap& heap, ImagePipe& below, const uint8_t (&table)[256]);
  const uint8_t* NextRow() override;

 private:
  uint8_t table_[256];
};

// Builds the chain over `source` (rows of the whole, possibly decoder-reduced, image). With a
// null destination the samples stay in the image's own space (masks, colour-key masks, and
// callers that want the samples as stored). With `one_channel_gray`, a conversion that gives
// equal channels (gray into RGB) leaves one channel, for callers that spread it over the planes.
// The stages are placed in `heap`; the chain destroys them (some own memory of their own), so it
// must go before the heap's mark is released.
struct ImagePipeChain {
  ImagePipe* last = nullptr;
  std::vector<ImagePipe*> stages;
  ImagePipeChain() = default;
  ImagePipeChain(const ImagePipeChain&) = delete;
  ImagePipeChain& operator=(const ImagePipeChain&) = delete;
  ~ImagePipeChain();

  // Places a stage in `heap` and records it for destruction.
  template <class T, class... A>
  T* Add(TransientHeap& heap, A&&... args);
};

void MakeImagePipeChain(ImagePipeChain& chain, TransientHeap& heap, ImagePipe& source, const ImageDescription& d,
                        const ImageSubsection& subsection, const color::ColorSpace* destination,
                        const RenderingEventListener& listener, bool one_channel_gray = false);

}  // namespace velloria::pdf::render
