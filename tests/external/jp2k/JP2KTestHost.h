// Test host for the JPEG 2000 library: malloc-backed callbacks, a memory stream, a decoder that
// returns interleaved 8-bit pixels, and the opj_decompress oracle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jp2k/source/common/JP2KLib.h"
#include "jp2k/source/common/JP2KPlainHost.h"
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "testkit/Process.h"

namespace jp2ktest {

struct Decoded {
  int code = 0;          // first nonzero library code, 0 on success
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;  // interleaved, 8 bits per sample
};

// Installs the callback table (once).
inline void InstallHost();
// Decodes every tile of a JP2/JPX file or raw codestream at `level` (−1: full resolution; below −1:
// that many levels fewer than full resolution).
inline Decoded DecodeBytes(const std::vector<uint8_t>& bytes, int level = -1);

// Oracle: opj_decompress output for the input (written to a temp file) reduced by `reduce` levels,
// as interleaved 8-bit pixels; empty when the tool is missing or fails.
inline Decoded OracleDecode(const std::vector<uint8_t>& bytes, bool rawCodestream, int reduce = 0);

inline std::vector<uint8_t> ReadFile(const std::string& path);
inline std::string TempPath(const std::string& name);

}  // namespace jp2ktest

namespace jp2ktest {
namespace detail {

using jp2k_plain_host::MemoryStream;
inline const JP2KCallbackTable& kTable = jp2k_plain_host::kCallbacks;
inline const JP2KStreamProcs& kProcs = jp2k_plain_host::kStreamProcs;

// Parses a binary PGM/PPM (P5/P6, maxval ≤ 255).
inline Decoded ReadPnm(const std::string& path) {
  Decoded d;
  std::vector<uint8_t> b = ReadFile(path);
  if (b.size() < 3 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) {
    d.code = -1;
    return d;
  }
  d.channels = b[1] == '5' ? 1 : 3;
  size_t pos = 2;
  int vals[3];
  for (int i = 0; i < 3; ++i) {
    while (pos < b.size() && (isspace(b[pos]) || b[pos] == '#')) {
      if (b[pos] == '#') while (pos < b.size() && b[pos] != '\n') ++pos;
      else ++pos;
    }
    int v = 0;
    while (pos < b.size() && isdigit(b[pos])) v = v * 10 + (b[pos++] - '0');
    vals[i] = v;
  }
  ++pos;
  d.width = vals[0];
  d.height = vals[1];
  const int bps = vals[2] > 255 ? 2 : 1;
  size_t n = static_cast<size_t>(d.width) * d.height * d.channels;
  if (b.size() < pos + n * bps) {
    d.code = -1;
    return d;
  }
  d.pixels.resize(n);
  // Deeper samples map to 8 bits as the library's conversion does: round(v × 255 / maxval).
  const float scale = 255.0f * (1.0f / static_cast<float>(vals[2]));
  for (size_t i = 0; i < n; ++i) {
    if (bps == 1) {
      d.pixels[i] = b[pos + i];
    } else {
      const float v = scale * static_cast<float>((b[pos + 2 * i] << 8) | b[pos + 2 * i + 1]);
      d.pixels[i] = static_cast<uint8_t>(static_cast<int>(static_cast<double>(v) + 0.5));
    }
  }
  return d;
}

}  // namespace detail

// Installs the malloc table unless a table (the engine's, in engine tests) is already installed.
inline void InstallHost() {
  if (!JP2KGetCallbackTable()) JP2KSetCallbackTable(&detail::kTable);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A file name in this process's scratch folder, which is removed when the process ends.
inline std::string TempPath(const std::string& name) {
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("jp2k-test-" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
  return (folder.path / name).string();
}

inline Decoded DecodeBytes(const std::vector<uint8_t>& bytes, int level) {
  InstallHost();
  Decoded out;
  detail::MemoryStream ms{bytes.data(), bytes.size(), 0};
  JP2KDecodeContext* ctx = JP2KDecodeContextCreate();
  JP2KInput* input = JP2KInputCreate();
  input->context = ctx;
  JP2KImage* image = JP2KImageCreate();
  int32_t options[2] = {0, 0};
  out.code = JP2KImageParseHeader(image, &ms, &detail::kProcs, input, options);
  if (out.code == 0) {
    const JP2KGeometry* g = JP2KImageGetGeometry(image);
    const int levels = JP2KImageGetNumResolutionLevels(image);
    if (level < -1) level = std::max(0, levels + 1 + level);
    else if (level < 0) level = levels;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    JP2KGeometryGetImageRect(g, level, levels, &x0, &x1, &y0, &y1);
    out.channels = JP2KImageGetNumColorChannels(image);
    // Image origin at the reduced level.
    int ix0 = 0, iy0 = 0;
    out.width = x1 - x0;
    out.height = y1 - y0;
    (void)ix0;
    (void)iy0;
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * out.channels, 0);
    const int tiles = JP2KGetTileGridWidth(g) * JP2KGetTileGridHeight(g);
    for (int t = 0; t < tiles && out.code == 0; ++t) {
      JP2KImageData* data = JP2KImageDataCreate();
      int tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;
      JP2KGetTileRect(g, JP2KGetTileColumn(g, t), JP2KGetTileRow(g, t), level, levels, &tx0, &tx1, &ty0, &ty1);
      out.code = JP2KImageDecodeTile(image, t, level, 8, 255, 0, data);
      if (out.code == 0 && JP2KImageDataGetData(data)) {
        const uint8_t* px = static_cast<const uint8_t*>(JP2KGetCallbackTable()->LockHandle(JP2KImageDataGetData(data)));
        const int w = JP2KImageDataGetWidth(data), h = JP2KImageDataGetHeight(data);
        for (int y = 0; y < h && ty0 - y0 + y < out.height; ++y)
          for (int x = 0; x < w && tx0 - x0 + x < out.width; ++x)
            for (int c = 0; c < out.channels; ++c)
              out.pixels[(static_cast<size_t>(ty0 - y0 + y) * out.width + (tx0 - x0 + x)) * out.channels + c] =
                  px[(static_cast<size_t>(y) * w + x) * out.channels + c];
        JP2KGetCallbackTable()->UnlockHandle(JP2KImageDataGetData(data));
        JP2KImageDataRelease(data, nullptr);
      }
      JP2KGetCallbackTable()->Free(data);
    }
  }
  JP2KImageDestroy(image);
  JP2KInputDestroy(input);
  JP2KDecodeContextDestroy(ctx, nullptr);
  return out;
}

inline Decoded OracleDecode(const std::vector<uint8_t>& bytes, bool raw, int reduce) {
  static int counter = 0;
  const std::string base = TempPath("oracle" + std::to_string(counter++));
  const std::string in = base + (raw ? ".j2k" : ".jp2");
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Decoded d;
  d.code = -1;
  for (const char* ext : {".ppm", ".pgm"}) {
    const std::string outPath = base + ext;
    std::vector<std::string> argv = {"opj_decompress", "-i", in, "-o", outPath, "-quiet"};
    if (reduce > 0) {
      argv.push_back("-r");
      argv.push_back(std::to_string(reduce));
    }
    auto r = mira::testkit::RunProcess(argv, 120);
    if (r.exit_code == 0 && std::filesystem::exists(outPath)) {
      d = detail::ReadPnm(outPath);
      std::filesystem::remove(outPath);
      if (d.code == 0) break;
    }
  }
  std::filesystem::remove(in);
  return d;
}

}  // namespace jp2ktest
