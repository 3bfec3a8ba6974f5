// A heap for plain decoder libraries that may abandon memory when they fail half-way: every block
// allocated while a scope is open is recorded, and when the outermost scope closes every block still
// recorded is freed. Blocks that must outlive the scope are detached first.
#pragma once

#include <cstddef>
#include <mutex>

namespace kz4 {

class shared_leakproof_heap {
 public:
  shared_leakproof_heap() = default;
  // Frees every recorded block; detached blocks are not affected.
  ~shared_leakproof_heap();
  shared_leakproof_heap(const shared_leakproof_heap&) = delete;
  shared_leakproof_heap& operator=(const shared_leakproof_heap&) = delete;

  // A recorded block of `size` bytes, or null when the tracked heap refuses it.
  void* allocate(size_t size);
  // As allocate, but throws std::bad_alloc instead of returning null.
  void* allocateOrThrow(size_t size);
  // Frees a block (recorded or detached); null is ignored.
  void deallocate(void* block);
  // Stops recording a block: it survives the scope and is freed only by deallocate.
  void detach(void* block);
  void enter_scope();
  // At depth 0, frees every block still recorded.
  void leave_scope();

  size_t live_count() const;
  int scope_depth() const;

  class ScopeHolder {
   public:
    explicit ScopeHolder(shared_leakproof_heap& heap) : heap_(heap) { heap_.enter_scope(); }
    ~ScopeHolder() { heap_.leave_scope(); }
    ScopeHolder(const ScopeHolder&) = delete;
    ScopeHolder& operator=(const ScopeHolder&) = delete;

   private:
    shared_leakproof_heap& heap_;
  };

 private:
  struct node {
    node* prev;
    node* next;
    void* block;
  };
  void unlink(node* n) noexcept;
  void free_all() noexcept;

  mutable std::mutex mutex_;
  node* head_ = nullptr;
  node* tail_ = nullptr;
  size_t live_count_ = 0;
  int depth_ = 0;
};

// The heap behind the JBIG2 decoder's allocation entry points, and the one behind the JPEG 2000
// library's memory callbacks. Null only when they could not be built.
shared_leakproof_heap* jbig2_leakproof_heap();
shared_leakproof_heap* jp2k_leakproof_heap();

// C-style entry points over the JBIG2 heap.
void* leakproof_malloc(size_t size);
// Null when count * size does not fit in 32 bits; otherwise a zero-filled block (or null).
void* leakproof_calloc(size_t count, size_t size);
void leakproof_free(void* block);
void leakproof_detach(void* block);
void leakproof_enter_scope();
void leakproof_leave_scope();

}  // namespace kz4
