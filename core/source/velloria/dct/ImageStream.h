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
  virtual uint32_t StartReducedDecoding(uint32_t reduction, uint32_t* out_width, uint32_t* out_height) = 0;
  virtual bool FirstCapability() = 0;
  virtual bool SecondCapability() = 0;
  virtual void SetValue(uint32_t value) = 0;
  virtual uint32_t GetValue() = 0;
  virtual uint32_t BitsPerComponent() = 0;
  virtual uint32_t ComponentBitDepth(uint32_t index) = 0;
  // The image's own colour space; `out` is reset when the decoder has none.
  virtual void GetColorSpace(std::shared_ptr<color::ColorSpace>& out) = 0;
  virtual bool ColorDataFlag() = 0;
  // A colour key carried by the image: false when there is none.
  virtual bool GetColorKey(uint32_t* first, uint32_t* second, uint32_t* third) = 0;

 protected:
  ImageStream() = default;
};

}  // namespace velloria::pdf::render
