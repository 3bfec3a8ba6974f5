#include "velloria/imaging_text/GlyphJobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/WorkerPool.h"

namespace velloria::imaging_model {

namespace {

// The calling thread alone, unless MIRA_WORKER_THREADS names the number of threads that draw glyphs.
// A run's glyphs take a few microseconds each at reading sizes, less than handing them to a worker
// and waking it costs: measured on text pages from 72 to 600 dpi, the pool never drew a page sooner
// and spent more processor time.
size_t DefaultWorkerCount() {
  if (const char* v = std::getenv("MIRA_WORKER_THREADS")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    if (end != v && *end == 0 && n >= 1 && n <= 256) return n == 1 ? 0 : n;
  }
  return 0;
}

std::atomic<size_t> g_worker_count{DefaultWorkerCount()};
std::atomic<size_t> g_pooled_jobs{0};
std::atomic<size_t> g_pooled_runs{0};
std::atomic<size_t> g_rendered{0};
std::atomic<size_t> g_rendered_bytes{0};
std::atomic<size_t> g_drawn{0};

// The process-wide pool, created on first use and resized when the worker count changes.
threadpool::pool& GlyphPool(size_t workers) {
  static std::mutex resize_mutex;
  static threadpool::pool pool(workers);
  std::lock_guard<std::mutex> g(resize_mutex);
  if (pool.size() != workers) pool.resize(workers);
  return pool;
}

// What one call shares with its pool tasks. Held by the tasks through a shared reference: a task
// that starts after the call has finished (the call closed the run) touches nothing else.
struct GlyphRun {
  std::mutex mutex;
  std::condition_variable idle;
  bool closed = false;   // set by the call once it has taken every key; later tasks do nothing
  size_t running = 0;    // tasks inside the run
  std::exception_ptr failure;
  std::atomic<size_t> next{0};
  std::vector<GlyphJobSlot>* slots = nullptr;
  fonts::BitmapCache* cache = nullptr;
  const std::shared_ptr<const fonts::Font>* font = nullptr;

  // Takes a job's failure, so that the worker keeps no reference to it once the caller may run.
  void Record(std::exception_ptr&& e) {
    if (!e) return;
    std::lock_guard<std::mutex> g(mutex);
    failure = std::move(e);  // a later failure replaces an earlier one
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
size_t RenderedGlyphBytes() { return g_rendered_bytes.load(); }
size_t DrawnGlyphCount() { return g_drawn.load(); }
void CountDrawnGlyphs(size_t count) { g_drawn.fetch_add(count, std::memory_order_relaxed); }

namespace {
void CountBytes(const std::vector<GlyphJobSlot>& slots) {
  size_t bytes = 0;
  for (const GlyphJobSlot& s : slots) bytes += s.bitmap ? s.bitmap->total_size : 0;
  g_rendered_bytes.fetch_add(bytes, std::memory_order_relaxed);
}
}  // namespace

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
    CountBytes(slots);
    return;
  }

  // The keys are taken one at a time, each exactly once, by this call's pool tasks and by the
  // calling thread itself while it is out of the engine. Once the caller has taken the last key it
  // closes the run and waits only for the tasks that are inside it; tasks still queued find the run
  // closed and end at once, so the caller never waits for a worker to wake up.
  threadpool::pool& pool = GlyphPool(workers);
  g_pooled_runs.fetch_add(1, std::memory_order_relaxed);
  auto run = std::make_shared<GlyphRun>();
  run->slots = &slots;
  run->cache = &cache;
  run->font = &font;
  auto drain = [](GlyphRun& r, bool worker) {
    for (;;) {
      const size_t i = r.next.fetch_add(1);
      if (i >= r.slots->size()) return;
      std::exception_ptr e;
      try {
        if (worker) {
          RunPooledGlyphJob(*r.cache, *r.font, (*r.slots)[i]);
        } else {
          RunGlyphJob(*r.cache, *r.font, (*r.slots)[i]);
        }
      } catch (...) {
        e = std::current_exception();
      }
      if (worker) g_pooled_jobs.fetch_add(1, std::memory_order_relaxed);
      r.Record(std::move(e));
    }
  };
  const size_t tasks = std::min(workers, slots.size() - 1);
  try {
    for (size_t t = 0; t < tasks; ++t) {
      pool.schedule([run, drain] {
        {
          std::lock_guard<std::mutex> g(run->mutex);
          if (run->closed) return;
          ++run->running;
        }
        drain(*run, true);
        std::lock_guard<std::mutex> g(run->mutex);
        if (--run->running == 0) run->idle.notify_all();
      });
    }
  } catch (...) {
    // Fewer tasks: the calling thread takes what they would have taken.
  }
  {
    ScopedContextUnlock unlock;
    drain(*run, false);
    std::unique_lock<std::mutex> g(run->mutex);
    run->closed = true;
    run->idle.wait(g, [&] { return run->running == 0; });
  }
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> g(run->mutex);
    failure = std::move(run->failure);
  }
  if (failure) std::rethrow_exception(failure);
  CountBytes(slots);
}

}  // namespace velloria::imaging_model
