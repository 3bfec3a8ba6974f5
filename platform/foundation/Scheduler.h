// Internal to the foundation: the registry of run loops the clock settles, the per-thread blocked
// marker of platform locks and conditions, and the virtual clock's release cursor.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace mira::platform::detail {

// A thread's idleness as seen by settle(): owned by its run loop.
struct ThreadMark {
  // Waits in platform locks and conditions that no one has granted yet.
  std::atomic<int> blocked{0};
};

// The calling thread's mark, or nullptr for threads the clock does not track.
ThreadMark* CurrentThreadMark();

// Wakes a settle() waiting for threads to go idle.
void NotifyIdleChange();

// Whether a timer at (fire, seq) may fire now.
bool TimerIsDue(int64_t fireNs, uint64_t seq);
uint64_t NextTimerSequence();

}  // namespace mira::platform::detail
