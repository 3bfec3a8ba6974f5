// The engine's process-wide context: what every engine lock is taken for; it applies the memory
// reclaim preferences, publishes itself as the current context and owns the memory callbacks handed
// to the JPEG 2000 library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "velloria/runtime/AppTraits.h"

namespace velloria {

// Memory callbacks of the JPEG 2000 library; every block lives on the JPEG 2000 leak-proof heap.
struct JP2KMemoryCallbacks {
  void* (*allocate_handle)(size_t size);  // three-word handle whose third word points at the data
  void* (*lock_handle)(void* handle);
  int (*unlock_handle)(void* handle);
  int (*free_handle)(void* handle);
  void* (*allocate)(size_t size);
  void (*free)(void* block);
  void* (*copy)(void* destination, const void* source, size_t length);
  void* (*fill)(void* block, int value, size_t length);
};

const JP2KMemoryCallbacks& JP2KCallbackTable();

}  // namespace velloria

template <>
class KZ3ApplicationContext<KZ3AppTraits> {
 public:
  // Sets the fields, applies the reclaim preferences ("ReclaimThreshold", "ReclaimAmount" in MiB;
  // "MemoryCeiling" in MiB bounds the tracked heap, 0 or missing: half the physical memory) and
  // publishes itself as the current context. Failures abort the process.
  explicit KZ3ApplicationContext(void* host);
  ~KZ3ApplicationContext();
  KZ3ApplicationContext(const KZ3ApplicationContext&) = delete;
  KZ3ApplicationContext& operator=(const KZ3ApplicationContext&) = delete;

  void* host() const noexcept { return host_; }
  const velloria::JP2KMemoryCallbacks& jp2k_callbacks() const noexcept { return *jp2k_; }

  // Fields whose meaning belongs to higher layers; initial values as the engine defines them.
  uint8_t state = 0;
  int32_t limit = 5000;
  int32_t rect_x0 = INT32_MIN, rect_y0 = INT32_MIN, rect_x1 = INT32_MAX, rect_y1 = INT32_MAX;
  int32_t index = -1;
  uint8_t flag = 1;
  KZ3ApplicationContext* self;
  // Shared slots owned by the context (the fonts' system caches live here once that layer installs
  // them); released at destruction.
  std::shared_ptr<void> slots[3];
  // The font layer's system caches (built-in CMaps, system CID fonts), installed on first use.
  std::shared_ptr<void> font_caches;
  std::mutex slots_mutex;  // guards installing into the slots

 private:
  void* host_;
  const velloria::JP2KMemoryCallbacks* jp2k_;
};

namespace velloria {

using ApplicationContext = KZ3ApplicationContext<KZ3AppTraits>;

// The process's one context, built on first use (thread-safe) and destroyed at exit.
ApplicationContext& SharedApplicationContext();
// The context that published itself last, or null before one exists.
ApplicationContext* CurrentApplicationContext() noexcept;

// Reads the reclaim preferences and applies them to the tracked heap.
void ApplyMemoryPreferences();

}  // namespace velloria
