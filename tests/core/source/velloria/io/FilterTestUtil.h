// Encoders and helpers for the filter tests.
#pragma once

#include "velloria/io/DataStore.h"
#include "velloria/io/FilterChain.h"
#include "velloria/runtime/Error.h"

#include "IoTestUtil.h"

#include <zlib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>
#include "testkit/EngineError.h"

namespace velloria::data_io::testing {

using mira::testkit::ErrorCode;

inline std::string Deflate(const std::string& in, int level = 6) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
            static_cast<uLong>(in.size()), level);
  out.resize(n);
  return out;
}

// ASCII85 of `in` with its "~>" end (no "z" shorthand).
inline std::string Ascii85(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); i += 4) {
    std::string g = in.substr(i, 4);
    size_t n = g.size();
    g.resize(4, '\0');
    uint32_t v = 0;
    for (char c : g) v = v << 8 | static_cast<uint8_t>(c);
    char d[5];
    for (int k = 4; k >= 0; --k, v /= 85) d[k] = static_cast<char>('!' + v % 85);
    out.append(d, n + 1);
  }
  return out + "~>";
}

// PDF LZW with the given EarlyChange. With `clear_when_full` unset the table stops growing at 4096
// codes and 12-bit codes continue without a clear code.
inline std::string LzwEncode(const std::string& in, int early, bool clear_when_full = true, bool initial_clear = true) {
  std::string out;
  uint64_t acc = 0;
  int nacc = 0;
  int width = 9;
  int next = 258;
  auto emit = [&](int code, int w) {
    acc = (acc << w) | static_cast<uint64_t>(code);
    nacc += w;
    while (nacc >= 8) {
      out.push_back(static_cast<char>((acc >> (nacc - 8)) & 0xFF));
      nacc -= 8;
    }
  };
  // Width for a code read by a decoder that has `decoder_next` as its next free code.
  auto width_for = [&](int decoder_next) {
    int w = 9;
    while (w < 12 && decoder_next + early >= (1 << w)) ++w;
    return w;
  };
  std::map<std::string, int> dict;
  bool first = true;
  if (initial_clear) emit(256, 9);
  std::string w;
  auto emit_data = [&](int code) {
    width = first ? 9 : width_for(next - 1);
    emit(code, width);
    first = false;
  };
  auto code_of = [&](const std::string& s) { return s.size() == 1 ? static_cast<uint8_t>(s[0]) : dict.at(s); };
  for (char c : in) {
    std::string wc = w + c;
    if (w.empty() || dict.count(wc)) {
      w = wc;
      continue;
    }
    emit_data(code_of(w));
    if (next < 4096) {
      dict[wc] = next++;
    } else if (clear_when_full) {
      emit(256, width_for(next));
      dict.clear();
      next = 258;
      first = true;
    }
    w = std::string(1, c);
  }
  if (!w.empty()) emit_data(code_of(w));
  emit(257, first ? 9 : width_for(next));
  if (nacc) out.push_back(static_cast<char>((acc << (8 - nacc)) & 0xFF));
  return out;
}

// Rows of `row_bytes` encoded with the PNG filter `tag` (0-4) for `bpp` bytes per pixel.
inline std::string PngEncode(const std::string& raw, size_t row_bytes, size_t bpp, int tag) {
  std::string out;
  std::string prev(row_bytes, '\0');
  for (size_t r = 0; r * row_bytes < raw.size(); ++r) {
    std::string row = raw.substr(r * row_bytes, row_bytes);
    out.push_back(static_cast<char>(tag));
    for (size_t i = 0; i < row.size(); ++i) {
      int x = static_cast<uint8_t>(row[i]);
      int left = i >= bpp ? static_cast<uint8_t>(row[i - bpp]) : 0;
      int up = static_cast<uint8_t>(prev[i]);
      int ul = i >= bpp ? static_cast<uint8_t>(prev[i - bpp]) : 0;
      int pred = 0;
      if (tag == 1) pred = left;
      if (tag == 2) pred = up;
      if (tag == 3) pred = (left + up) / 2;
      if (tag == 4) {
        int p = left + up - ul, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - ul);
        pred = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : ul);
      }
      out.push_back(static_cast<char>(x - pred));
    }
    prev = row;
    prev.resize(row_bytes, '\0');
  }
  return out;
}

// Decodes `encoded` through the named filters, the source cut into the given block sizes.
inline std::string DecodeWith(const std::string& encoded, std::vector<FilterSpec> filters,
                              std::vector<size_t> cuts = {}) {
  InsideEngine engine;
  DataBlockStreamRef src = std::make_shared<ChunkedStream>(encoded, std::move(cuts));
  auto chain = BuildFilterChain(src, filters);
  return ReadAll(*chain);
}

inline std::string Pseudo(size_t n, uint32_t seed, int alphabet = 256) {
  std::string s;
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s.push_back(static_cast<char>((x >> 16) % static_cast<uint32_t>(alphabet)));
  }
  return s;
}

}  // namespace velloria::data_io::testing
