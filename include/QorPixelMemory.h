// Large pixel buffers: tiles, and the bitmaps of several tiles they are painted in.
//
// A buffer of a large screen is megabytes, written whole at once (its background, then the page).
// Buffers of a megabyte or more are mapped on their own, their whole 2 MB pages asked for as huge
// pages, so that the first writes fault once per 2 MB rather than once per 4 KB page. They are not
// taken from the heap: freed heap memory stays with the process until the heap is trimmed, so a
// reader painting ahead would hold every buffer it painted into since it last came to rest. A few
// freed buffers are kept for the next ones of their size (a screen of tiles, so that painting the
// next screen faults nothing; the most recent first, within a budget of bytes).
//
// The first screen has nothing freed to take: its buffers would all be fresh memory, which the
// system brings in page by page while the first page is painted. A warm block, mapped and brought
// in by threads of their own while the document opens, is where they are cut from instead.
#pragma once

#include <cstddef>

namespace talvoreader::pixelmemory {

inline constexpr size_t kHugePage = size_t{2} << 20;
// The size from which a buffer is mapped on its own rather than taken from the heap.
inline constexpr size_t kOwnMapping = size_t{1} << 20;

// A buffer of `size` bytes with undefined contents; null when none can be had. Below kOwnMapping it
// comes from the heap; otherwise a kept buffer of the same size is taken first, then one cut from
// the warm block (from what buffers gave back to it first), then a new mapping.
unsigned char* acquire(size_t size);
// Gives back a buffer of acquire() of the same `size`: kept for the next buffer of its size when
// `keep` (the oldest kept ones going back to the system while more than eight, or more bytes than
// the budget, are kept), returned to the system otherwise, except that one cut from the warm block
// while the block is still in use goes back to the block, for the next buffers of the first screen.
void release(unsigned char* buffer, size_t size, bool keep);
// The budget of kept bytes (none set: eight buffers of any size); kept buffers past it go back.
void keepAtMost(size_t bytes);
// Returns the kept buffers, and what is left of the warm block, to the system (a reader at rest
// paints nothing soon); answers how many bytes went back.
size_t releaseKept();
// Gives the heap's free pages back to the system (where the C library can), after work that freed
// much of what it took.
void giveBackFreedHeap();
// Maps a warm block of `bytes` and starts `threads` threads that bring its pages in. Only the
// first call of a process makes one; nothing when the system cannot bring pages in ahead.
void prepareWarmBlock(size_t bytes, unsigned threads);
// The bytes of the warm block free for buffers: not cut yet, or given back to it.
size_t warmBytesLeft();
// Returns what is left of the warm block to the system once the first screen is painted (what
// follows is painted ahead, and reuses the buffers kept); answers how many bytes went back.
size_t releaseWarmBlock();

}  // namespace talvoreader::pixelmemory
