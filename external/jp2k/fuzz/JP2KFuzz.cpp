// libFuzzer target: header parsing and decoding of every tile at full and at the coarsest level.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "jp2k/source/common/JP2KLib.h"

namespace {

struct Handle {
  void* words[3];
};
JP2KHandle NewHandle(int32_t n) {
  auto* h = static_cast<Handle*>(std::calloc(1, sizeof(Handle)));
  if (h) h->words[2] = std::malloc(static_cast<size_t>(n > 0 ? n : 1));
  return h;
}
void* Lock(JP2KHandle h) { return static_cast<Handle*>(h)->words[2]; }
int Unlock(JP2KHandle) { return 0; }
int Dispose(JP2KHandle h) {
  std::free(static_cast<Handle*>(h)->words[2]);
  std::free(h);
  return 0;
}
void* Malloc(int32_t n) { return std::malloc(static_cast<size_t>(n > 0 ? n : 1)); }
void Free(void* p) { std::free(p); }
void* Copy(void* d, const void* s, int32_t n) { return std::memcpy(d, s, static_cast<size_t>(n)); }
void* Fill(void* d, int v, int32_t n) { return std::memset(d, v, static_cast<size_t>(n)); }
const JP2KCallbackTable kTable = {NewHandle, Lock, Unlock, Dispose, Malloc, Free, Copy, Fill};

struct Mem {
  const uint8_t* d;
  size_t n, pos;
};
void* Open(void* s, int) { return s; }
int Close(void*) { return 0; }
int32_t Read(void* h, void* buf, int32_t n) {
  auto* m = static_cast<Mem*>(h);
  size_t k = m->n - m->pos < static_cast<size_t>(n) ? m->n - m->pos : static_cast<size_t>(n);
  std::memcpy(buf, m->d + m->pos, k);
  m->pos += k;
  return static_cast<int32_t>(k);
}
int32_t Write(void*, const void*, int32_t) { return 0; }
int64_t Seek(void* h, int whence, int32_t off) {
  auto* m = static_cast<Mem*>(h);
  int64_t p = (whence == 0 ? static_cast<int64_t>(m->pos) : whence == 1 ? 0 : static_cast<int64_t>(m->n)) + off;
  if (p < 0 || p > static_cast<int64_t>(m->n)) return -1;
  m->pos = static_cast<size_t>(p);
  return p;
}
int64_t Tell(void* h) { return static_cast<int64_t>(static_cast<Mem*>(h)->pos); }
int Yes(void*) { return 1; }
int No(void*) { return 0; }
const JP2KStreamProcs kProcs = {Open, Close, Read, Write, Seek, Tell, Yes, Yes, No};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JP2KSetCallbackTable(&kTable);
  Mem mem{data, size, 0};
  JP2KDecodeContext* ctx = JP2KDecodeContextCreate();
  JP2KInput* input = JP2KInputCreate();
  input->context = ctx;
  JP2KImage* image = JP2KImageCreate();
  if (JP2KImageParseHeader(image, &mem, &kProcs, input, nullptr) == 0) {
    const JP2KGeometry* g = JP2KImageGetGeometry(image);
    const int tiles = JP2KGetTileGridWidth(g) * JP2KGetTileGridHeight(g);
    const int levels = JP2KImageGetNumResolutionLevels(image);
    for (int t = 0; t < tiles && t < 16; ++t)
      for (int level : {levels, 0}) {
        // Large tiles are valid but slow to fuzz; the library's own limits are tested elsewhere.
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        JP2KGetTileRect(g, JP2KGetTileColumn(g, t), JP2KGetTileRow(g, t), level, levels, &x0, &x1, &y0, &y1);
        if (int64_t{x1 - x0} * (y1 - y0) * JP2KImageGetNumComponents(image) > (int64_t{1} << 22)) continue;
        JP2KImageData* out = JP2KImageDataCreate();
        if (JP2KImageDecodeTile(image, t, level, 8, 255, 0, out) == 0) JP2KImageDataRelease(out, nullptr);
        Free(out);
      }
  }
  JP2KImageDestroy(image);
  JP2KInputDestroy(input);
  JP2KDecodeContextDestroy(ctx, nullptr);
  return 0;
}
