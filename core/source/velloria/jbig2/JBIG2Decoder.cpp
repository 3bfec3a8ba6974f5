/*
 * Runs one decode from raw bytes to a finished page bitmap and settles who owns the memory
 * afterwards. JBIG2Decode sets earlier allocations apart, builds the context and the standard
 * tables, and lets Run parse, decode and copy out the page. The normal path frees the context
 * piece by piece and detaches what the caller keeps, while a failure or exception drops the
 * recorded blocks in bulk. Supplied globals outlive the call either way, so their state is
 * repaired before a bulk release.
 */
#include "velloria/jbig2/JBIG2Decoder.h"

#include <cstring>
#include <new>

#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2Huffman.h"
#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Segment.h"
#include "velloria/jbig2/JBIG2SegmentTable.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/runtime/LeakproofHeap.h"

namespace {

void JBIG2ReleasePage(JBIG2Page* page) {
  for (uint32_t i = 0; i < page->segmentCount; ++i) {
    JBIG2Segment* s = page->segments[i];
    if (s->decoded) JBIG2ReleaseSegmentProducts(s);
    JBIG2FreeSegment(s);
  }
  JBIG2Free(page->segments);
  page->segments = nullptr;
  page->segmentCount = 0;
  JBIG2BitmapRelease(page->bitmap);
  page->bitmap = nullptr;
}

// The global list itself is not freed, since it belongs to the caller, whether supplied or just
// handed out; only its reference counts go back to zero. ctx goes last because the loops reach the
// pages and globals through it.
void JBIG2ReleaseContext(JBIG2DecoderContext* ctx) {
  for (uint32_t p = 0; p < ctx->pageCount; ++p) JBIG2ReleasePage(&ctx->pages[p]);
  JBIG2Free(ctx->pages);
  JBIG2ReleaseTables();
  for (uint32_t i = 0; i < ctx->globalCount; ++i) ctx->globals[i]->referenceCount = 0;
  JBIG2Free(ctx);
}

// A supplied global list survives a failed call: segments it decoded during the call lose the
// products that the bulk release is about to free, and are decoded again next time.
struct SuppliedGlobals {
  JBIG2Segment** list;
  uint32_t count;
  uint8_t* wasDecoded;

  // Must run before JBIG2ReleaseLiveBlocks, since it reads wasDecoded, a block of the same call.
  // Pointers are only cleared, not freed, because the bulk release takes the blocks behind them.
  void Forget() {
    for (uint32_t i = 0; i < count; ++i) {
      JBIG2Segment* g = list[i];
      g->referenceCount = 0;
      if (wasDecoded && wasDecoded[i]) continue;
      g->decoded = 0;
      g->exported = nullptr;
      g->retained = nullptr;
      g->patterns = nullptr;
      g->table = nullptr;
      g->regionBitmap = nullptr;
    }
  }
};

int Run(JBIG2DecoderContext* ctx, JBIG2Segment*** globalSegments, uint32_t* globalSegmentCount, uint8_t** outBitmap,
        uint32_t* outWidth, uint32_t* outHeight, bool* handedOut) {
  int status = JBIG2ParseSegments(ctx);
  if (!status) status = JBIG2DecodeSegments(ctx);
  if (status) return -1;
  // The list changes hands before the page is checked, so a later failure in this function still
  // leaves it with the caller. JBIG2Decode reads handedOut to keep the bulk release away from it.
  if (!ctx->globalsSupplied) {
    *globalSegments = ctx->globals;
    *globalSegmentCount = ctx->globalCount;
    *handedOut = true;
  }
  JBIG2Bitmap* page = nullptr;
  for (uint32_t p = 0; p < ctx->pageCount && !page; ++p) page = ctx->pages[p].bitmap;
  if (!page) return -1;
  // Decoded pixels use 1 for black, while the output uses 1 for white.
  JBIG2BitmapInvert(page);
  if (JBIG2BitmapCompact(page)) return -1;
  *outWidth = uint32_t(page->width);
  *outHeight = uint32_t(page->height);
  // A page 10 pixels wide and 3 high has 2 bytes per row, so size is 6 and the block holds 7 with
  // the closing zero.
  size_t size = size_t(page->height) * size_t(page->bytesPerRow);
  // The output lives on the engine's leak-proof heap, taken out of its bulk release: the caller
  // frees it with kz4::leakproof_free (or JBIG2FreeOutput).
  auto* out = static_cast<uint8_t*>(kz4::leakproof_malloc(size + 1));
  kz4::leakproof_detach(out);
  *outBitmap = out;
  if (!out) return -1;
  if (size) std::memcpy(out, page->rows, size);
  out[size] = 0;
  return 0;
}

}  // namespace

int JBIG2Decode(const uint8_t* globalsBytes, uint32_t globalsLength, const uint8_t* pageBytes, uint32_t pageLength,
                int globalsSupplied, JBIG2Segment*** globalSegments, uint32_t* globalSegmentCount,
                uint8_t** outBitmap, uint32_t* outWidth, uint32_t* outHeight) {
  if (!pageBytes || !globalSegments || !globalSegmentCount || !outBitmap || !outWidth || !outHeight || pageLength < 10)
    return -1;
  // Blocks recorded before this call belong to someone else: keep them out of this call's release.
  JBIG2DetachLiveBlocks();
  JBIG2ResetWork();
  SuppliedGlobals supplied{globalsSupplied ? *globalSegments : nullptr, globalsSupplied ? *globalSegmentCount : 0, nullptr};
  if (supplied.list && supplied.count) {
    supplied.wasDecoded = static_cast<uint8_t*>(JBIG2Calloc(supplied.count, 1));
    if (!supplied.wasDecoded) return -1;
    // Taken before any decoding, so that Forget can tell products of earlier calls from those of
    // this one.
    for (uint32_t i = 0; i < supplied.count; ++i) supplied.wasDecoded[i] = supplied.list[i]->decoded;
  }
  auto* ctx = static_cast<JBIG2DecoderContext*>(JBIG2Malloc(sizeof(JBIG2DecoderContext)));
  if (!ctx) {
    JBIG2ReleaseLiveBlocks();
    return -1;
  }
  new (ctx) JBIG2DecoderContext();
  if (JBIG2BuildStandardTables()) {
    JBIG2ReleaseLiveBlocks();
    return -1;
  }
  ctx->globalsBytes = globalsBytes;
  ctx->globalsLength = globalsBytes ? globalsLength : 0;
  ctx->pageBytes = pageBytes;
  ctx->pageLength = pageLength;
  if (globalsSupplied) {
    ctx->globalsSupplied = 1;
    ctx->globals = supplied.list;
    ctx->globalCount = supplied.count;
  }
  bool handedOut = false;
  int result;
  try {
    result = Run(ctx, globalSegments, globalSegmentCount, outBitmap, outWidth, outHeight, &handedOut);
  } catch (...) {
    // The reference on the standard tables is not dropped on this path; the caller does that after
    // catching the error.
    supplied.Forget();
    JBIG2ReleaseLiveBlocks();
    throw;
  }
  if (result != 0 && !handedOut) {
    supplied.Forget();
    JBIG2ReleaseTables();
    JBIG2ReleaseLiveBlocks();
    return -1;
  }
  JBIG2ReleaseContext(ctx);
  // Has to be freed before the detach below, which would otherwise let it outlive the call.
  JBIG2Free(supplied.wasDecoded);
  // What is still live now is the caller's: the output block and the global list.
  JBIG2DetachLiveBlocks();
  return result;
}

void JBIG2ReleaseSegments(JBIG2Segment** segments, uint32_t count) {
  if (!segments) return;
  for (uint32_t i = 0; i < count; ++i) {
    // Products go first, because they are reached through the segment that is freed next.
    if (segments[i]->decoded) JBIG2ReleaseSegmentProducts(segments[i]);
    JBIG2FreeSegment(segments[i]);
  }
  JBIG2Free(segments);
}

void JBIG2FreeOutput(uint8_t* bitmap) { kz4::leakproof_free(bitmap); }
