// The one clock every run loop, timer, delayed perform, animation and time stamp reads.
//
// Real by default. Tests switch it to virtual time, which stands still until advance() moves it:
// advance fires the timers that fall due one at a time in (fire time, scheduling order) on their own
// loops and waits for each to be handled, so a run gives the same trace every time. settle() runs
// the main loop on the calling (main) thread until it, every platform thread and every timer due
// now are idle; a thread blocked in a platform Lock or Condition counts as idle.
#pragma once

#include <cstdint>

namespace mira::platform {

class Date;

class Clock {
 public:
  static Clock& shared();

  // Switches to virtual time starting at 0 on the time line, with `epoch` (seconds since 1970) as
  // the wall date of that instant; or back to real time. Done while no timer is scheduled.
  void useVirtualTime(double epoch = 1767225600.0 /* 2026-01-01 00:00 UTC */);
  void useRealTime();
  bool isVirtual() const;

  // Seconds on the monotonic time line (the reference for timers and run-loop dates).
  double now() const;
  int64_t nowNanoseconds() const;
  // The wall date.
  Date date() const;

  // Virtual time only (a no-op on the real clock apart from settling): moves the clock forward by
  // `milliseconds`, firing what falls due in order, then settles.
  void advance(double milliseconds);
  // Called on the main thread.
  void settle();

 private:
  Clock() = default;
};

}  // namespace mira::platform
