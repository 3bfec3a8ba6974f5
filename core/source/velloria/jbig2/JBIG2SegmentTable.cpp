#include "velloria/jbig2/JBIG2SegmentTable.h"

#include <cstring>
#include <new>

#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2GenericRegion.h"
#include "velloria/jbig2/JBIG2Halftone.h"
#include "velloria/jbig2/JBIG2Huffman.h"
#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Refinement.h"
#include "velloria/jbig2/JBIG2Segment.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/jbig2/JBIG2SymbolDictionary.h"
#include "velloria/jbig2/JBIG2TextRegion.h"
#include "velloria/runtime/Error.h"

namespace {

[[noreturn]] void RanOut() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "JBIG2 data ran out"); }

constexpr uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kEndStream[12] = {0x0D, 0x0A, 'e', 'n', 'd', 's', 't', 'r', 'e', 'a', 'm', 0x0D};

bool KnownType(uint8_t t) {
  switch (t) {
    case 0: case 4: case 6: case 7: case 16: case 20: case 22: case 23: case 36: case 38: case 39: case 40:
    case 42: case 43: case 48: case 49: case 50: case 51: case 52: case 53: case 62:
      return true;
    default:
      return false;
  }
}

struct SegmentVector {
  JBIG2Segment** items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;

  bool Push(JBIG2Segment* s) {
    if (count == capacity) {
      if (capacity > 0xFFFFFFFFu / sizeof(void*) - 10) return false;
      auto* grown = static_cast<JBIG2Segment**>(JBIG2Malloc(sizeof(void*) * (capacity + 10)));
      if (!grown) return false;
      if (items) std::memcpy(grown, items, sizeof(void*) * count);
      JBIG2Free(items);
      items = grown;
      capacity += 10;
    }
    items[count++] = s;
    return true;
  }
};

// An immediate generic region of unknown length ends with a marker and a row count.
void JBIG2FindUnknownLengthEnd(JBIG2Segment* seg, JBIG2ByteReader* r) {
  const uint8_t* start = r->current;
  uint32_t avail = JBIG2Remaining(r);
  if (avail < 18) RanOut();
  uint8_t flags = start[17];
  bool mmr = flags & 1;
  uint32_t fixed = 18 + (mmr ? 0 : (((flags >> 1) & 3) == 0 ? 8 : 2));
  if (avail < fixed) RanOut();
  for (uint32_t i = fixed; i + 6 <= avail; ++i) {
    bool marker = mmr ? (start[i] == 0x00 && start[i + 1] == 0x00) : (start[i] == 0xFF && start[i + 1] == 0xAC);
    if (!marker) continue;
    const uint8_t* rc = start + i + 2;
    seg->rowCount = uint32_t(rc[0]) << 24 | uint32_t(rc[1]) << 16 | uint32_t(rc[2]) << 8 | rc[3];
    seg->dataLength = i + 6;
    seg->unknownLength = 1;
    return;
  }
  RanOut();
}

int JBIG2ParseSegmentList(JBIG2ByteReader* r, bool checkEndStream, SegmentVector* out) {
  while (r->current < r->end) {
    uint32_t avail = JBIG2Remaining(r);
    if (checkEndStream && r->current[0] == kEndStream[0]) {
      uint32_t n = avail < 12 ? avail : 12;
      if (std::memcmp(r->current, kEndStream, n) == 0) {
        if (n < 12) RanOut();
        break;
      }
    }
    if (avail < 5) RanOut();
    uint8_t type = r->current[4] & 0x3F;
    if (!KnownType(type)) return kJBIG2NoMemory;
    auto* seg = static_cast<JBIG2Segment*>(JBIG2Malloc(sizeof(JBIG2Segment)));
    if (!seg) return kJBIG2NoMemory;
    new (seg) JBIG2Segment();
    seg->reader = r;
    if (!out->Push(seg)) return kJBIG2NoMemory;
    int status = JBIG2ParseSegmentHeader(seg);
    if (status) return status;
    seg->data = r->current;
    if (seg->dataLength == 0xFFFFFFFFu && seg->type == 38) {
      JBIG2FindUnknownLengthEnd(seg, r);
    } else if (seg->dataLength > JBIG2Remaining(r)) {
      return kJBIG2Unsupported;
    }
    r->current += seg->dataLength;
    r->bitIndex = 0;
    JBIG2ResetReader(&seg->ownReader, seg->data, seg->dataLength);
    seg->reader = &seg->ownReader;
  }
  return kJBIG2Ok;
}

JBIG2Segment* FindEarlier(JBIG2Segment** list, uint32_t count, uint32_t number) {
  for (uint32_t i = 0; i < count; ++i)
    if (list[i]->number == number) return list[i];
  return nullptr;
}

int Resolve(JBIG2Segment* seg, JBIG2Segment** first, uint32_t firstCount, JBIG2Segment** second, uint32_t secondCount) {
  if (seg->referredCount) {
    seg->resolvedSegments = static_cast<JBIG2Segment**>(JBIG2Calloc(seg->referredCount, sizeof(void*)));
    if (!seg->resolvedSegments) return kJBIG2NoMemory;
  }
  for (uint32_t k = 0; k < seg->referredCount; ++k) {
    uint32_t n = seg->referredNumbers[k];
    JBIG2Segment* found = FindEarlier(first, firstCount, n);
    if (!found && second) found = FindEarlier(second, secondCount, n);
    if (!found) return kJBIG2NoSuchSegment;
    seg->resolvedSegments[seg->resolvedCount++] = found;
  }
  return kJBIG2Ok;
}

// Marks every segment that a page region or extension needs, directly or through others. Each
// segment is walked once, so shared references cost nothing extra and deep chains need no stack.
int JBIG2CountReferences(JBIG2Segment** page, uint32_t pageCount) {
  SegmentVector stack;
  for (uint32_t i = 0; i < pageCount; ++i) {
    JBIG2Segment* s = page[i];
    if (!JBIG2IsRegionType(s->type) && s->type != 62) continue;
    if (!stack.Push(s)) return kJBIG2NoMemory;
    while (stack.count) {
      JBIG2Segment* cur = stack.items[--stack.count];
      for (uint32_t k = 0; k < cur->resolvedCount; ++k) {
        JBIG2Segment* ref = cur->resolvedSegments[k];
        if (ref->referenceCount++ == 0 && !stack.Push(ref)) return kJBIG2NoMemory;
      }
    }
  }
  JBIG2Free(stack.items);
  return kJBIG2Ok;
}

}  // namespace

int JBIG2ParseSegmentHeader(JBIG2Segment* seg) {
  JBIG2ByteReader* r = seg->reader;
  seg->number = JBIG2ReadInteger(r, 4);
  uint8_t flags = JBIG2ReadByte(r);
  seg->type = flags & 0x3F;
  seg->pageAssociationIsLong = (flags >> 6) & 1;
  seg->deferredNonRetain = (flags >> 7) & 1;
  uint8_t rc = JBIG2ReadByte(r);
  uint32_t count = rc >> 5;
  if (count == 5 || count == 6) return kJBIG2BadReferredCount;
  uint32_t retainBytes = 0;
  if (count == 7) {
    count = (uint32_t(rc & 0x1F) << 24) | JBIG2ReadInteger(r, 3);
    retainBytes = uint32_t((uint64_t(count) + 8) / 8);
  }
  // Every referred number takes at least one byte: a count beyond the data is not worth allocating.
  if (count > JBIG2Remaining(r)) RanOut();
  seg->referredCount = count;
  if (count) {
    seg->referredRetain = static_cast<uint8_t*>(JBIG2Calloc(count, 1));
    seg->referredNumbers = static_cast<uint32_t*>(JBIG2Calloc(count, sizeof(uint32_t)));
    if (!seg->referredRetain || !seg->referredNumbers) return kJBIG2NoMemory;
  }
  if (retainBytes == 0) {
    seg->retainThis = rc & 1;
    for (uint32_t i = 0; i < count; ++i) seg->referredRetain[i] = (rc >> (i + 1)) & 1;
  } else {
    if (retainBytes > JBIG2Remaining(r)) RanOut();
    const uint8_t* bytes = r->current;
    r->current += retainBytes;
    seg->retainThis = bytes[0] & 1;
    for (uint32_t i = 0; i < count; ++i) seg->referredRetain[i] = (bytes[(i + 1) / 8] >> ((i + 1) % 8)) & 1;
  }
  uint32_t size = seg->number <= 256 ? 1 : seg->number <= 65536 ? 2 : 4;
  for (uint32_t i = 0; i < count; ++i) seg->referredNumbers[i] = JBIG2ReadInteger(r, size);
  seg->pageAssociation = JBIG2ReadInteger(r, seg->pageAssociationIsLong ? 4 : 1);
  if (seg->pageAssociation >= 2) return kJBIG2Unsupported;
  seg->dataLength = JBIG2ReadInteger(r, 4);
  return kJBIG2Ok;
}

int JBIG2ParseSegments(JBIG2DecoderContext* ctx) {
  JBIG2ResetReader(&ctx->pageReader, ctx->pageBytes, ctx->pageLength);
  JBIG2ResetReader(&ctx->globalsReader, ctx->globalsBytes, ctx->globalsLength);
  JBIG2ByteReader* r = &ctx->pageReader;
  int64_t declaredPages = -1;
  if (ctx->pageLength >= 5 && std::memcmp(ctx->pageBytes, kFileId, 5) == 0) {
    for (uint8_t b : kFileId)
      if (JBIG2ReadByte(r) != b) return kJBIG2BadFileId;
    uint8_t flags = JBIG2ReadByte(r);
    ctx->randomAccess = (flags & 1) == 0;
    if (ctx->randomAccess) return kJBIG2Inconsistent;
    if (!(flags & 2)) {
      declaredPages = JBIG2ReadInteger(r, 4);
      if (declaredPages != 1) return kJBIG2Inconsistent;
    }
  }
  SegmentVector page, globals;
  int status = JBIG2ParseSegmentList(r, true, &page);
  if (status) return status;
  if (!ctx->globalsSupplied) {
    status = JBIG2ParseSegmentList(&ctx->globalsReader, false, &globals);
    if (status) return status;
    ctx->globals = globals.items;
    ctx->globalCount = globals.count;
  }
  uint32_t pageInfos = 0;
  for (uint32_t i = 0; i < page.count; ++i) pageInfos += page.items[i]->type == 48;
  if ((declaredPages >= 0 ? declaredPages : pageInfos) != 1) return kJBIG2Unsupported;
  if (!ctx->globalsSupplied) {
    for (uint32_t i = 0; i < globals.count; ++i) {
      JBIG2Segment* g = globals.items[i];
      if (g->pageAssociation != 0) return kJBIG2Inconsistent;
      status = Resolve(g, globals.items, i, nullptr, 0);
      if (status) return status;
    }
  }
  for (uint32_t i = 0; i < page.count; ++i) {
    JBIG2Segment* s = page.items[i];
    if (s->pageAssociation != 1) return kJBIG2Inconsistent;
    status = Resolve(s, page.items, i, ctx->globals, ctx->globalCount);
    if (status) return status;
  }
  status = JBIG2CountReferences(page.items, page.count);
  if (status) return status;
  ctx->pages = static_cast<JBIG2Page*>(JBIG2Calloc(1, sizeof(JBIG2Page)));
  if (!ctx->pages) return kJBIG2NoMemory;
  ctx->pageCount = 1;
  ctx->pages[0].segmentCount = page.count;
  ctx->pages[0].segments = page.items;
  ctx->pages[0].fillIndex = page.count;
  return kJBIG2Ok;
}

int JBIG2DecodeSegment(JBIG2Segment* seg) {
  JBIG2ResetReader(&seg->ownReader, seg->data, seg->dataLength);
  seg->reader = &seg->ownReader;
  switch (seg->type) {
    case 0: return JBIG2DecodeSymbolDictionary(seg);
    case 4: case 6: case 7: return JBIG2DecodeTextRegionSegment(seg);
    case 16: return JBIG2DecodePatternDictionary(seg);
    case 20: case 22: case 23: return JBIG2DecodeHalftoneRegion(seg);
    case 36: case 38: case 39: return JBIG2DecodeGenericRegionSegment(seg);
    case 40: case 42: case 43: return JBIG2DecodeRefinementRegionSegment(seg);
    case 48: return JBIG2ParsePageInformation(seg);
    case 50: seg->endRow = JBIG2ReadInteger(seg->reader, 4); return kJBIG2Ok;
    case 53: return JBIG2DecodeTablesSegment(seg);
    default: return kJBIG2Ok;
  }
}

int JBIG2DecodeSegments(JBIG2DecoderContext* ctx) {
  for (uint32_t i = 0; i < ctx->globalCount; ++i) {
    JBIG2Segment* g = ctx->globals[i];
    if (g->referenceCount <= 0 || g->decoded) continue;
    int status = JBIG2DecodeSegment(g);
    if (status) return status;
    g->decoded = 1;
  }
  for (uint32_t p = 0; p < ctx->pageCount; ++p) {
    int status = JBIG2DecodePage(&ctx->pages[p]);
    if (status) return status;
  }
  return kJBIG2Ok;
}

int JBIG2DecodePage(JBIG2Page* page) {
  if (page->segmentCount == 0) return kJBIG2Inconsistent;
  JBIG2Segment* info = nullptr;
  for (uint32_t i = 0; i < page->segmentCount && !info; ++i)
    if (page->segments[i]->type == 48) info = page->segments[i];
  if (!info) return kJBIG2Inconsistent;
  int status = JBIG2DecodeSegment(info);
  if (status) return status;
  info->decoded = 1;
  page->pageInfo = info;
  uint32_t height = info->pageHeight;
  if (height == 0xFFFFFFFFu) {
    if (!info->striped) return kJBIG2Inconsistent;
    JBIG2Segment* last = nullptr;
    for (uint32_t i = 0; i < page->segmentCount; ++i)
      if (page->segments[i]->type == 50) last = page->segments[i];
    if (!last) return kJBIG2Inconsistent;
    status = JBIG2DecodeSegment(last);
    if (status) return status;
    last->decoded = 1;
    if (last->endRow >= 0x7FFFFFFFu) return kJBIG2NoMemory;
    height = last->endRow + 1;
  }
  if (info->pageWidth > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return kJBIG2NoMemory;
  page->bitmap = JBIG2BitmapNew(int32_t(info->pageWidth), int32_t(height), info->defaultPixel, &status);
  if (!page->bitmap) return status;
  for (uint32_t i = 0; i < page->segmentCount; ++i) {
    JBIG2Segment* s = page->segments[i];
    if (s->type == 48) continue;
    if (JBIG2IsRegionType(s->type)) {
      s->pageBitmap = page->bitmap;
      s->pageInfoSegment = info;
    }
    status = JBIG2DecodeSegment(s);
    if (status) return status;
    s->decoded = 1;
  }
  return kJBIG2Ok;
}

int JBIG2ParseRegionInfo(JBIG2Segment* seg) {
  JBIG2ByteReader* r = seg->reader;
  seg->regionWidth = JBIG2ReadInteger(r, 4);
  seg->regionHeight = JBIG2ReadInteger(r, 4);
  seg->regionX = JBIG2ReadInteger(r, 4);
  seg->regionY = JBIG2ReadInteger(r, 4);
  seg->externalOperator = JBIG2ReadByte(r) & 7;
  if (seg->regionWidth > 0x7FFFFFFFu || seg->regionHeight > 0x7FFFFFFFu) return kJBIG2InvalidParameter;
  int status;
  seg->regionBitmap = JBIG2BitmapNew(int32_t(seg->regionWidth), int32_t(seg->regionHeight), 0, &status);
  return seg->regionBitmap ? kJBIG2Ok : status;
}

int JBIG2ParsePageInformation(JBIG2Segment* seg) {
  JBIG2ByteReader* r = seg->reader;
  seg->pageWidth = JBIG2ReadInteger(r, 4);
  seg->pageHeight = JBIG2ReadInteger(r, 4);
  seg->xResolution = JBIG2ReadInteger(r, 4);
  seg->yResolution = JBIG2ReadInteger(r, 4);
  uint8_t flags = JBIG2ReadByte(r);
  seg->eventuallyLossless = flags & 1;
  seg->mightContainRefinements = (flags >> 1) & 1;
  seg->defaultPixel = (flags >> 2) & 1;
  seg->defaultOperator = (flags >> 3) & 3;
  seg->requiresAuxiliaryBuffers = (flags >> 5) & 1;
  seg->operatorOverridden = (flags >> 6) & 1;
  seg->pageFlagBit7 = (flags >> 7) & 1;
  uint32_t striping = JBIG2ReadInteger(r, 2);
  seg->maxStripeSize = uint16_t(striping & 0x7FFF);
  seg->striped = uint8_t(striping >> 15);
  if (seg->pageHeight == 0xFFFFFFFFu && !seg->striped) return kJBIG2UnknownHeight;
  return kJBIG2Ok;
}

void JBIG2ComposeRegionOntoPage(JBIG2Segment* seg) {
  if (seg->pageBitmap && seg->regionBitmap) {
    const JBIG2Segment* info = seg->pageInfoSegment;
    uint8_t op = info && !info->operatorOverridden ? info->defaultOperator : seg->externalOperator;
    if (seg->regionX <= 0x7FFFFFFFu && seg->regionY <= 0x7FFFFFFFu)
      JBIG2BitmapCompose(seg->pageBitmap, seg->regionBitmap, int32_t(seg->regionX), int32_t(seg->regionY), op);
  }
  JBIG2BitmapRelease(seg->regionBitmap);
  seg->regionBitmap = nullptr;
}

void JBIG2ReleaseSegmentProducts(JBIG2Segment* seg) {
  if (!seg) return;
  JBIG2ReleaseSymbolDictionary(seg);
  JBIG2ReleasePatternDictionary(seg);
  JBIG2ReleaseHuffmanTable(seg->table);
  seg->table = nullptr;
  JBIG2BitmapRelease(seg->regionBitmap);
  seg->regionBitmap = nullptr;
}

void JBIG2FreeSegment(JBIG2Segment* seg) {
  if (!seg) return;
  JBIG2Free(seg->referredRetain);
  JBIG2Free(seg->referredNumbers);
  JBIG2Free(seg->resolvedSegments);
  JBIG2Free(seg);
}
