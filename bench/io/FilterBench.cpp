// Decode throughput of the filters. Flate is measured through the filter chain and with zlib's own
// inflate on the same data, so the ratio shows what the chain adds.
#include "velloria/io/DataStore.h"
#include "velloria/io/FilterChain.h"
#include "velloria/runtime/ContextLock.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace velloria::data_io;

// Something like page content: operators, numbers and text, with some repetition.
std::string ContentLike(size_t n) {
  // The generator starts from a fixed seed, so the same text comes out on every run. It adds whole
  // lines until at least n bytes are there, and the final resize cuts to exactly n, which may end
  // the text in the middle of a line.
  std::string s;
  uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    char line[128];
    std::snprintf(line, sizeof line, "BT /F%u 12 Tf %u %u Td (Glyph run %u) Tj ET\n%u.%u %u m %u l S\n", x % 7,
                  (x >> 8) % 600, (x >> 12) % 800, (x >> 4) % 10000, (x >> 3) % 600, x % 100, (x >> 9) % 800,
                  (x >> 5) % 612);
    s += line;
  }
  s.resize(n);
  return s;
}

std::string Deflate(const std::string& in) {
  // compressBound gives the worst-case size, so the output cannot run out of room. compress2 takes
  // n as the capacity and leaves the real length in it, which the resize then applies.
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
            static_cast<uLong>(in.size()), 6);
  out.resize(n);
  return out;
}

// Reads the stream in the file's 64 KiB-like blocks and drains the chain.
size_t DecodeAll(const DataStoreRef& store, const std::vector<FilterSpec>& filters) {
  // A new stream is opened over the shared store on each call, so one store can be decoded any
  // number of times. A block of size 0 marks the end of the data and is the only exit from the
  // loop.
  DataBlockStreamRef s = BuildFilterChain(std::make_shared<DataStoreStream>(store), filters);
  size_t total = 0;
  for (;;) {
    DataBlockRef b = s->NextBlock();
    if (b->size == 0) break;
    total += b->size;
  }
  return total;
}

const std::string& Plain() {
  // Built on first use and kept for the whole run: 8 MiB that the benchmarks here compress, slice
  // or encode before their timed loops.
  static const std::string plain = ContentLike(8 << 20);
  return plain;
}

void BM_FlateChain(benchmark::State& state) {
  velloria::EngineLock engine(nullptr);
  auto store = MakeMemoryStore(Deflate(Plain()));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeAll(store, {{"FlateDecode"}}));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Plain().size()));
}

void BM_FlateZlibInflate(benchmark::State& state) {
  std::string z = Deflate(Plain());
  // inflate returns Z_OK each time this small buffer fills and Z_STREAM_END after the last byte.
  // The loop therefore hands the same 4096 bytes back again and again and only adds up how much
  // was written.
  std::vector<uint8_t> out(4096);
  for (auto _ : state) {
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = reinterpret_cast<Bytef*>(z.data());
    zs.avail_in = static_cast<uInt>(z.size());
    size_t total = 0;
    int st;
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      st = inflate(&zs, Z_SYNC_FLUSH);
      total += out.size() - zs.avail_out;
    } while (st == Z_OK);
    inflateEnd(&zs);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Plain().size()));
}

void BM_FlatePngPredictor(benchmark::State& state) {
  velloria::EngineLock engine(nullptr);
  // RGB rows of 1000 pixels, PNG Up filter.
  std::string rows;
  const std::string& p = Plain();
  // Each row is the filter tag 2 followed by 3000 text bytes taken as they are, not as
  // differences, so the decoder produces running column sums. 4 MiB holds 1398 whole rows, and the
  // tag bytes are left out of the throughput figure.
  for (size_t r = 0; r + 3000 <= (4u << 20); r += 3000) {
    rows.push_back(2);
    rows.append(p, r, 3000);
  }
  auto store = MakeMemoryStore(Deflate(rows));
  DecodeParms params{{"Predictor", 12}, {"Colors", 3}, {"Columns", 1000}};
  for (auto _ : state) benchmark::DoNotOptimize(DecodeAll(store, {{"FlateDecode", &params}}));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (rows.size() / 3001 * 3000)));
}

// Each dictionary key is a prefix code plus the next byte. Single bytes are their own codes, 256
// clears the table and 257 ends the data, so new entries start at 258. The loop extends the
// current match w as long as the dictionary knows it, then emits w and stores the longer string.
std::string LzwEncode(const std::string& in) {
  std::string out;
  uint64_t acc = 0;
  int nacc = 0, next = 258;
  bool first = true;
  auto emit = [&](int code, int w) {
    // Codes are packed with the high bit first. At most 7 bits are left over from the previous
    // call, so a 12-bit code makes 19 pending bits at most. Older bits stay in acc above nacc and
    // are masked off when a byte is written.
    acc = (acc << w) | static_cast<uint64_t>(code);
    nacc += w;
    while (nacc >= 8) {
      out.push_back(static_cast<char>((acc >> (nacc - 8)) & 0xFF));
      nacc -= 8;
    }
  };
  auto width_for = [](int n) {
    int w = 9;
    while (w < 12 && n + 1 >= (1 << w)) ++w;
    return w;
  };
  std::map<std::pair<int, uint8_t>, int> dict;
  emit(256, 9);
  int w = -1;
  for (unsigned char c : in) {
    if (w < 0) {
      w = c;
      continue;
    }
    auto it = dict.find({w, c});
    if (it != dict.end()) {
      w = it->second;
      continue;
    }
    // The decoder's table is one entry behind this one, hence next - 1. With next at 511 the code
    // takes 9 bits, with next at 512 it takes 10.
    emit(w, first ? 9 : width_for(next - 1));
    first = false;
    if (next < 4096) {
      dict[{w, c}] = next++;
    } else {
      // The table is full at 4096 entries, so the clear code goes out at 12 bits. Numbering and
      // width then start over, and c still begins the next match.
      emit(256, width_for(next));
      dict.clear();
      next = 258;
      first = true;
    }
    w = c;
  }
  if (w >= 0) emit(w, first ? 9 : width_for(next - 1));
  // No entry was added after the last code, so the decoder has caught up and the width follows
  // from next itself.
  emit(257, first ? 9 : width_for(next));
  // The remaining 1 to 7 bits move to the top of a last byte, padded with zeros.
  if (nacc) out.push_back(static_cast<char>((acc << (8 - nacc)) & 0xFF));
  return out;
}

void BM_Lzw(benchmark::State& state) {
  velloria::EngineLock engine(nullptr);
  std::string plain = Plain().substr(0, 4 << 20);
  auto store = MakeMemoryStore(LzwEncode(plain));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeAll(store, {{"LZWDecode"}}));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

void BM_Ascii85(benchmark::State& state) {
  velloria::EngineLock engine(nullptr);
  std::string plain = Plain().substr(0, 4 << 20), a85;
  for (size_t i = 0; i + 4 <= plain.size(); i += 4) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(plain[i + k]);
    char d[5];
    // Digits come out lowest first, so d is filled from the back. The text opens with "BT /",
    // which is 1112809519, or the base 85 digits 21, 27, 2, 6, 59. Plain text never has four zero
    // bytes in a row, so the short form z is not needed.
    for (int k = 4; k >= 0; --k, v /= 85) d[k] = static_cast<char>('!' + v % 85);
    a85.append(d, 5);
    // i is a multiple of 4, so this breaks the line after every 16 groups, or 80 characters.
    if (i % 64 == 60) a85 += '\n';
  }
  a85 += "~>";
  auto store = MakeMemoryStore(a85);
  for (auto _ : state) benchmark::DoNotOptimize(DecodeAll(store, {{"ASCII85Decode"}}));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (plain.size() / 4 * 4)));
}

// A scanned-page-like G4 image drawn and encoded by Ghostscript (skipped without gs).
struct FaxImage {
  // An empty strip means that no image could be made, and BM_CCITTG4 then skips.
  std::string strip;
  int32_t width = 0, height = 0;
};

FaxImage MakeFax() {
  FaxImage img;
  // mkdtemp writes the real name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/mira-bench-XXXXXX";
  if (!mkdtemp(dir)) return img;
  std::string ps = std::string(dir) + "/page.ps", tif = std::string(dir) + "/page.tif";
  {
    // The inner block closes the file, so the page is fully written before gs reads it.
    std::ofstream out(ps);
    out << "%!PS\n/Times-Roman findfont 11 scalefont setfont\n";
    for (int y = 760; y > 40; y -= 14) out << "40 " << y << " moveto (The quick brown fox jumps over the lazy dog " << y << " times.) show\n";
    out << "showpage\n";
  }
  // MaxStripSize=0 puts the page in one strip, so the strip offset and length further down are
  // single values and not arrays.
  std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r300 -dMaxStripSize=0 -sOutputFile=" + tif +
                    " " + ps + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return img;
  std::ifstream in(tif, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string f = ss.str();
  std::remove(ps.c_str());
  std::remove(tif.c_str());
  std::remove(dir);
  if (f.size() < 8 || f[0] != 'I') return img;
  auto u16 = [&](size_t o) { return static_cast<uint32_t>(static_cast<uint8_t>(f[o]) | static_cast<uint8_t>(f[o + 1]) << 8); };
  auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
  size_t ifd = u32(4);
  uint32_t offset = 0, count = 0;
  for (uint32_t i = 0; i < u16(ifd); ++i) {
    // The directory is a 2-byte count followed by 12-byte entries: tag, type, count, value. Type 3
    // is a 16-bit value in the first half of the value field, so it is read with u16. Entry 2
    // starts at ifd + 26.
    size_t e = ifd + 2 + 12 * i;
    uint32_t tag = u16(e), v = u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == 256) img.width = static_cast<int32_t>(v);
    if (tag == 257) img.height = static_cast<int32_t>(v);
    if (tag == 273) offset = v;
    if (tag == 279) count = v;
  }
  img.strip = f.substr(offset, count);
  return img;
}

void BM_CCITTG4(benchmark::State& state) {
  // Static, so Ghostscript runs once even when the benchmark library calls this function several
  // times.
  static const FaxImage img = MakeFax();
  if (img.strip.empty()) {
    state.SkipWithError("gs not available");
    return;
  }
  velloria::EngineLock engine(nullptr);
  auto store = MakeMemoryStore(img.strip);
  // K = -1 selects pure two-dimensional Group 4 coding. With EndOfBlock false the decoder stops by
  // the row count, so Rows has to be the real height.
  DecodeParms params{{"K", -1}, {"Columns", img.width}, {"Rows", img.height}, {"EndOfBlock", false}};
  size_t out = 0;
  for (auto _ : state) benchmark::DoNotOptimize(out = DecodeAll(store, {{"CCITTFaxDecode", &params}}));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out));
  state.counters["encoded_bytes"] = static_cast<double>(img.strip.size());
}

BENCHMARK(BM_FlateChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlateZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatePngPredictor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ascii85)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CCITTG4)->Unit(benchmark::kMillisecond);

}  // namespace
