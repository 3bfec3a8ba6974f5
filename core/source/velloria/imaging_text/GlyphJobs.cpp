#include "velloria/imaging_text/GlyphJobs.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/WorkerPool.h"

namespace velloria::imaging_model {

namespace {

std::atomic<size_t> g_worker_count{HardwareConcurrency()};
std::atomic<size_t> g_pooled_jobs{0};

// The process-wide pool, created on first use and resized when the worker count changes.
threadpool::pool& GlyphPool(size_t workers) {
  static std::mutex resize_mutex;
  static threadpool::pool pool(workers);
  std::lock_guard<std::mutex> g(resize_mutex);
  if (pool.size() != workers) pool.resize(workers);
  return pool;
}

// The latch of one call: counts this call's jobs down and keeps the last failure.
struct JobLatch {
  std::mutex mutex;
  std::condition_variable done;
  size_t remaining = 0;
  std::exception_ptr failure;

  void Finish(std::exception_ptr e) {
    std::lock_guard<std::mutex> g(mutex);
    if (e) failure = e;  // a later failure replaces an earlier one
    if (--remaining == 0) done.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> g(mutex);
    done.wait(g, [this] { return remaining == 0; });
  }
};

void RunGlyphJob(fonts::BitmapCache& cache, const std::shared_ptr<const fonts::Font>& font, GlyphJobSlot& slot) {
  ThreadLocalStoreScope store;  // a worker gets its own store with its own stack bounds
  slot.bitmap = cache.GetOrRenderGlyph(slot.key, font);
}

}  // namespace

void SetGlyphWorkerCount(size_t count) { g_worker_count.store(count); }
size_t GlyphWorkerCount() { return g_worker_count.load(); }
size_t PooledGlyphJobCount() { return g_pooled_jobs.load(); }

void RenderGlyphJobs(fonts::BitmapCache& cache, const std::shared_ptr<const fonts::Font>& font,
                     std::vector<GlyphJobSlot>& slots, bool pooled) {
  const size_t workers = g_worker_count.load();
  if (!pooled || workers == 0 || slots.size() < kMinPooledGlyphs) {
    std::exception_ptr failure;
    for (GlyphJobSlot& slot : slots) {
      try {
        RunGlyphJob(cache, font, slot);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
    return;
  }

  threadpool::pool& pool = GlyphPool(workers);
  JobLatch latch;
  latch.remaining = slots.size();
  size_t scheduled = 0;
  std::exception_ptr scheduling_failed;
  try {
    for (GlyphJobSlot& slot : slots) {
      pool.schedule([&cache, &font, &slot, &latch] {
        std::exception_ptr e;
        try {
          RunGlyphJob(cache, font, slot);
        } catch (...) {
          e = std::current_exception();
        }
        g_pooled_jobs.fetch_add(1, std::memory_order_relaxed);
        latch.Finish(e);
      });
      ++scheduled;
    }
  } catch (...) {
    // Jobs already queued refer to this frame: they finish before the failure goes on.
    scheduling_failed = std::current_exception();
    std::lock_guard<std::mutex> g(latch.mutex);
    latch.remaining -= slots.size() - scheduled;
  }
  {
    ScopedContextUnlock unlock;
    latch.Wait();
  }
  if (scheduling_failed) std::rethrow_exception(scheduling_failed);
  std::lock_guard<std::mutex> g(latch.mutex);
  if (latch.failure) std::rethrow_exception(latch.failure);
}

}  // namespace velloria::imaging_model
