#include "velloria/imaging_text/GlyphJobs.h"

#include <algorithm>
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
std::atomic<size_t> g_pooled_runs{0};
std::atomic<size_t> g_rendered{0};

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

  // Takes a job's failure, so that the worker keeps no reference to it once the caller may run.
  void Record(std::exception_ptr&& e) {
    if (!e) return;
    std::lock_guard<std::mutex> g(mutex);
    failure = std::move(e);  // a later failure replaces an earlier one
  }
  void Finish() {
    std::lock_guard<std::mutex> g(mutex);
    if (--remaining == 0) done.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> g(mutex);
    done.wait(g, [this] { return remaining == 0; });
  }
};

// The thread store of a pool worker: made by the worker's first glyph job (so its stack bounds are
// the worker's own) and kept until the worker ends.
struct WorkerStore {
  ThreadStore* store = nullptr;
  ~WorkerStore() { detail::DestroyThreadStore(store); }
};
thread_local WorkerStore t_worker_store;

void RunGlyphJob(fonts::BitmapCache& cache, const std::shared_ptr<const fonts::Font>& font, GlyphJobSlot& slot) {
  ThreadLocalStoreScope store;  // a thread without a store gets one for the job
  slot.bitmap = cache.GetOrRenderGlyph(slot.key, font);
}

void RunPooledGlyphJob(fonts::BitmapCache& cache, const std::shared_ptr<const fonts::Font>& font,
                       GlyphJobSlot& slot) {
  if (!CurrentThreadLocalStore() && !t_worker_store.store) t_worker_store.store = detail::CreateThreadStore();
  RunGlyphJob(cache, font, slot);
}

}  // namespace

void SetGlyphWorkerCount(size_t count) { g_worker_count.store(count); }
size_t GlyphWorkerCount() { return g_worker_count.load(); }
size_t PooledGlyphJobCount() { return g_pooled_jobs.load(); }
size_t PooledGlyphRunCount() { return g_pooled_runs.load(); }
size_t RenderedGlyphCount() { return g_rendered.load(); }

void RenderGlyphJobs(fonts::BitmapCache& cache, const std::shared_ptr<const fonts::Font>& font,
                     std::vector<GlyphJobSlot>& slots, bool pooled) {
  const size_t workers = g_worker_count.load();
  g_rendered.fetch_add(slots.size(), std::memory_order_relaxed);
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

  // The keys are taken one at a time, each exactly once, by this call's pool tasks and by the
  // calling thread itself while it is out of the engine; the call then waits for its own tasks only.
  threadpool::pool& pool = GlyphPool(workers);
  g_pooled_runs.fetch_add(1, std::memory_order_relaxed);
  JobLatch latch;
  std::atomic<size_t> next{0};
  auto drain = [&slots, &next, &latch, &cache, &font](bool worker) {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= slots.size()) return;
      std::exception_ptr e;
      try {
        if (worker) {
          RunPooledGlyphJob(cache, font, slots[i]);
        } else {
          RunGlyphJob(cache, font, slots[i]);
        }
      } catch (...) {
        e = std::current_exception();
      }
      if (worker) g_pooled_jobs.fetch_add(1, std::memory_order_relaxed);
      latch.Record(std::move(e));
    }
  };
  const size_t tasks = std::min(workers, slots.size() - 1);
  latch.remaining = tasks;
  size_t scheduled = 0;
  std::exception_ptr scheduling_failed;
  try {
    for (; scheduled < tasks; ++scheduled) {
      pool.schedule([&drain, &latch] {
        drain(true);
        latch.Finish();
      });
    }
  } catch (...) {
    // Tasks already queued refer to this frame: they finish before the failure goes on.
    scheduling_failed = std::current_exception();
    std::lock_guard<std::mutex> g(latch.mutex);
    latch.remaining -= tasks - scheduled;
  }
  {
    ScopedContextUnlock unlock;
    drain(false);
    latch.Wait();
  }
  if (scheduling_failed) std::rethrow_exception(scheduling_failed);
  std::lock_guard<std::mutex> g(latch.mutex);
  if (latch.failure) std::rethrow_exception(latch.failure);
}

}  // namespace velloria::imaging_model
