#include "velloria/runtime/TrackedHeap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "velloria/runtime/Error.h"
#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/MemoryGlobals.h"

#if defined(__SANITIZE_ADDRESS__)
#define MIRA_TRACKED_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRA_TRACKED_ASAN 1
#endif
#endif
#ifdef MIRA_TRACKED_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace kz4 {
namespace {

namespace g = memory_detail::globals;

// Header: word 0 the requested size, word 1 whether the block was counted as large (the split
// size may change while the block lives, so the free must not recompute it).
struct header {
  uint64_t size;
  uint64_t large;
};
static_assert(sizeof(header) == kTrackedHeaderSize);

void run_purge(uint64_t target) noexcept {
  if (auto* ctx = memory_detail::get_memory_context()) ctx->purge(target);
}

// Reclaim check and hard limit of a checked request; false when the request must fail.
bool admit(size_t size) noexcept {
  const uint64_t split = g::split_size.load();
  if (size <= split) {
    const uint64_t threshold = g::reclaim_threshold.load();
    const uint64_t amount = g::reclaim_amount.load();
    const uint64_t limit = std::max(threshold, g::saturating_add(amount, g::last_reclaim_mark.load()));
    if (g::saturating_add(g::small_bytes.load(), size) > limit) {
      const uint64_t t = amount < threshold ? threshold - amount : 0;
      run_purge(t - std::min<uint64_t>(size, t));
      if (g::saturating_add(g::small_bytes.load(), size) >= g::hard_limit.load()) return false;
    }
  }
  return true;
}

// The ceiling bounds the whole tracked usage, large blocks included; false when the request must fail.
bool within_ceiling(size_t size) noexcept {
  const uint64_t ceiling = memory_detail::memory_ceiling();
  if (ceiling == memory_detail::kNoLimit) return true;
  const uint64_t need = g::saturating_add(size, kTrackedHeaderSize);
  auto total = [&] { return g::saturating_add(g::small_bytes.load() + g::large_bytes.load(), need); };
  if (total() <= ceiling) return true;
  if (need > ceiling) return false;  // no purge can make room
  const uint64_t other = g::saturating_add(g::large_bytes.load(), need);
  run_purge(other < ceiling ? ceiling - other : 0);
  return total() <= ceiling;
}

// Counts a block of `size` bytes whose header is `h` as in use.
void count_block(header* h, size_t size) noexcept {
  h->size = size;
  h->large = size > g::split_size.load() ? 1 : 0;
  const uint64_t add = size + kTrackedHeaderSize;
  uint64_t small, large;
  if (h->large) {
    large = g::large_bytes.fetch_add(add) + add;
    small = g::small_bytes.load();
  } else {
    small = g::small_bytes.fetch_add(add) + add;
    large = g::large_bytes.load();
  }
  // Only a statistic: a lost race is acceptable.
  if (small + large > g::peak.load(std::memory_order_relaxed)) g::peak.store(small + large, std::memory_order_relaxed);
}

void* raw_allocate(size_t size) noexcept {
  if (size > kTrackedLargestRequest) return nullptr;
  void* raw = std::malloc(size + kTrackedHeaderSize);
  if (!raw) return nullptr;
  count_block(static_cast<header*>(raw), size);
  return static_cast<unsigned char*>(raw) + kTrackedHeaderSize;
}

// Counts the block behind `h` as free again.
void uncount_block(header* h) noexcept {
  const uint64_t sub = h->size + kTrackedHeaderSize;
  uint64_t small;
  if (h->large) {
    g::large_bytes.fetch_sub(sub);
    small = g::small_bytes.load();
  } else {
    small = g::small_bytes.fetch_sub(sub) - sub;
  }
  const uint64_t mark = g::last_reclaim_mark.load();
  if (mark != 0 && small < mark - std::min(g::reclaim_amount.load(), mark)) g::last_reclaim_mark.store(0);
}

// A thread's kept blocks: one list per size, linked through the headers' second word, at most
// kKeptBytes in all and none above kKeptLargest. Constant-initialised and trivially destructible, so
// that blocks freed by the thread's late destructors still find it (closed by then).
constexpr size_t kKeptLargest = 64 * 1024;
constexpr size_t kKeptBytes = 4 * 1024 * 1024;
constexpr int kKeptSizes = 8;

struct kept_lists {
  struct list {
    uint64_t size;
    header* head;
  };
  list lists[kKeptSizes];
  size_t bytes;
  bool closed;
};
thread_local constinit kept_lists t_kept{};

// Frees the thread's kept blocks when it ends; built by the first block the thread keeps.
struct kept_closer {
  ~kept_closer() {
    release_kept_blocks();
    t_kept.closed = true;
  }
};
thread_local kept_closer t_kept_closer;

header* next_kept(const header* h) noexcept { return reinterpret_cast<header*>(static_cast<uintptr_t>(h->large)); }

// AddressSanitizer sees a kept block's storage as freed until it is handed out again.
void hide_kept(header* h) noexcept {
#ifdef MIRA_TRACKED_ASAN
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<unsigned char*>(h) + kTrackedHeaderSize, h->size);
#else
  (void)h;
#endif
}

void show_kept(header* h) noexcept {
#ifdef MIRA_TRACKED_ASAN
  ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<unsigned char*>(h) + kTrackedHeaderSize, h->size);
#else
  (void)h;
#endif
}

}  // namespace

void* tracked_malloc_nothrow(size_t size) noexcept {
  if (!admit(size)) return nullptr;
  if (size > kTrackedLargestRequest) return nullptr;
  if (!within_ceiling(size)) return nullptr;
  return raw_allocate(size);
}

void* tracked_malloc(size_t size) {
  void* p = tracked_malloc_nothrow(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void* tracked_malloc_unchecked(size_t size) {
  void* p = raw_allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void* tracked_malloc_or_error(size_t size) {
  void* p = tracked_malloc_nothrow(size);
  if (!p) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
  return p;
}

void tracked_free(void* block) noexcept {
  if (!block) return;
  auto* h = reinterpret_cast<header*>(static_cast<unsigned char*>(block) - kTrackedHeaderSize);
  uncount_block(h);
  std::free(h);
}

void* tracked_malloc_kept(size_t size) {
  // The checks come first: a purge they start may keep blocks of this very size.
  if (!admit(size) || size > kTrackedLargestRequest || !within_ceiling(size)) throw std::bad_alloc();
  if (size <= kKeptLargest) {
    for (auto& l : t_kept.lists) {
      if (l.size != size || !l.head) continue;
      header* h = l.head;
      l.head = next_kept(h);
      t_kept.bytes -= size + kTrackedHeaderSize;
      show_kept(h);
      count_block(h, size);
      return reinterpret_cast<unsigned char*>(h) + kTrackedHeaderSize;
    }
  }
  void* p = raw_allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void tracked_free_kept(void* block) noexcept {
  if (!block) return;
  auto* h = reinterpret_cast<header*>(static_cast<unsigned char*>(block) - kTrackedHeaderSize);
  const uint64_t size = h->size;
  const size_t bytes = size + kTrackedHeaderSize;
  if (size <= kKeptLargest && !t_kept.closed && t_kept.bytes + bytes <= kKeptBytes) {
    kept_lists::list* slot = nullptr;
    for (auto& l : t_kept.lists) {
      if (l.size == size) {
        slot = &l;
        break;
      }
      if (!slot && !l.head) slot = &l;
    }
    if (slot) {
      (void)&t_kept_closer;  // the thread's first kept block arranges their release at its end
      uncount_block(h);
      if (slot->size != size) slot->size = size;
      h->large = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(slot->head));
      slot->head = h;
      t_kept.bytes += bytes;
      hide_kept(h);
      return;
    }
  }
  tracked_free(block);
}

void release_kept_blocks() noexcept {
  for (auto& l : t_kept.lists) {
    while (header* h = l.head) {
      l.head = next_kept(h);
      show_kept(h);
      std::free(h);
    }
  }
  t_kept.bytes = 0;
}

size_t kept_block_bytes() noexcept { return t_kept.bytes; }

size_t tracked_block_size(const void* block) noexcept {
  if (!block) return 0;
  return reinterpret_cast<const header*>(static_cast<const unsigned char*>(block) - kTrackedHeaderSize)->size;
}

namespace detail {
void throw_overflow() { velloria::ThrowOverflowError(); }
void throw_out_of_memory() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr); }
}  // namespace detail

namespace memory_detail {
usage get_usage() noexcept {
  return usage{g::small_bytes.load(), g::large_bytes.load(), g::peak.load(), g::split_size.load()};
}
}  // namespace memory_detail

}  // namespace kz4

namespace velloria {

HeapBuffer::HeapBuffer(size_t length) {
  data_ = static_cast<uint8_t*>(kz4::tracked_malloc_or_error(length));
  size_ = capacity_ = length;
}

HeapBuffer::HeapBuffer(HeapBuffer&& o) noexcept
    : size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)), data_(std::exchange(o.data_, nullptr)) {}

HeapBuffer& HeapBuffer::operator=(HeapBuffer&& o) noexcept {
  if (this != &o) {
    Free();
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
    data_ = std::exchange(o.data_, nullptr);
  }
  return *this;
}

HeapBuffer::~HeapBuffer() { Free(); }

void HeapBuffer::Reallocate(size_t length) {
  auto* fresh = static_cast<uint8_t*>(kz4::tracked_malloc_or_error(length));
  kz4::tracked_free(data_);
  data_ = fresh;
  size_ = capacity_ = length;
}

void HeapBuffer::Free() noexcept {
  kz4::tracked_free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

}  // namespace velloria
