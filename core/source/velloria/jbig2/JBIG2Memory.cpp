#include "velloria/jbig2/JBIG2Memory.h"

#include <cstdlib>
#include <cstring>

namespace {

struct alignas(16) BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
  uint64_t live;
};

// The live list of the calling thread: a circular list around a sentinel.
struct LiveList {
  BlockHeader head{&head, &head, 0};
  size_t count = 0;
};

thread_local LiveList tLive;

void Unlink(BlockHeader* h) {
  h->prev->next = h->next;
  h->next->prev = h->prev;
  h->prev = h->next = h;
  h->live = 0;
  --tLive.count;
}

}  // namespace

void* JBIG2Malloc(size_t size) {
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!h) return nullptr;
  LiveList& l = tLive;
  h->prev = l.head.prev;
  h->next = &l.head;
  l.head.prev->next = h;
  l.head.prev = h;
  h->live = 1;
  ++l.count;
  return h + 1;
}

void* JBIG2Calloc(uint32_t count, uint32_t size) {
  uint64_t total = uint64_t(count) * size;
  if (total > 0xFFFFFFFFu) return nullptr;
  auto* p = static_cast<uint8_t*>(JBIG2Malloc(size_t(total)));
  if (p) {
    std::memset(p, 0, size_t(total));
  }
  return p;
}

void JBIG2Free(void* block) {
  if (!block) return;
  BlockHeader* h = static_cast<BlockHeader*>(block) - 1;
  if (h->live) Unlink(h);
  std::free(h);
}

void JBIG2Detach(void* block) {
  if (!block) return;
  BlockHeader* h = static_cast<BlockHeader*>(block) - 1;
  if (h->live) Unlink(h);
}

size_t JBIG2LiveBlockCount() { return tLive.count; }

void JBIG2ReleaseLiveBlocks() {
  LiveList& l = tLive;
  while (l.head.next != &l.head) {
    BlockHeader* h = l.head.next;
    Unlink(h);
    std::free(h);
  }
}

void JBIG2DetachLiveBlocks() {
  LiveList& l = tLive;
  while (l.head.next != &l.head) Unlink(l.head.next);
}
