#include "velloria/jbig2/JBIG2Refinement.h"

#include <cstring>

#include "velloria/jbig2/JBIG2ArithDecoder.h"
#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2Segment.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/runtime/Error.h"

namespace {

// One row of a bitmap seen with bounds: pixels outside the bitmap read as 0.
struct Row {
  const uint8_t* bits;  // null for a row outside the bitmap
  int32_t width;
  uint32_t At(int32_t x) const {
    return bits && uint32_t(x) < uint32_t(width) ? (bits[x >> 3] >> (7 - (x & 7))) & 1 : 0;
  }
};

Row RowOf(const JBIG2Bitmap* b, int32_t y) {
  if (!b->rows || y < 0 || y >= b->height) return {nullptr, 0};
  return {b->rows + size_t(y) * b->stride, b->width};
}

// The context is kept in a register and shifted one pixel at a time: each row of the template
// contributes a run of bits, and only the pixel entering each run is fetched.
template <int T>
void DecodeRows(JBIG2ArithDecoder* d, const JBIG2RefinementParams* p, JBIG2Bitmap* bm) {
  const JBIG2Bitmap* ref = p->reference;
  uint8_t* idx = d->contexts->index;
  uint8_t* mps = d->contexts->mps;
  // The SLTP context: the reference pixel under the decoded one (template 0), the one right of it (1).
  const uint32_t sltp = T == 0 ? 0x0100 : 0x0040;
  int ltp = 0;
  for (int32_t y = 0; y < bm->height; ++y) {
    if (p->tpgrOn) ltp ^= JBIG2ArithDecodeBitInline(d, idx + sltp, mps + sltp);
    uint8_t* out = bm->rows + size_t(y) * bm->stride;
    std::memset(out, 0, size_t(bm->bytesPerRow));
    const Row up = RowOf(bm, y - 1);
    const int32_t yr = y - p->dy;
    const Row r0 = RowOf(ref, yr - 1), r1 = RowOf(ref, yr), r2 = RowOf(ref, yr + 1);
    int32_t xr = -p->dx;
    uint32_t ctx;
    if constexpr (T == 0) {
      ctx = up.At(1) << 1 | up.At(0) << 2 | r2.At(xr + 1) << 4 | r2.At(xr) << 5 | r2.At(xr - 1) << 6 |
            r1.At(xr + 1) << 7 | r1.At(xr) << 8 | r1.At(xr - 1) << 9 | r0.At(xr + 1) << 10 | r0.At(xr) << 11;
    } else {
      ctx = up.At(1) << 1 | up.At(0) << 2 | up.At(-1) << 3 | r2.At(xr + 1) << 4 | r2.At(xr) << 5 |
            r1.At(xr + 1) << 6 | r1.At(xr) << 7 | r1.At(xr - 1) << 8 | r0.At(xr) << 9;
    }
    for (int32_t x = 0; x < bm->width; ++x, ++xr) {
      uint32_t pix;
      bool predicted = false;
      if (ltp) {
        uint32_t v = r1.At(xr);
        predicted = r0.At(xr - 1) == v && r0.At(xr) == v && r0.At(xr + 1) == v && r1.At(xr - 1) == v &&
                    r1.At(xr + 1) == v && r2.At(xr - 1) == v && r2.At(xr) == v && r2.At(xr + 1) == v;
        pix = v;
      }
      if (!predicted) {
        uint32_t cx = ctx;
        if constexpr (T == 0) {
          cx |= uint32_t(JBIG2GetPixel(bm, x + p->atX[0], y + p->atY[0])) << 3 |
                uint32_t(JBIG2GetPixel(ref, xr + p->atX[1], yr + p->atY[1])) << 12;
        }
        pix = uint32_t(JBIG2ArithDecodeBitInline(d, idx + cx, mps + cx));
      }
      if (pix) out[x >> 3] = uint8_t(out[x >> 3] | (0x80 >> (x & 7)));
      if constexpr (T == 0) {
        ctx = ((ctx & 0x2) << 1) | up.At(x + 2) << 1 | pix | ((ctx & 0x30) << 1) | r2.At(xr + 2) << 4 |
              ((ctx & 0x180) << 1) | r1.At(xr + 2) << 7 | ((ctx & 0x400) << 1) | r0.At(xr + 2) << 10;
      } else {
        ctx = ((ctx & 0x6) << 1) | up.At(x + 2) << 1 | pix | ((ctx & 0x10) << 1) | r2.At(xr + 2) << 4 |
              ((ctx & 0xC0) << 1) | r1.At(xr + 2) << 6 | r0.At(xr + 1) << 9;
      }
    }
  }
}

}  // namespace

int JBIG2DecodeRefinement(JBIG2ArithDecoder* decoder, const JBIG2RefinementParams* params, JBIG2Bitmap* bitmap) {
  if (!decoder || !params || !bitmap || !decoder->contexts || !params->reference)
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "JBIG2 refinement without its inputs");
  if (!bitmap->rows) return kJBIG2Ok;
  static const JBIG2Bitmap kEmpty{};
  JBIG2RefinementParams p = *params;
  if (!p.reference->rows) p.reference = &kEmpty;
  if (params->templateId == 0)
    DecodeRows<0>(decoder, &p, bitmap);
  else
    DecodeRows<1>(decoder, &p, bitmap);
  return kJBIG2Ok;
}

int JBIG2DecodeRefinementRegionSegment(JBIG2Segment* seg) {
  int status = JBIG2ParseRegionInfo(seg);
  if (status) return status;
  JBIG2ByteReader* r = seg->reader;
  uint8_t flags = JBIG2ReadByte(r);
  JBIG2RefinementParams p;
  p.templateId = flags & 1;
  p.tpgrOn = (flags >> 1) & 1;
  if (p.templateId == 0) {
    p.atX[0] = int8_t(JBIG2ReadByte(r));
    p.atY[0] = int8_t(JBIG2ReadByte(r));
    p.atX[1] = int8_t(JBIG2ReadByte(r));
    p.atY[1] = int8_t(JBIG2ReadByte(r));
  }
  p.width = seg->regionWidth;
  p.height = seg->regionHeight;
  JBIG2Segment* referred = nullptr;
  JBIG2Bitmap* reference = nullptr;
  if (seg->referredCount > 0) {
    if (seg->resolvedCount != 1) return kJBIG2Inconsistent;
    referred = seg->resolvedSegments[0];
    if (!referred || !referred->decoded || !JBIG2IsRegionType(referred->type) || !referred->regionBitmap)
      return kJBIG2Inconsistent;
    reference = referred->regionBitmap;
  } else {
    if (!seg->pageBitmap) return kJBIG2Inconsistent;
    reference = JBIG2BitmapExtract(seg->pageBitmap, int32_t(seg->regionX), int32_t(seg->regionY),
                                   int32_t(seg->regionWidth), int32_t(seg->regionHeight));
    if (!reference) return kJBIG2NoMemory;
  }
  p.reference = reference;
  JBIG2ArithDecoder d;
  d.reader = r;
  JBIG2ArithStart(&d);
  if (JBIG2ArithAllocContexts(&d, 16)) return kJBIG2NoMemory;
  JBIG2DecodeRefinement(&d, &p, seg->regionBitmap);
  if (!JBIG2IsIntermediateRegion(seg->type) && seg->pageBitmap) {
    JBIG2BitmapCompose(seg->pageBitmap, seg->regionBitmap, int32_t(seg->regionX), int32_t(seg->regionY),
                       referred ? seg->externalOperator : uint8_t(kJBIG2OpReplace));
    JBIG2BitmapRelease(seg->regionBitmap);
    seg->regionBitmap = nullptr;
  }
  if (referred) {
    JBIG2BitmapRelease(referred->regionBitmap);
    referred->regionBitmap = nullptr;
  } else {
    JBIG2BitmapRelease(reference);
  }
  JBIG2ArithFreeContexts(&d);
  return kJBIG2Ok;
}
