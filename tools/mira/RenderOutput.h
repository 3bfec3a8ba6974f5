// Writing rendered pages: PNG (through libpng) or raw PPM/PGM, from 4-byte BGRX or 1-byte gray rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mira {

struct RenderedPixels {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 4;  // 4: B, G, R, X; 1: gray
  size_t rowBytes = 0;
  const uint8_t* data = nullptr;
};

// Writes a page row by row as it is drawn: PNG when the name ends in ".png", else binary PPM (PGM
// for gray), from 4-byte BGRX or 1-byte gray rows.
class PageImageWriter {
 public:
  PageImageWriter();
  ~PageImageWriter();
  PageImageWriter(const PageImageWriter&) = delete;
  PageImageWriter& operator=(const PageImageWriter&) = delete;

  // Starts the file at `path` (`name`: the name the file will have; `path` when empty). Returns an
  // empty string on success, else the reason.
  std::string Open(const std::string& path, const std::string& name, int32_t width, int32_t height,
                   int32_t bytesPerPixel);
  // The next `count` rows, `rowBytes` apart. After a failure rows are dropped; Close tells why.
  // Rows that PackRows prepared (`rowBytes` is then the file's row size) go to the file as they are.
  void WriteRows(const uint8_t* rows, size_t rowBytes, int32_t count);
  // Turns `count` B, G, R, X rows at `rows`, `rowBytes` apart, into the rows of a PPM file in place,
  // one after another, and returns their size; any thread, side by side with the others. Gray rows
  // and a PNG file's rows are left as they are (`rowBytes` is returned): PNG rows are filtered and
  // compressed one after another as they are written.
  size_t PackRows(uint8_t* rows, size_t rowBytes, int32_t count) const;
  // Ends the file: an empty string when every row was written, else the reason.
  std::string Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes `pixels` to `path` as PNG when `name` (the name the file will have; `path` when empty)
// ends in ".png", else as binary PPM (PGM for gray). Returns an empty string on success, else the
// reason.
std::string WriteRenderedPage(const std::string& path, const RenderedPixels& pixels, const std::string& name = {});

// The refusal of a page box (in points, after /UserUnit `unit`) drawn at `dpi` beyond the pixel
// limits of a page: "WxH pixels is too large to draw (...)" naming the limit and the resolution
// that fits; "" when the page is within them.
std::string PageOverPixelLimit(const float (&box)[4], double dpi, float unit);

// `pattern` with "%d" replaced by the page number (the first occurrence); `pattern` itself when it
// holds none.
std::string OutputPathForPage(const std::string& pattern, int32_t page);

}  // namespace mira
