#include "RenderOutput.h"

#include <png.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "OutputFile.h"
#include "velloria/io/TemporaryFiles.h"
#include "velloria/pdf/render/DrawPage.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Eight pixels to twenty-four bytes per step: each half shuffled as above, then the halves' twelve
// bytes moved together; returns the pixels done (a multiple of eight, leaving at least three pixels:
// each store writes eight bytes past its twenty-four).
[[gnu::target("avx2")]] int32_t PackBgrxToRgbAvx2(const uint8_t* src, uint8_t* out, int32_t width) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                         9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  int32_t x = 0;
  for (; x + 11 <= width; x += 8, src += 32, out += 24) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order), together);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
  }
  return x;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// One output row of `width` pixels: R, G, B (or gray) bytes from B, G, R, X (or gray) ones.
void PackRow(const uint8_t* src, int32_t width, int32_t bytesPerPixel, uint8_t* out) {
  if (bytesPerPixel == 1) {
    std::memcpy(out, src, static_cast<size_t>(width));
    return;
  }
  int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (HasAvx2()) {
    x = PackBgrxToRgbAvx2(src, out, width);
    src += 4 * static_cast<size_t>(x);
    out += 3 * static_cast<size_t>(x);
  }
  if (HasSsse3()) {
    const int32_t done = PackBgrxToRgbSsse3(src, out, width - x);
    x += done;
    src += 4 * static_cast<size_t>(done);
    out += 3 * static_cast<size_t>(done);
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // B, G, R, X read as one word and byte-swapped is X, R, G, B: shifted down, its first three
    // bytes are R, G, B. Each store writes a fourth byte that the next pixel overwrites, so the
    // last pixel is left to the byte loop.
    for (; x + 1 < width; ++x, src += 4, out += 3) {
      uint32_t v;
      std::memcpy(&v, src, 4);
      v = __builtin_bswap32(v) >> 8;
      std::memcpy(out, &v, 4);
    }
  }
  for (; x < width; ++x, src += 4, out += 3) {
    out[0] = src[2];
    out[1] = src[1];
    out[2] = src[0];
  }
}

// PackRow of each of `count` B, G, R, X rows in place, the packed rows `packedRow` bytes apart: each
// packed row starts no later than its source row and each store lands on bytes already read (the
// stores reaching past their pixels' bytes reach no further than the next pixels' start), so no row
// is overwritten before it is read.
void PackRowsInPlace(uint8_t* rows, size_t rowBytes, int32_t count, int32_t width, size_t packedRow) {
  for (int32_t i = 0; i < count; ++i)
    PackRow(rows + static_cast<size_t>(i) * rowBytes, width, 4, rows + static_cast<size_t>(i) * packedRow);
}

// The sums libpng scores a row's filters by: each filtered byte read as signed, by its magnitude.
struct FilterSums {
  uint64_t none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
};

inline uint32_t Magnitude(int v) {
  const uint8_t b = static_cast<uint8_t>(v);
  return b < 128 ? b : 256u - b;
}

inline int PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Bytes [from, to) of row x over the row p before it, bpp bytes a pixel; the pixel left of the
// first one (and of the row above) reads as zero.
void AddFilterSums(FilterSums& s, const uint8_t* x, const uint8_t* p, size_t from, size_t to, size_t bpp) {
  for (size_t i = from; i < to; ++i) {
    const int a = i >= bpp ? x[i - bpp] : 0, b = p[i], c = i >= bpp ? p[i - bpp] : 0;
    s.none += Magnitude(x[i]);
    s.sub += Magnitude(x[i] - a);
    s.up += Magnitude(x[i] - b);
    s.avg += Magnitude(x[i] - ((a + b) >> 1));
    s.paeth += Magnitude(x[i] - PaethPredictor(a, b, c));
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The magnitudes of sixteen signed bytes, summed into the two halves' 64-bit lanes.
[[gnu::target("ssse3")]] inline __m128i Magnitudes(__m128i v) { return _mm_sad_epu8(_mm_abs_epi8(v), _mm_setzero_si128()); }

// The Paeth predictor of eight pixels' bytes in 16-bit lanes: a where pa <= pb and pa <= pc, else
// b where pb <= pc, else c.
[[gnu::target("ssse3")]] inline __m128i PaethPredictor(__m128i a, __m128i b, __m128i c) {
  const __m128i pa = _mm_abs_epi16(_mm_sub_epi16(b, c)), pb = _mm_abs_epi16(_mm_sub_epi16(a, c));
  const __m128i pc = _mm_abs_epi16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
  const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i notB = _mm_cmpgt_epi16(pb, pc);
  const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
  return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
}

inline uint64_t LaneTotal(__m128i v) {
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v);
  return lanes[0] + lanes[1];
}

// Sixteen bytes a step from `from` (at least bpp); returns where it stopped.
[[gnu::target("ssse3")]] size_t AddFilterSumsSsse3(FilterSums& s, const uint8_t* x, const uint8_t* p, size_t from,
                                                   size_t to, size_t bpp) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  __m128i none = zero, sub = zero, up = zero, avg = zero, paeth = zero;
  size_t i = from;
  for (; i + 16 <= to; i += 16) {
    const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i - bpp));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - bpp));
    none = _mm_add_epi64(none, Magnitudes(vx));
    sub = _mm_add_epi64(sub, Magnitudes(_mm_sub_epi8(vx, va)));
    up = _mm_add_epi64(up, Magnitudes(_mm_sub_epi8(vx, vb)));
    // The rounded-up average less the bit it rounded up by.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(va, vb), _mm_and_si128(_mm_xor_si128(va, vb), one));
    avg = _mm_add_epi64(avg, Magnitudes(_mm_sub_epi8(vx, mean)));
    const __m128i low = PaethPredictor(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero),
                                       _mm_unpacklo_epi8(vc, zero));
    const __m128i high = PaethPredictor(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero),
                                        _mm_unpackhi_epi8(vc, zero));
    paeth = _mm_add_epi64(paeth, Magnitudes(_mm_sub_epi8(vx, _mm_packus_epi16(low, high))));
  }
  s.none += LaneTotal(none), s.sub += LaneTotal(sub), s.up += LaneTotal(up);
  s.avg += LaneTotal(avg), s.paeth += LaneTotal(paeth);
  return i;
}
#endif

// The filter libpng's own search picks for an 8-bit row when every filter is allowed: the one
// whose filtered bytes have the smallest sum of magnitudes, the earlier of none, sub, up, average
// and Paeth on a tie (only none and up on a row one pixel wide). The search made inside libpng
// costs several times the row's compression; here the sums are one vectorised pass, and libpng
// then filters the row once with the filter named, so the file holds the same bytes. Out of line:
// it is called beside a jump libpng may take back.
[[gnu::noinline]] int ChooseRowFilter(const uint8_t* x, const uint8_t* p, size_t n, size_t bpp, bool onePixelWide) {
  FilterSums s;
  size_t i = std::min(bpp, n);
  AddFilterSums(s, x, p, 0, i, bpp);
#if defined(__x86_64__) || defined(__i386__)
  if (HasSsse3()) i = AddFilterSumsSsse3(s, x, p, i, n, bpp);
#endif
  AddFilterSums(s, x, p, i, n, bpp);
  if (onePixelWide) return s.up < s.none ? PNG_FILTER_UP : PNG_FILTER_NONE;
  int best = PNG_FILTER_NONE;
  uint64_t least = s.none;
  if (s.sub < least) best = PNG_FILTER_SUB, least = s.sub;
  if (s.up < least) best = PNG_FILTER_UP, least = s.up;
  if (s.avg < least) best = PNG_FILTER_AVG, least = s.avg;
  if (s.paeth < least) best = PNG_FILTER_PAETH;
  return best;
}

}  // namespace

struct PageImageWriter::State {
  // Outlives the file. A PNG file's stream writes into it; raw rows are packed into it, whole rows
  // per write, and go to an unbuffered stream without being copied again. It is only written into,
  // so it is not cleared.
  static constexpr size_t kBufferBytes = size_t{1} << 20;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  size_t packed = 0;  // raw rows waiting in the buffer
  File file;
  png_structp png = nullptr;
  png_infop info = nullptr;
  int32_t width = 0, height = 0, bytesPerPixel = 4, written = 0;
  std::vector<uint8_t> row;
  std::vector<uint8_t> previous;  // the row before, as packed (PNG only)
  std::string error;

  void WritePacked() {
    if (packed > 0 && error.empty() && std::fwrite(buffer.get(), 1, packed, file.get()) != packed)
      Fail(velloria::data_io::DescribeFileError(errno));
    packed = 0;
  }

  ~State() {
    if (png) png_destroy_write_struct(&png, &info);
  }
  void Fail(std::string why) {
    if (error.empty()) error = std::move(why);
  }
  // Out of line: no string is built in a function that sets a jump, where its locals could be
  // clobbered by the jump back.
  [[gnu::noinline]] void PngFailed() { Fail("PNG encoding failed"); }
  // libpng reports its errors by a jump back here, so each call into it sets the jump first.
  bool PngStart() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    info = png_create_info_struct(png);
    if (!info) return false;
    if (setjmp(png_jmpbuf(png))) {
      PngFailed();
      return true;
    }
    png_init_io(png, file.get());
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 bytesPerPixel == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
  }
  // The first row goes through libpng's own choice of filter, which also sets its stream up for
  // every filter; each row after is given the filter libpng would have chosen.
  void PngRow() {
    const int filter = written == 0 ? PNG_ALL_FILTERS
                                    : ChooseRowFilter(row.data(), previous.data(), row.size(),
                                                      static_cast<size_t>(bytesPerPixel == 1 ? 1 : 3), width == 1);
    if (setjmp(png_jmpbuf(png))) {
      PngFailed();
      return;
    }
    if (written > 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_write_row(png, row.data());
  }
  void PngEnd() {
    if (setjmp(png_jmpbuf(png))) {
      PngFailed();
      return;
    }
    png_write_end(png, nullptr);
  }
};

PageImageWriter::PageImageWriter() = default;
PageImageWriter::~PageImageWriter() = default;

std::string PageImageWriter::Open(const std::string& path, const std::string& name, int32_t width, int32_t height,
                                  int32_t bytesPerPixel) {
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.width = width;
  s.height = height;
  s.bytesPerPixel = bytesPerPixel;
  const int channels = bytesPerPixel == 1 ? 1 : 3;
  s.row.resize(static_cast<size_t>(width) * static_cast<size_t>(channels));
  s.previous.resize(s.row.size());
  s.file.reset(OpenForWriting(path));
  if (!s.file) return velloria::data_io::DescribeFileError(errno);
  if (EndsWith(name.empty() ? path : name, ".png")) {
    std::setvbuf(s.file.get(), s.buffer.get(), _IOFBF, State::kBufferBytes);
    if (!s.PngStart()) return "out of memory";
  } else {
    std::setvbuf(s.file.get(), nullptr, _IONBF, 0);
    const int n = std::snprintf(s.buffer.get(), State::kBufferBytes, "P%d\n%d %d\n255\n", channels == 1 ? 5 : 6,
                                width, height);
    s.packed = static_cast<size_t>(n);
  }
  return s.error;
}

size_t PageImageWriter::PackRows(uint8_t* rows, size_t rowBytes, int32_t count) const {
  const State& s = *state_;
  // Gray rows are copied as they are: nothing is gained by moving them here.
  if (s.png || s.bytesPerPixel == 1 || rowBytes < 4 * static_cast<size_t>(s.width)) return rowBytes;
  PackRowsInPlace(rows, rowBytes, count, s.width, s.row.size());
  return s.row.size();
}

void PageImageWriter::WriteRows(const uint8_t* rows, size_t rowBytes, int32_t count) {
  State& s = *state_;
  if (!s.png && rowBytes == s.row.size() && s.bytesPerPixel != 1) {
    // Packed already (a packed row is narrower than its source row): the rows go to the file in one
    // write, behind what waits in the buffer.
    count = std::min(count, s.height - s.written);
    if (count < 1 || !s.error.empty()) return;
    s.WritePacked();
    const size_t bytes = rowBytes * static_cast<size_t>(count);
    if (s.error.empty() && std::fwrite(rows, 1, bytes, s.file.get()) != bytes)
      s.Fail(velloria::data_io::DescribeFileError(errno));
    s.written += count;
    return;
  }
  for (int32_t i = 0; i < count && s.error.empty() && s.written < s.height; ++i, ++s.written) {
    const uint8_t* src = rows + static_cast<size_t>(i) * rowBytes;
    if (s.png) {
      s.row.swap(s.previous);
      PackRow(src, s.width, s.bytesPerPixel, s.row.data());
      s.PngRow();
      continue;
    }
    if (s.row.size() > State::kBufferBytes) {
      // A row wider than the buffer goes alone.
      s.WritePacked();
      PackRow(src, s.width, s.bytesPerPixel, s.row.data());
      if (s.error.empty() && std::fwrite(s.row.data(), 1, s.row.size(), s.file.get()) != s.row.size())
        s.Fail(velloria::data_io::DescribeFileError(errno));
      continue;
    }
    if (s.packed + s.row.size() > State::kBufferBytes) s.WritePacked();
    PackRow(src, s.width, s.bytesPerPixel, reinterpret_cast<uint8_t*>(s.buffer.get()) + s.packed);
    s.packed += s.row.size();
  }
}

std::string PageImageWriter::Close() {
  State& s = *state_;
  if (s.error.empty() && s.written != s.height) s.Fail("the page was not drawn whole");
  if (!s.png) s.WritePacked();
  if (s.error.empty() && s.png) s.PngEnd();
  if (s.error.empty() && std::fflush(s.file.get()) != 0) s.Fail(velloria::data_io::DescribeFileError(errno));
  if (s.error.empty() && std::fclose(s.file.release()) != 0) s.Fail(velloria::data_io::DescribeFileError(errno));
  std::string err = s.error;
  state_.reset();
  return err;
}

std::string WriteRenderedPage(const std::string& path, const RenderedPixels& pixels, const std::string& name) {
  PageImageWriter writer;
  std::string err = writer.Open(path, name, pixels.width, pixels.height, pixels.bytesPerPixel);
  if (!err.empty()) return err;
  writer.WriteRows(pixels.data, pixels.rowBytes, pixels.height);
  return writer.Close();
}

std::string PageOverPixelLimit(const float (&box)[4], double dpi, float unit) {
  namespace render = velloria::pdf::render;
  const double scale = dpi / 72.0 * unit;
  double fitting = 0;
  if (render::PageWithinPixelLimit(box, static_cast<float>(scale), &fitting)) return {};
  double w = 0, h = 0;
  render::PagePixelSize(box, static_cast<float>(scale), w, h);
  const double fittingDpi = std::floor(fitting * 72.0 / unit);
  char text[256];
  std::snprintf(text, sizeof text,
                "%.0fx%.0f pixels is too large to draw (a page is drawn into at most 2^30 pixels, %.0f a side; %s)", w,
                h, render::kMaxPageSide,
                fittingDpi >= 1 ? ("--dpi " + std::to_string(static_cast<long>(fittingDpi)) + " fits").c_str()
                                : "no resolution of 1 dpi or more fits");
  return text;
}

std::string OutputPathForPage(const std::string& pattern, int32_t page) {
  const size_t at = pattern.find("%d");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + std::to_string(page) + pattern.substr(at + 2);
}

}  // namespace mira
