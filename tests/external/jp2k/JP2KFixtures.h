// JPEG 2000 fixtures made in the test: lossless codestreams from opj_compress over pictures written
// here, and JP2 files assembled around them with the header boxes a case needs (colour, channel
// definitions, palette and component mapping).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "JP2KTestHost.h"
#include "testkit/Process.h"

namespace jp2ktest {

// A lossless raw codestream of a width × height picture with `channels` 8-bit samples per pixel
// (1 PGM, 3 PPM, 4 PAM), pixels interleaved, with further opj_compress options; empty when
// opj_compress is missing or fails.
inline std::vector<uint8_t> MakeCodestream(int width, int height, int channels, const std::vector<uint8_t>& pixels,
                                           int resolutions = 2, const std::vector<std::string>& options = {}) {
  static int serial = 0;
  const std::string base = TempPath("fixture" + std::to_string(++serial));
  const std::string in = base + (channels == 4 ? ".pam" : channels == 3 ? ".ppm" : ".pgm"), out = base + ".j2k";
  {
    std::ofstream f(in, std::ios::binary);
    if (channels == 4)
      f << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    else
      f << (channels == 3 ? "P6\n" : "P5\n") << width << " " << height << "\n255\n";
    f.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  }
  std::vector<std::string> argv = {"opj_compress", "-i", in, "-o", out, "-n", std::to_string(resolutions)};
  argv.insert(argv.end(), options.begin(), options.end());
  auto r = mira::testkit::RunProcess(argv, 60);
  std::vector<uint8_t> bytes = r.exit_code == 0 ? ReadFile(out) : std::vector<uint8_t>{};
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  return bytes;
}

inline void AppendBox(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& payload) {
  const uint32_t len = static_cast<uint32_t>(payload.size() + 8);
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(len >> s));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
}

struct Jp2Box {
  const char* type;
  std::vector<uint8_t> payload;
};

// A JP2 file: signature, an image header for width × height × components of 8 bits, the given
// header boxes after it, and the codestream.
inline std::vector<uint8_t> MakeJp2(const std::vector<uint8_t>& codestream, int width, int height, int components,
                                    const std::vector<Jp2Box>& boxes) {
  auto u32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
  };
  std::vector<uint8_t> ihdr;
  u32(ihdr, static_cast<uint32_t>(height));
  u32(ihdr, static_cast<uint32_t>(width));
  ihdr.insert(ihdr.end(), {0, static_cast<uint8_t>(components), 7, 7, 0, 0});
  std::vector<uint8_t> header;
  AppendBox(header, "ihdr", ihdr);
  for (const Jp2Box& b : boxes) AppendBox(header, b.type, b.payload);
  std::vector<uint8_t> file = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  AppendBox(file, "jp2h", header);
  AppendBox(file, "jp2c", codestream);
  return file;
}

// Colour box with an enumerated space (16 sRGB, 17 greyscale, 12 CMYK).
inline Jp2Box EnumeratedColour(uint8_t space) { return {"colr", {1, 0, 0, 0, 0, 0, space}}; }

// Channel definitions: entries of {component, type (0 colour, 1 opacity, 2 premultiplied), association}.
inline Jp2Box ChannelDefinitions(const std::vector<std::array<uint16_t, 3>>& entries) {
  std::vector<uint8_t> p = {static_cast<uint8_t>(entries.size() >> 8), static_cast<uint8_t>(entries.size())};
  for (const auto& e : entries)
    for (uint16_t v : e) p.insert(p.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  return {"cdef", p};
}

// An 8-bit RGB palette and the mapping of component 0 through its three columns.
inline std::vector<Jp2Box> RgbPalette(const std::vector<std::array<uint8_t, 3>>& rows) {
  std::vector<uint8_t> pclr = {static_cast<uint8_t>(rows.size() >> 8), static_cast<uint8_t>(rows.size()), 3, 7, 7, 7};
  for (const auto& r : rows) pclr.insert(pclr.end(), r.begin(), r.end());
  return {{"pclr", pclr}, {"cmap", {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2}}};
}

}  // namespace jp2ktest
