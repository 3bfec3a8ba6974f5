// A restartable consumer: a long walk that produces one result at a time runs on a worker thread of
// its own; the client resumes it and waits until it yields the next result. Client and worker
// strictly alternate. A request for a point before the one reached restarts the walk; results before
// the requested point are skipped. Workers are reused: between walks a worker waits, parked with the
// thread that last used it, and the next channel that thread makes hands it its walk. Parked workers
// are stopped and joined when that thread ends (for the main thread, at exit).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "velloria/runtime/AppTraits.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadEvent.h"

namespace velloria {

class ChannelWorker;

// A position in a walk, ordered lexicographically (for content: record, entry, item, glyph).
using ChannelPoint = std::array<uint32_t, 4>;

class ThreadChannel {
 public:
  // The walk runs on the worker and calls Deliver for every result it produces.
  using Walk = std::function<void(ThreadChannel&)>;

  // Records whether the creating thread holds the engine lock; the worker then enters it too.
  ThreadChannel(KZ3ApplicationContext<KZ3AppTraits>* context, Walk walk);
  // Stops the walk, waits for the worker to leave it and parks the worker.
  ~ThreadChannel();
  ThreadChannel(const ThreadChannel&) = delete;
  ThreadChannel& operator=(const ThreadChannel&) = delete;

  // Client side. The point the next result must reach (at or after it).
  void SetTarget(const ChannelPoint& p) { target_ = p; }
  // Lets the worker run to its next result. Returns true with a result, false when the walk ended.
  // Throws code 1 when no target was set, and a copy of the worker's error when the walk failed (the
  // worker is stopped first).
  bool Resume();
  // Stops the walk (it ends at its next wait or turn hand-off) and waits until the worker has left it.
  void Stop();
  // The point of the last result delivered.
  ChannelPoint reached() const { return reached_; }
  bool running() const noexcept { return worker_store_.load() != nullptr; }

  // Worker side: records the result's point and, unless it lies before the target, yields to the
  // client and waits to be resumed.
  void Deliver(const ChannelPoint& p);

 private:
  void WorkerEntry();
  void StoreError(const error& e);

  KZ3ApplicationContext<KZ3AppTraits>* context_;
  Walk walk_;
  std::optional<ChannelPoint> target_;
  ChannelPoint reached_{};
  ThreadEvent yield_;
  ThreadEvent resume_;
  std::unique_ptr<ChannelWorker> worker_;
  bool walking_ = false;  // a walk was handed to the worker and not yet waited for
  std::atomic<ThreadStore*> worker_store_{nullptr};
  std::optional<error> error_;
  bool has_result_ = false;
  const bool uses_engine_lock_;
};

}  // namespace velloria
