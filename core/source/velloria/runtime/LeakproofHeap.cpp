/*
 * Puts a hidden header in front of each block and links a separate node for it into a doubly
 * linked list, so that forgotten blocks can be found and freed when the outermost scope closes.
 * The header leads from the caller's pointer to the node, which lets deallocate and detach work
 * without searching the list. One mutex guards the list, the count and the depth. The C-style
 * functions at the end forward to the JBIG2 heap alone; the JPEG 2000 heap keeps its own list and
 * depth, so closing a scope on one leaves the other's blocks in place.
 */
#include "velloria/runtime/LeakproofHeap.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "velloria/runtime/TrackedHeap.h"
#include "velloria/runtime/WrapGlobal.h"

namespace kz4 {
namespace {

// In front of every block: the recorded flag and the block's node. Sixteen bytes keep the caller's
// address 16-byte aligned.
struct header {
  uint64_t recorded;
  void* node;
};
static_assert(sizeof(header) == 16);

header* header_of(void* block) { return reinterpret_cast<header*>(static_cast<unsigned char*>(block) - sizeof(header)); }

}  // namespace

shared_leakproof_heap::~shared_leakproof_heap() { free_all(); }

void shared_leakproof_heap::unlink(node* n) noexcept {
  if (n->prev) {
    n->prev->next = n->next;
  } else {
    head_ = n->next;
  }
  if (n->next) {
    n->next->prev = n->prev;
  } else {
    tail_ = n->prev;
  }
  --live_count_;
}

// Takes no lock itself: leave_scope calls it with the non-recursive mutex already held. Detached
// blocks have no node here and so survive.
void shared_leakproof_heap::free_all() noexcept {
  node* n = head_;
  head_ = tail_ = nullptr;
  live_count_ = 0;
  while (n) {
    node* next = n->next;
    tracked_free(header_of(n->block));
    tracked_free(n);
    n = next;
  }
}

void* shared_leakproof_heap::allocate(size_t size) {
  std::lock_guard<std::mutex> g(mutex_);
  if (size > SIZE_MAX - sizeof(header)) return nullptr;
  void* raw = tracked_malloc_nothrow(size + sizeof(header));
  if (!raw) return nullptr;
  // The raw block is not in the list yet, so it must be given back by hand if the node allocation
  // throws.
  node* n;
  try {
    n = static_cast<node*>(tracked_malloc(sizeof(node)));
  } catch (...) {
    tracked_free(raw);
    throw;
  }
  auto* h = static_cast<header*>(raw);
  void* block = h + 1;
  n->block = block;
  n->next = nullptr;
  n->prev = tail_;
  if (tail_) {
    tail_->next = n;
  } else {
    head_ = n;
  }
  tail_ = n;
  ++live_count_;
  // Recording does not depend on the depth: a block allocated outside any scope is also freed when
  // the next outermost scope closes.
  h->recorded = 1;
  h->node = n;
  return block;
}

void* shared_leakproof_heap::allocateOrThrow(size_t size) {
  void* p = allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void shared_leakproof_heap::deallocate(void* block) {
  if (!block) return;
  std::lock_guard<std::mutex> g(mutex_);
  header* h = header_of(block);
  // A detached block has already lost its node, so only the block itself remains to be freed.
  if (h->recorded) {
    auto* n = static_cast<node*>(h->node);
    unlink(n);
    tracked_free(n);
  }
  tracked_free(h);
}

void shared_leakproof_heap::detach(void* block) {
  if (!block) return;
  std::lock_guard<std::mutex> g(mutex_);
  header* h = header_of(block);
  if (!h->recorded) return;
  auto* n = static_cast<node*>(h->node);
  unlink(n);
  tracked_free(n);
  h->recorded = 0;
  h->node = nullptr;
}

void shared_leakproof_heap::enter_scope() {
  std::lock_guard<std::mutex> g(mutex_);
  ++depth_;
}

void shared_leakproof_heap::leave_scope() {
  std::lock_guard<std::mutex> g(mutex_);
  if (depth_ > 0) --depth_;
  // An unmatched call at depth 0 leaves the depth at 0 but still frees what is recorded.
  if (depth_ == 0 && head_) free_all();
}

size_t shared_leakproof_heap::live_count() const {
  std::lock_guard<std::mutex> g(mutex_);
  return live_count_;
}

int shared_leakproof_heap::scope_depth() const {
  std::lock_guard<std::mutex> g(mutex_);
  return depth_;
}

namespace {
wrap_global<shared_leakproof_heap>& jbig2_global() {
  static wrap_global<shared_leakproof_heap> g([](void* s) { ::new (s) shared_leakproof_heap(); });
  return g;
}
wrap_global<shared_leakproof_heap>& jp2k_global() {
  static wrap_global<shared_leakproof_heap> g([](void* s) { ::new (s) shared_leakproof_heap(); });
  return g;
}
// Registered at start-up so that initialize_all builds them before any decoding thread runs.
[[maybe_unused]] const bool g_registered = (jbig2_global(), jp2k_global(), true);
}  // namespace

shared_leakproof_heap* jbig2_leakproof_heap() { return jbig2_global().get(); }
shared_leakproof_heap* jp2k_leakproof_heap() { return jp2k_global().get(); }

void* leakproof_malloc(size_t size) {
  auto* h = jbig2_leakproof_heap();
  if (!h) return nullptr;
  // allocate can throw when its node cannot be allocated; C-style callers get null for that too.
  try {
    return h->allocate(size);
  } catch (...) {
    return nullptr;
  }
}

void* leakproof_calloc(size_t count, size_t size) {
  uint64_t bytes;
  // For example, 65536 * 65536 is 0x100000000, one past the limit, and gives null.
  if (__builtin_mul_overflow(static_cast<uint64_t>(count), static_cast<uint64_t>(size), &bytes) ||
      bytes > 0xFFFFFFFFull) {
    return nullptr;
  }
  void* p = leakproof_malloc(static_cast<size_t>(bytes));
  if (p && bytes) std::memset(p, 0, static_cast<size_t>(bytes));
  return p;
}

void leakproof_free(void* block) {
  if (auto* h = jbig2_leakproof_heap()) h->deallocate(block);
}

void leakproof_detach(void* block) {
  if (auto* h = jbig2_leakproof_heap()) h->detach(block);
}

void leakproof_enter_scope() {
  if (auto* h = jbig2_leakproof_heap()) h->enter_scope();
}

void leakproof_leave_scope() {
  if (auto* h = jbig2_leakproof_heap()) h->leave_scope();
}

}  // namespace kz4
