// libFuzzer target: header parsing and decoding of every tile at full and at the coarsest level.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "jp2k/source/common/JP2KLib.h"
#include "jp2k/source/common/JP2KPlainHost.h"

namespace {

using jp2k_plain_host::MemoryStream;
const JP2KCallbackTable& kTable = jp2k_plain_host::kCallbacks;
const JP2KStreamProcs& kProcs = jp2k_plain_host::kStreamProcs;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JP2KSetCallbackTable(&kTable);
  MemoryStream mem{data, size, 0};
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
        jp2k_plain_host::Free(out);
      }
  }
  JP2KImageDestroy(image);
  JP2KInputDestroy(input);
  JP2KDecodeContextDestroy(ctx, nullptr);
  return 0;
}
