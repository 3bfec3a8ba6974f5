/*
 * Sets up the process-wide context, the memory limits and the callbacks through which the JPEG
 * 2000 library allocates. The first call of SharedApplicationContext runs the constructor, which
 * applies the limits before it publishes the context in g_current. CurrentApplicationContext only
 * reads that pointer and never builds a context.
 */
#include "velloria/runtime/ApplicationContext.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/defaults/UserDefaults.h"
#include "velloria/runtime/LeakproofHeap.h"
#include "velloria/runtime/MemoryContext.h"

namespace velloria {
namespace {

std::atomic<ApplicationContext*> g_current{nullptr};

kz4::shared_leakproof_heap* Jp2kHeap() { return kz4::jp2k_leakproof_heap(); }

void* AllocateHandle(size_t size) {
  auto* heap = Jp2kHeap();
  if (!heap) return nullptr;
  // Exceptions end here and become null, the callbacks' one sign of failure.
  try {
    auto** handle = static_cast<void**>(heap->allocate(3 * sizeof(void*)));
    if (!handle) return nullptr;
    void* data = heap->allocate(size);
    if (!data) {
      heap->deallocate(handle);
      return nullptr;
    }
    handle[0] = nullptr;
    handle[1] = nullptr;
    handle[2] = data;
    return handle;
  } catch (...) {
    return nullptr;
  }
}

void* LockHandle(void* handle) { return handle ? static_cast<void**>(handle)[2] : nullptr; }
int UnlockHandle(void*) { return 0; }

int FreeHandle(void* handle) {
  if (!handle) return 0;
  auto* heap = Jp2kHeap();
  if (!heap) return 0;
  // The data goes first, because its address is stored in the handle.
  heap->deallocate(static_cast<void**>(handle)[2]);
  heap->deallocate(handle);
  return 0;
}

void* Allocate(size_t size) {
  auto* heap = Jp2kHeap();
  if (!heap) return nullptr;
  try {
    return heap->allocate(size);
  } catch (...) {
    return nullptr;
  }
}

void Free(void* block) {
  if (auto* heap = Jp2kHeap()) heap->deallocate(block);
}

// A zero length returns early, so the pointers may then be null; memmove allows overlapping
// blocks.
void* Copy(void* d, const void* s, size_t n) { return n ? std::memmove(d, s, n) : d; }
void* Fill(void* b, int v, size_t n) { return n ? std::memset(b, v & 0xFF, n) : b; }

const JP2KMemoryCallbacks kCallbacks = {AllocateHandle, LockHandle, UnlockHandle, FreeHandle,
                                        Allocate,       Free,       Copy,         Fill};

}  // namespace

const JP2KMemoryCallbacks& JP2KCallbackTable() { return kCallbacks; }

void ApplyMemoryPreferences() {
  auto& defaults = mira::platform::UserDefaults::Standard();
  // Returns null for a missing key, so that the conversion functions can tell it from a stored 0.
  auto read = [&](const char* key, float* out) {
    if (auto v = defaults.NumberForKey(key)) {
      *out = static_cast<float>(*v);
      return out;
    }
    return static_cast<float*>(nullptr);
  };
  float t = 0, a = 0;
  const uint64_t threshold = kz4::ReclaimThresholdFromPreference(read("ReclaimThreshold", &t));
  const uint64_t amount = kz4::ReclaimAmountFromPreference(read("ReclaimAmount", &a));
  kz4::memory_detail::set_memory_limits(threshold, amount, kz4::memory_detail::kNoLimit, 512000);
  // Fractions of a MiB are dropped: 1.9 gives 1048576 bytes, while 0.5 fails the test and sets 0.
  // The upper bound keeps the product well within 64 bits.
  if (auto ceiling = defaults.NumberForKey("MemoryCeiling"); ceiling && *ceiling >= 1 && *ceiling < 1e9) {
    kz4::memory_detail::set_memory_ceiling(static_cast<uint64_t>(*ceiling) * 1048576ull);
  } else {
    kz4::memory_detail::set_memory_ceiling(0);
  }
}

ApplicationContext& SharedApplicationContext() {
  static ApplicationContext context(nullptr);
  return context;
}

ApplicationContext* CurrentApplicationContext() noexcept { return g_current.load(); }

}  // namespace velloria

KZ3ApplicationContext<KZ3AppTraits>::KZ3ApplicationContext(void* host) : self(this), host_(host) {
  try {
    velloria::ApplyMemoryPreferences();
    velloria::g_current.store(this);
    jp2k_ = &velloria::JP2KCallbackTable();
    // Without this heap each allocation callback would return null, so its absence is fatal
    // already here.
    if (!kz4::jp2k_leakproof_heap()) throw std::bad_alloc();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine context could not be built: %s\n", e.what());
    std::abort();
  } catch (...) {
    std::abort();
  }
}

KZ3ApplicationContext<KZ3AppTraits>::~KZ3ApplicationContext() {
  // The caches and slots go while the context is still published, so their cleanup can find it.
  font_caches.reset();
  for (auto& s : slots) s.reset();
  velloria::ApplicationContext* me = this;
  // Clears the pointer only if it still names this context; one published later stays.
  velloria::g_current.compare_exchange_strong(me, nullptr);
}
