// Block allocation of the JBIG2 decoder. Every block is recorded in the calling thread's list of
// live blocks; a decode that fails half-way leaves its partial results there and the decoder's
// entry point frees them all at once. Blocks handed to the caller are detached first.
#pragma once

#include <cstddef>
#include <cstdint>

// Allocates `size` bytes, recorded as live; null on failure.
void* JBIG2Malloc(size_t size);
// Zero-filled `count` × `size` bytes; null when the product does not fit in 32 bits or on failure.
void* JBIG2Calloc(uint32_t count, uint32_t size);
// Frees a block (live or detached); null is ignored.
void JBIG2Free(void* block);
// Removes a block from the live list without freeing it, so that a bulk release leaves it alone.
void JBIG2Detach(void* block);

// Number of live blocks of the calling thread.
size_t JBIG2LiveBlockCount();
// Frees every live block of the calling thread (the bulk release after a failed decode).
void JBIG2ReleaseLiveBlocks();
// Detaches every live block of the calling thread (what survives a successful decode is the caller's).
void JBIG2DetachLiveBlocks();
