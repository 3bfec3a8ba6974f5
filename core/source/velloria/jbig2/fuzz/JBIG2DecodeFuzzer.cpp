// libFuzzer target over JBIG2Decode. Input: one byte giving the share of the rest that is the
// globals stream (n / 256 of it), then the globals bytes, then the page stream bytes.
#include <cstddef>
#include <cstdint>

#include "velloria/jbig2/JBIG2Decoder.h"
#include "velloria/runtime/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 24)) return 0;
  size_t rest = size - 1;
  size_t globalsLength = rest * data[0] / 256;
  const uint8_t* globals = data + 1;
  const uint8_t* page = globals + globalsLength;
  size_t pageLength = rest - globalsLength;
  JBIG2Segment** segments = nullptr;
  uint32_t count = 0, width = 0, height = 0;
  uint8_t* bitmap = nullptr;
  try {
    if (JBIG2Decode(globalsLength ? globals : nullptr, uint32_t(globalsLength), page, uint32_t(pageLength), 0,
                    &segments, &count, &bitmap, &width, &height) == 0) {
      // Touch every output byte so that a short block shows up under the address sanitizer.
      volatile uint8_t sink = 0;
      for (size_t i = 0; i < size_t((width + 7) / 8) * height; ++i) sink = sink ^ bitmap[i];
      JBIG2FreeOutput(bitmap);
    }
    JBIG2ReleaseSegments(segments, count);
  } catch (const velloria::error&) {
    JBIG2ReleaseTables();
  }
  return 0;
}
