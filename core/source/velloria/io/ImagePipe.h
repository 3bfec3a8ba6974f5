// Sources of image rows for the image renderer.
#pragma once

#include <cstdint>

namespace velloria::pdf::render {

struct ImageRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class ImagePipe {
 public:
  virtual ~ImagePipe() = default;
  // One row of packed samples (RowBytes bytes), valid until the next call.
  virtual const uint8_t* NextRow() = 0;
  virtual ImageRect GetRect() const = 0;
  virtual uint32_t RowBytes() const = 0;
  virtual uint32_t BitsPerPixel() const = 0;
  virtual void SetRect(const ImageRect& rect) = 0;
  // Once NextRow has raised a data error: the row served before it while still readable, else
  // null. The rows past the end of the data repeat that row.
  virtual const uint8_t* RowBeforeDataError() const { return nullptr; }
};

}  // namespace velloria::pdf::render
