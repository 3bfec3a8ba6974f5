#pragma once
// The pixels of a PNG file a reference tool wrote (pdfimages -png, pdftoppm -png, our own
// `mira render`), read through libpng for tests that compare them with ours.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace mira::testkit {

struct PngPixels {
  uint32_t width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;  // 8 bits a sample, rows top first
};

// Reads the PNG at `path` with palettes expanded, 16-bit samples cut to 8 and alpha left out (gray
// turned into RGB with `gray_to_rgb`); false when it does not read.
inline bool ReadPng(const std::filesystem::path& path, PngPixels& out, bool gray_to_rgb = false) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_set_expand(png);  // palette to RGB, gray 1/2/4 to 8
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  if (gray_to_rgb) png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.channels = png_get_channels(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  out.pixels.assign(row_bytes * out.height, 0);
  std::vector<png_bytep> rows(out.height);
  for (uint32_t y = 0; y < out.height; ++y) rows[y] = out.pixels.data() + y * row_bytes;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

}  // namespace mira::testkit
