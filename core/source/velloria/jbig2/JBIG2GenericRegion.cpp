/*
 * Decodes a bitmap pixel by pixel, using already decoded neighbours as the context for each
 * arithmetic-coded bit. The segment entry reads the flags and AT offsets, then hands the region to
 * the MMR decoder or to JBIG2DecodeGenericRegion, which halftone code calls directly too. There
 * the template number selects a shape from kShapes, and DecodeTemplate picks a faster row loop
 * when the AT pixels sit at their nominal places. The adaptive contexts live in the decoder, so
 * successive bitmaps decoded with it go on from the learned state.
 */
#include "velloria/jbig2/JBIG2GenericRegion.h"

#include <cstring>

#include "velloria/jbig2/JBIG2ArithDecoder.h"
#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2MMR.h"
#include "velloria/jbig2/JBIG2Segment.h"
#include "velloria/jbig2/JBIG2Status.h"

namespace {

// Per template: the sliding-window layout of the context. Row y-1 and y-2 windows hold the nominal
// AT positions too; `atMask` names the context bits of the AT pixels.
struct TemplateShape {
  // The cleared bits are the ones that take a new pixel on each step: 0, 4 and 11 in template 0.
  // This also stops the oldest pixel of one row window from sliding into the next.
  uint32_t shiftMask;  // bits kept when the context moves one pixel right
  int r1Ahead;         // row y-1 pixel that enters the window, relative to the next x
  int r1Bit;           // its context bit
  int r2Ahead;         // row y-2 pixel that enters (r2Bit < 0: no row y-2)
  int r2Bit;
  uint32_t atMask;
  int atCount;
  int8_t nominalX[4];
  int8_t nominalY[4];
  int atBit[4];
  // Context index used for the per-row typical prediction bit.
  uint32_t sltp;
};

constexpr TemplateShape kShapes[4] = {
    {0xF7EE, 3, 4, 2, 11, 0x8C10, 4, {3, -3, 2, -2}, {-1, -1, -2, -2}, {4, 10, 11, 15}, 0x9B25},
    {0x1DF6, 3, 3, 2, 9, 0x0008, 1, {3, 0, 0, 0}, {-1, 0, 0, 0}, {3, 0, 0, 0}, 0x0795},
    {0x037A, 2, 2, 1, 7, 0x0004, 1, {2, 0, 0, 0}, {-1, 0, 0, 0}, {2, 0, 0, 0}, 0x00E5},
    {0x03EE, 2, 4, 0, -1, 0x0010, 1, {2, 0, 0, 0}, {-1, 0, 0, 0}, {4, 0, 0, 0}, 0x0195},
};

inline uint32_t Bit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

template <int T, bool kNominal>
void DecodeRows(JBIG2ArithDecoder* d, const JBIG2GenericParams* p, JBIG2Bitmap* bm) {
  constexpr TemplateShape s = kShapes[T];
  const int32_t w = bm->width, h = bm->height;
  int ltp = 0;
  uint8_t* idx = d->contexts->index;
  uint8_t* mps = d->contexts->mps;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = bm->rows + size_t(y) * bm->stride;
    const uint8_t* r1 = row - bm->stride;  // padding rows above row 0 are white
    const uint8_t* r2 = r1 - bm->stride;
    if (p->tpgdOn) {
      // The decoded bit toggles the state rather than setting it, so a run of repeated rows costs
      // a change only at its two ends.
      ltp ^= JBIG2ArithDecodeBitInline(d, idx + s.sltp, mps + s.sltp);
      if (ltp) {
        std::memcpy(row, r1, bm->stride);
        continue;
      }
    }
    const uint8_t* skipRow = p->useSkip && p->skip ? p->skip->rows + size_t(y) * p->skip->stride : nullptr;
    // Rows of the AT pixels (null above the bitmap); their columns are tested per pixel.
    const uint8_t* atRow[4] = {};
    if constexpr (!kNominal) {
      for (int a = 0; a < s.atCount; ++a) {
        // Widened to 64 bits so that adding the offset cannot overflow.
        int64_t ay = int64_t(y) + p->atY[a];
        atRow[a] = ay >= 0 && ay < h ? bm->rows + size_t(ay) * bm->stride : nullptr;
      }
    }
    // Initial windows at x = 0.
    uint32_t ctx = 0;
    // Pixels left of column 0 count as white. In template 0, columns 0 to 3 of the row above land
    // in bits 7 down to 4.
    for (int i = 0; i <= s.r1Ahead; ++i) ctx |= Bit(r1, i) << (s.r1Bit + s.r1Ahead - i);
    if (s.r2Bit >= 0)
      for (int i = 0; i <= s.r2Ahead; ++i) ctx |= Bit(r2, i) << (s.r2Bit + s.r2Ahead - i);
    // Pixels are ORed in below, so the row must start at zero. An AT pixel on this row that is not
    // decoded yet therefore reads as 0.
    std::memset(row, 0, size_t(bm->bytesPerRow));
    for (int32_t x = 0; x < w; ++x) {
      uint32_t pix;
      if (skipRow && Bit(skipRow, x)) {
        // A skipped pixel takes no bits from the stream, yet still enters the window as 0.
        pix = 0;
      } else {
        uint32_t cx = ctx;
        if constexpr (!kNominal) {
          // The nominal AT pixels are masked in a copy only, because ctx needs them as they slide
          // on to become ordinary neighbours.
          cx &= ~s.atMask;
          for (int a = 0; a < s.atCount; ++a) {
            int64_t ax = int64_t(x) + p->atX[a];
            if (atRow[a] && ax >= 0 && ax < w) cx |= Bit(atRow[a], int32_t(ax)) << s.atBit[a];
          }
        }
        pix = uint32_t(JBIG2ArithDecodeBitInline(d, idx + cx, mps + cx));
      }
      row[x >> 3] = uint8_t(row[x >> 3] | (pix << (7 - (x & 7))));
      // The pixel entering here belongs to the next x: in template 0, column 4 of the row above
      // arrives after x = 0. At the right edge this reads past the width, so rows need readable
      // white padding there.
      ctx = ((ctx << 1) & s.shiftMask) | pix | (Bit(r1, x + 1 + s.r1Ahead) << s.r1Bit);
      if (s.r2Bit >= 0) ctx |= Bit(r2, x + 1 + s.r2Ahead) << s.r2Bit;
    }
  }
}

template <int T>
void DecodeTemplate(JBIG2ArithDecoder* d, const JBIG2GenericParams* p, JBIG2Bitmap* bm) {
  constexpr TemplateShape s = kShapes[T];
  bool nominal = true;
  // Only the first atCount offsets matter, so unused ones cannot force the slower loop.
  for (int a = 0; a < s.atCount; ++a)
    if (p->atX[a] != s.nominalX[a] || p->atY[a] != s.nominalY[a]) nominal = false;
  if (nominal)
    DecodeRows<T, true>(d, p, bm);
  else
    DecodeRows<T, false>(d, p, bm);
}

}  // namespace

int JBIG2DecodeGenericRegion(JBIG2ArithDecoder* decoder, const JBIG2GenericParams* params, JBIG2Bitmap* bitmap) {
  if (!bitmap->rows || bitmap->width <= 0 || bitmap->height <= 0) return kJBIG2Ok;
  switch (params->templateId & 3) {
    case 0: DecodeTemplate<0>(decoder, params, bitmap); break;
    case 1: DecodeTemplate<1>(decoder, params, bitmap); break;
    case 2: DecodeTemplate<2>(decoder, params, bitmap); break;
    default: DecodeTemplate<3>(decoder, params, bitmap); break;
  }
  return kJBIG2Ok;
}

int JBIG2DecodeGenericRegionSegment(JBIG2Segment* seg) {
  int status = JBIG2ParseRegionInfo(seg);
  if (status) return status;
  JBIG2ByteReader* r = seg->reader;
  uint8_t flags = JBIG2ReadByte(r);
  // Flags 0x0C, for example, mean arithmetic coding, template 2 and typical prediction on.
  JBIG2GenericParams p;
  p.mmr = flags & 1;
  p.templateId = (flags >> 1) & 3;
  p.tpgdOn = (flags >> 3) & 1;
  if (!p.mmr) {
    int n = p.templateId == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i) {
      // Offsets are signed bytes, so 0xFD becomes -3.
      p.atX[i] = int8_t(JBIG2ReadByte(r));
      p.atY[i] = int8_t(JBIG2ReadByte(r));
    }
  }
  p.width = seg->regionWidth;
  p.height = seg->regionHeight;
  if (p.mmr) {
    JBIG2AlignReader(r);
    JBIG2MMRDecoder mmr;
    JBIG2InitMMRDecoder(&mmr);
    mmr.reader = r;
    status = JBIG2DecodeMMR(&mmr, seg->regionBitmap, 0);
    JBIG2ReleaseMMRDecoder(&mmr);
    if (status) return status;
  } else {
    JBIG2ArithDecoder d;
    d.reader = r;
    JBIG2ArithStart(&d);
    // 16 index bits cover the largest context, that of template 0; the smaller templates use the
    // low part.
    if (JBIG2ArithAllocContexts(&d, 16)) return kJBIG2NoMemory;
    JBIG2DecodeGenericRegion(&d, &p, seg->regionBitmap);
    JBIG2ArithFreeContexts(&d);
  }
  if (!JBIG2IsIntermediateRegion(seg->type)) JBIG2ComposeRegionOntoPage(seg);
  return kJBIG2Ok;
}
