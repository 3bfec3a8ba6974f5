// The image renderer's questions to an image decoder that can answer more than rows of samples:
// reduced-resolution decoding and the colour the codec itself knows about.
#pragma once

#include <cstdint>
#include <memory>

namespace velloria::color {
class ColorSpace;
}

namespace velloria::pdf::render {

class ImageStream {
 public:
  virtual ~ImageStream() = default;

  // Asks the decoder to produce the image at 1/`reduction` of its size. Answers the reduction used
  // and sets the reduced size, or answers 0 (changing nothing) when the decoder refuses.
  virtual uint32_t ReduceResolution(uint32_t reduction, uint32_t* out_width, uint32_t* out_height) = 0;
  // The decoder fixes the depth of the samples it delivers (the dictionary's BitsPerComponent is
  // not read).
  virtual bool HasOwnBitsPerComponent() = 0;
  // The data carries its own colour space and alpha (the dictionary's ColorSpace may be absent).
  virtual bool HasOwnImageAttributes() = 0;
  // 1: deliver the colour channels; 0: deliver the alpha channel.
  virtual void SelectChannels(uint32_t selection) = 0;
  virtual uint32_t GetChannelSelection() = 0;
  virtual uint32_t BitsPerComponent() = 0;
  virtual uint32_t ComponentBitDepth(uint32_t index) = 0;
  // The image's own colour space; `out` is reset when the decoder has none.
  virtual void GetColorSpace(std::shared_ptr<color::ColorSpace>& out) = 0;
  virtual bool HasAlphaChannel() = 0;
  // A rendering event (a, b, c) met while decoding: false when there is none.
  virtual bool GetRenderingEvent(uint32_t* a, uint32_t* b, uint32_t* c) = 0;

 protected:
  ImageStream() = default;
};

}  // namespace velloria::pdf::render
