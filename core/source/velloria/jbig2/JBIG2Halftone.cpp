/*
 * Decodes pattern dictionaries and paints halftone regions from them. A dictionary is one wide
 * bitmap cut into equal patterns, kept on the segment as a list indexed by gray value. A halftone
 * region takes that list from its single referred segment, decodes a grid of gray values as bit
 * planes, and stamps the matching pattern at each grid position. Both decoders get their pixels
 * from either the MMR or the generic region code. Error returns leave blocks allocated, for the
 * bulk release in JBIG2Decode to collect.
 */
#include "velloria/jbig2/JBIG2Halftone.h"

#include "velloria/jbig2/JBIG2ArithDecoder.h"
#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2GenericRegion.h"
#include "velloria/jbig2/JBIG2MMR.h"
#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Segment.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/runtime/Error.h"

int JBIG2DecodePatternDictionary(JBIG2Segment* seg) {
  JBIG2ByteReader* r = seg->reader;
  uint8_t flags = JBIG2ReadByte(r);
  uint8_t mmr = flags & 1, templateId = (flags >> 1) & 3;
  uint8_t pw = JBIG2ReadByte(r), ph = JBIG2ReadByte(r);
  uint32_t grayMax = JBIG2ReadInteger(r, 4);
  if (pw == 0 || ph == 0 || grayMax == 0) return kJBIG2Inconsistent;
  // grayMax + 1 would wrap to zero in the sizes below.
  if (grayMax == 0xFFFFFFFFu) return kJBIG2NoMemory;
  uint32_t width;
  // The patterns lie side by side: grayMax 16 with a pattern width of 4 gives a bitmap 68 pixels
  // wide, in which pattern 3 starts at column 12.
  if (!JBIG2CheckedMultiply(grayMax + 1, pw, &width) || width > INT32_MAX) return kJBIG2NoMemory;
  int status;
  JBIG2Bitmap* collective = JBIG2BitmapNew(int32_t(width), ph, 0, &status);
  if (!collective) return status;
  if (mmr) {
    JBIG2AlignReader(r);
    JBIG2MMRDecoder m;
    m.reader = r;
    status = JBIG2InitMMRDecoder(&m);
    if (!status) status = JBIG2DecodeMMR(&m, collective, 0);
    JBIG2ReleaseMMRDecoder(&m);
    if (status) return status;
  } else {
    JBIG2GenericParams gp;
    gp.templateId = templateId;
    gp.width = width;
    gp.height = ph;
    // Points at the same spot in the pattern to the left, which tends to look alike.
    gp.atX[0] = -int32_t(pw);
    gp.atY[0] = 0;
    // Offsets 1 to 3 are read by template 0 only.
    gp.atX[1] = -3, gp.atY[1] = -1;
    gp.atX[2] = 2, gp.atY[2] = -2;
    gp.atX[3] = -2, gp.atY[3] = -2;
    JBIG2ArithDecoder d;
    d.reader = r;
    JBIG2ArithStart(&d);
    if (JBIG2ArithAllocContexts(&d, 16)) return kJBIG2NoMemory;
    JBIG2DecodeGenericRegion(&d, &gp, collective);
    JBIG2ArithFreeContexts(&d);
  }
  auto* list = static_cast<JBIG2PatternList*>(JBIG2Malloc(sizeof(JBIG2PatternList)));
  uint32_t itemsSize;
  // itemsSize serves only to prove that the byte size fits in 32 bits.
  if (!list || !JBIG2CheckedMultiply(grayMax + 1, sizeof(void*), &itemsSize)) return kJBIG2NoMemory;
  *list = JBIG2PatternList{};
  list->items = static_cast<JBIG2Bitmap**>(JBIG2Calloc(grayMax + 1, sizeof(void*)));
  if (!list->items) return kJBIG2NoMemory;
  list->capacity = grayMax + 1;
  list->patternWidth = pw;
  list->patternHeight = ph;
  // g * pw stays below the width checked above, so it cannot overflow. An entry may be null, which
  // the halftone code tests before drawing.
  for (uint32_t g = 0; g <= grayMax; ++g) list->items[list->count++] = JBIG2BitmapExtract(collective, int32_t(g * pw), 0, pw, ph);
  JBIG2BitmapRelease(collective);
  seg->patterns = list;
  return kJBIG2Ok;
}

void JBIG2ReleasePatternDictionary(JBIG2Segment* seg) {
  JBIG2PatternList* list = seg->patterns;
  if (!list) return;
  for (uint32_t i = 0; i < list->count; ++i) JBIG2BitmapRelease(list->items[i]);
  JBIG2Free(list->items);
  JBIG2Free(list);
  // Clearing the pointer makes a second call return early.
  seg->patterns = nullptr;
}

int JBIG2DecodeHalftoneRegion(JBIG2Segment* seg) {
  int status = JBIG2ParseRegionInfo(seg);
  if (status) return status;
  JBIG2ByteReader* r = seg->reader;
  uint8_t flags = JBIG2ReadByte(r);
  uint8_t mmr = flags & 1, templateId = (flags >> 1) & 3, enableSkip = (flags >> 3) & 1;
  uint8_t combOp = (flags >> 4) & 7, defPixel = (flags >> 7) & 1;
  uint32_t gw = JBIG2ReadInteger(r, 4), gh = JBIG2ReadInteger(r, 4);
  int32_t gx = int32_t(JBIG2ReadInteger(r, 4)), gy = int32_t(JBIG2ReadInteger(r, 4));
  uint32_t rx = JBIG2ReadInteger(r, 2), ry = JBIG2ReadInteger(r, 2);
  if (gh == 0) return kJBIG2InvalidParameter;
  if (seg->resolvedCount == 0) return kJBIG2InvalidParameter;
  if (seg->resolvedCount > 1) return kJBIG2BadReferredType;
  JBIG2Segment* dict = seg->resolvedSegments[0];
  if (dict->type != 16) return kJBIG2BadReferredType;
  const JBIG2PatternList* pats = dict->patterns;
  if (!pats) return kJBIG2InvalidParameter;
  JBIG2Bitmap* region = seg->regionBitmap;
  // Grid cells need not cover the whole region; what they leave out keeps this default pixel.
  JBIG2BitmapFill(region, defPixel);
  if (uint64_t(gw) * gh > kJBIG2MaxBitmapPixels) return kJBIG2NoMemory;
  const int32_t pw = pats->patternWidth, ph = pats->patternHeight;
  // Positions carry 8 fraction bits, and the unsigned sums make wraparound well defined. With gx =
  // 512, rx = 1024 and ry = 0, cell n = 2 gives 2560 >> 8 = 10.
  auto cellX = [&](uint32_t m, uint32_t n) { return int32_t(uint32_t(gx) + m * ry + n * rx) >> 8; };
  // The same vector turned by a right angle: rx steps down the rows and ry is subtracted along a
  // row.
  auto cellY = [&](uint32_t m, uint32_t n) { return int32_t(uint32_t(gy) + m * rx - n * ry) >> 8; };
  JBIG2Bitmap* skip = nullptr;
  if (enableSkip) {
    skip = JBIG2BitmapNew(int32_t(gw), int32_t(gh), 0, &status);
    if (!skip) return status;
    for (uint32_t m = 0; m < gh; ++m)
      for (uint32_t n = 0; n < gw; ++n) {
        int64_t x = cellX(m, n), y = cellY(m, n);
        // Marks cells whose pattern falls wholly outside the region. With an 8-pixel pattern, x =
        // -8 is skipped while x = -7 still shows one column.
        if (x + pw <= 0 || x >= region->width || y + ph <= 0 || y >= region->height) JBIG2SetPixel(skip, int32_t(n), int32_t(m), 1);
      }
  }
  // Smallest number of bits that can number all patterns: 16 patterns need 4 and 17 need 5. The
  // 64-bit shift lets the count reach 32, the size of planes.
  uint32_t bpp = 0;
  while ((uint64_t(1) << bpp) < pats->capacity) ++bpp;
  uint32_t gsize;
  if (!JBIG2CheckedMultiply(gw, gh, &gsize) || !JBIG2CheckedMultiply(gsize, 4, &gsize)) return kJBIG2NoMemory;
  // An empty grid still allocates one element, so null can only mean that memory ran out.
  auto* gray = static_cast<uint32_t*>(JBIG2Calloc(gw ? gw * gh : 1, sizeof(uint32_t)));
  if (!gray) return kJBIG2NoMemory;
  JBIG2Bitmap* planes[32] = {};
  for (uint32_t j = 0; j < bpp; ++j) {
    planes[j] = JBIG2BitmapNew(int32_t(gw), int32_t(gh), 0, &status);
    if (!planes[j]) return status;
  }
  if (bpp) {
    if (mmr) {
      JBIG2MMRDecoder m;
      m.reader = r;
      status = JBIG2InitMMRDecoder(&m);
      for (uint32_t j = bpp; j-- > 0 && !status;) {
        JBIG2AlignReader(r);
        // Each MMR plane has to end with its own EOFB code, hence the 1.
        status = JBIG2DecodeMMR(&m, planes[j], 1);
        if (!status && j + 1 < bpp) JBIG2BitmapCompose(planes[j], planes[j + 1], 0, 0, kJBIG2OpXor);
      }
      JBIG2ReleaseMMRDecoder(&m);
      if (status) return status;
    } else {
      JBIG2GenericParams gp;
      gp.templateId = templateId;
      gp.width = gw;
      gp.height = gh;
      gp.useSkip = enableSkip;
      gp.skip = skip;
      // These are the nominal offsets of each template, so the fast row loop applies.
      gp.atX[0] = templateId <= 1 ? 3 : 2, gp.atY[0] = -1;
      gp.atX[1] = -3, gp.atY[1] = -1;
      gp.atX[2] = 2, gp.atY[2] = -2;
      gp.atX[3] = -2, gp.atY[3] = -2;
      JBIG2ArithDecoder d;
      d.reader = r;
      JBIG2ArithStart(&d);
      if (JBIG2ArithAllocContexts(&d, 16)) return kJBIG2NoMemory;
      for (uint32_t j = bpp; j-- > 0;) {
        JBIG2DecodeGenericRegion(&d, &gp, planes[j]);
        // Planes are Gray coded from the top down, so plane j + 1 must already be plain binary
        // here. Coded bits 1, 1, 0 become 1, 0, 0, which is the value 4.
        if (j + 1 < bpp) JBIG2BitmapCompose(planes[j], planes[j + 1], 0, 0, kJBIG2OpXor);
      }
      JBIG2ArithFreeContexts(&d);
    }
  }
  JBIG2BitmapRelease(skip);
  for (uint32_t m = 0; m < gh; ++m)
    for (uint32_t n = 0; n < gw; ++n) {
      uint32_t v = 0;
      for (uint32_t j = 0; j < bpp; ++j) v |= uint32_t(JBIG2GetPixel(planes[j], int32_t(n), int32_t(m))) << j;
      // The planes can hold more values than there are patterns: with 17 patterns, 5 bits reach up
      // to 31.
      if (v >= pats->capacity) return kJBIG2Inconsistent;
      gray[size_t(m) * gw + n] = v;
    }
  // combOp has three bits; a value above the last operator paints no patterns, and the region
  // stays at the default pixel.
  if (combOp <= kJBIG2OpReplace) {
    for (uint32_t m = 0; m < gh; ++m)
      for (uint32_t n = 0; n < gw; ++n) {
        const JBIG2Bitmap* pat = pats->items[gray[size_t(m) * gw + n]];
        if (!pat) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 missing pattern");
        // Where patterns overlap, the result can depend on this order, row by row and left to
        // right.
        JBIG2BitmapCompose(region, pat, cellX(m, n), cellY(m, n), combOp);
      }
  }
  if (!JBIG2IsIntermediateRegion(seg->type)) JBIG2ComposeRegionOntoPage(seg);
  JBIG2Free(gray);
  for (uint32_t j = 0; j < bpp; ++j) JBIG2BitmapRelease(planes[j]);
  return kJBIG2Ok;
}
