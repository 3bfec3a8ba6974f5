#include "RenderOutput.h"

#include <png.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace mira {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
// Four B, G, R, X pixels to twelve R, G, B bytes per shuffle; returns the pixels done (a multiple of
// four, leaving at least two pixels: each store writes four bytes past its twelve).
[[gnu::target("ssse3")]] int32_t PackBgrxToRgbSsse3(const uint8_t* src, uint8_t* out, int32_t width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int32_t x = 0;
  for (; x + 6 <= width; x += 4, src += 16, out += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
  }
  return x;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// One output row: R, G, B (or gray) bytes.
void PackRow(const RenderedPixels& p, int32_t y, std::vector<uint8_t>& row) {
  const uint8_t* src = p.data + static_cast<size_t>(y) * p.rowBytes;
  if (p.bytesPerPixel == 1) {
    std::memcpy(row.data(), src, static_cast<size_t>(p.width));
    return;
  }
  uint8_t* out = row.data();
  int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (HasSsse3()) {
    x = PackBgrxToRgbSsse3(src, out, p.width);
    src += 4 * static_cast<size_t>(x);
    out += 3 * static_cast<size_t>(x);
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // B, G, R, X read as one word and byte-swapped is X, R, G, B: shifted down, its first three
    // bytes are R, G, B. Each store writes a fourth byte that the next pixel overwrites, so the
    // last pixel is left to the byte loop.
    for (; x + 1 < p.width; ++x, src += 4, out += 3) {
      uint32_t v;
      std::memcpy(&v, src, 4);
      v = __builtin_bswap32(v) >> 8;
      std::memcpy(out, &v, 4);
    }
  }
  for (; x < p.width; ++x, src += 4, out += 3) {
    out[0] = src[2];
    out[1] = src[1];
    out[2] = src[0];
  }
}

std::string WritePng(std::FILE* f, const RenderedPixels& p) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  const int channels = p.bytesPerPixel == 1 ? 1 : 3;
  std::vector<uint8_t> row(static_cast<size_t>(p.width) * static_cast<size_t>(channels));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "PNG encoding failed";
  }
  png_init_io(png, f);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
               channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < p.height; ++y) {
    PackRow(p, y, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

std::string WritePnm(std::FILE* f, const RenderedPixels& p) {
  const int channels = p.bytesPerPixel == 1 ? 1 : 3;
  std::fprintf(f, "P%d\n%d %d\n255\n", channels == 1 ? 5 : 6, p.width, p.height);
  std::vector<uint8_t> row(static_cast<size_t>(p.width) * static_cast<size_t>(channels));
  for (int32_t y = 0; y < p.height; ++y) {
    PackRow(p, y, row);
    if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) return std::strerror(errno);
  }
  return {};
}

}  // namespace

std::string WriteRenderedPage(const std::string& path, const RenderedPixels& pixels, const std::string& name) {
  // Outlives the file: whole rows per write. The stream only writes into it, so it is not cleared.
  constexpr size_t kBufferBytes = size_t{1} << 20;
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return std::strerror(errno);
  std::setvbuf(f.get(), buffer.get(), _IOFBF, kBufferBytes);
  std::string err = EndsWith(name.empty() ? path : name, ".png") ? WritePng(f.get(), pixels) : WritePnm(f.get(), pixels);
  if (!err.empty()) return err;
  if (std::fflush(f.get()) != 0) return std::strerror(errno);
  if (std::fclose(f.release()) != 0) return std::strerror(errno);
  return {};
}

std::string OutputPathForPage(const std::string& pattern, int32_t page) {
  const size_t at = pattern.find("%d");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + std::to_string(page) + pattern.substr(at + 2);
}

}  // namespace mira
