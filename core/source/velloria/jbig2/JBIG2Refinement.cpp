#include "velloria/jbig2/JBIG2Refinement.h"

#include <cstring>

#include "velloria/jbig2/JBIG2ArithDecoder.h"
#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2Segment.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/runtime/Error.h"

namespace {

template <int T>
void DecodeRows(JBIG2ArithDecoder* d, const JBIG2RefinementParams* p, JBIG2Bitmap* bm) {
  const JBIG2Bitmap* ref = p->reference;
  uint8_t* idx = d->contexts->index;
  uint8_t* mps = d->contexts->mps;
  // The SLTP context: the reference pixel under the decoded one (template 0), the one right of it (1).
  const uint32_t sltp = T == 0 ? 0x0100 : 0x0040;
  int ltp = 0;
  for (int32_t y = 0; y < bm->height; ++y) {
    if (p->tpgrOn) ltp ^= JBIG2ArithDecodeBit(d, idx + sltp, mps + sltp);
    std::memset(bm->rows + size_t(y) * bm->stride, 0, size_t(bm->bytesPerRow));
    const int32_t yr = y - p->dy;
    for (int32_t x = 0; x < bm->width; ++x) {
      const int32_t xr = x - p->dx;
      if (ltp) {
        int v = JBIG2GetPixel(ref, xr, yr);
        bool same = true;
        for (int j = -1; j <= 1 && same; ++j)
          for (int i = -1; i <= 1 && same; ++i)
            if (JBIG2GetPixel(ref, xr + i, yr + j) != v) same = false;
        if (same) {
          if (v) JBIG2SetPixel(bm, x, y, 1);
          continue;
        }
      }
      uint32_t cx;
      if constexpr (T == 0) {
        cx = uint32_t(JBIG2GetPixel(bm, x - 1, y)) | uint32_t(JBIG2GetPixel(bm, x + 1, y - 1)) << 1 |
             uint32_t(JBIG2GetPixel(bm, x, y - 1)) << 2 |
             uint32_t(JBIG2GetPixel(bm, x + p->atX[0], y + p->atY[0])) << 3 |
             uint32_t(JBIG2GetPixel(ref, xr + 1, yr + 1)) << 4 | uint32_t(JBIG2GetPixel(ref, xr, yr + 1)) << 5 |
             uint32_t(JBIG2GetPixel(ref, xr - 1, yr + 1)) << 6 | uint32_t(JBIG2GetPixel(ref, xr + 1, yr)) << 7 |
             uint32_t(JBIG2GetPixel(ref, xr, yr)) << 8 | uint32_t(JBIG2GetPixel(ref, xr - 1, yr)) << 9 |
             uint32_t(JBIG2GetPixel(ref, xr + 1, yr - 1)) << 10 | uint32_t(JBIG2GetPixel(ref, xr, yr - 1)) << 11 |
             uint32_t(JBIG2GetPixel(ref, xr + p->atX[1], yr + p->atY[1])) << 12;
      } else {
        cx = uint32_t(JBIG2GetPixel(bm, x - 1, y)) | uint32_t(JBIG2GetPixel(bm, x + 1, y - 1)) << 1 |
             uint32_t(JBIG2GetPixel(bm, x, y - 1)) << 2 | uint32_t(JBIG2GetPixel(bm, x - 1, y - 1)) << 3 |
             uint32_t(JBIG2GetPixel(ref, xr + 1, yr + 1)) << 4 | uint32_t(JBIG2GetPixel(ref, xr, yr + 1)) << 5 |
             uint32_t(JBIG2GetPixel(ref, xr + 1, yr)) << 6 | uint32_t(JBIG2GetPixel(ref, xr, yr)) << 7 |
             uint32_t(JBIG2GetPixel(ref, xr - 1, yr)) << 8 | uint32_t(JBIG2GetPixel(ref, xr, yr - 1)) << 9;
      }
      if (JBIG2ArithDecodeBit(d, idx + cx, mps + cx)) JBIG2SetPixel(bm, x, y, 1);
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
