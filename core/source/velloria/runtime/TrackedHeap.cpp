#include "velloria/runtime/TrackedHeap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "velloria/runtime/Error.h"
#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/MemoryGlobals.h"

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

void* raw_allocate(size_t size) noexcept {
  if (size > kTrackedLargestRequest) return nullptr;
  void* raw = std::malloc(size + kTrackedHeaderSize);
  if (!raw) return nullptr;
  auto* h = static_cast<header*>(raw);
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
  return static_cast<unsigned char*>(raw) + kTrackedHeaderSize;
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
  const uint64_t sub = h->size + kTrackedHeaderSize;
  uint64_t small;
  if (h->large) {
    g::large_bytes.fetch_sub(sub);
    small = g::small_bytes.load();
  } else {
    small = g::small_bytes.fetch_sub(sub) - sub;
  }
  std::free(h);
  const uint64_t mark = g::last_reclaim_mark.load();
  if (mark != 0 && small < mark - std::min(g::reclaim_amount.load(), mark)) g::last_reclaim_mark.store(0);
}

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
