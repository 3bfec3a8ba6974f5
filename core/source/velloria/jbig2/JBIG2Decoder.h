// The JBIG2 decoder's entry points: one call turns a PDF JBIG2Decode stream (with its optional
// JBIG2Globals) into one page bitmap.
#pragma once

#include <cstdint>

struct JBIG2Segment;

// Decodes the embedded stream `pageBytes` (at least 10 bytes) with the globals bytes, or with an
// already decoded global list when `globalsSupplied` is non-zero. On success returns 0 and writes
// the page as `*outHeight` rows of ceil(`*outWidth` / 8) bytes, leftmost pixel in the high bit,
// 1 = white, in a block of that size + 1 on the leak-proof heap (already out of its bulk release)
// that the caller frees with kz4::leakproof_free or JBIG2FreeOutput. When
// `globalsSupplied` is 0 the decoded global list is handed out through `globalSegments` and
// `globalSegmentCount`; the caller releases it with JBIG2ReleaseSegments. Returns -1 on failure.
// Errors found deep in the data may also leave as velloria::error (code 1: data ran out, code 2:
// corrupt); the caller then calls JBIG2ReleaseTables. Nothing the call allocated outlives a
// failure, whichever way it leaves.
int JBIG2Decode(const uint8_t* globalsBytes, uint32_t globalsLength, const uint8_t* pageBytes, uint32_t pageLength,
                int globalsSupplied, JBIG2Segment*** globalSegments, uint32_t* globalSegmentCount,
                uint8_t** outBitmap, uint32_t* outWidth, uint32_t* outHeight);

// Releases a global segment list handed out by JBIG2Decode (null does nothing).
void JBIG2ReleaseSegments(JBIG2Segment** segments, uint32_t count);
// Drops one reference on the shared standard Huffman tables.
void JBIG2ReleaseTables();
// Frees an output bitmap.
void JBIG2FreeOutput(uint8_t* bitmap);
