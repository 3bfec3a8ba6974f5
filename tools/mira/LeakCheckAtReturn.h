// In a sanitizer build, a program checks for leaks as its main function returns, before the exit
// handlers and the destructors of statics: those join worker threads and tear down libraries
// while the leak checker, run at exit, stops every thread to scan it. Checked here, every thread
// is at rest; what leaked is found as at exit, and the checker does not run again. Elsewhere it
// does nothing.
#pragma once

extern "C" void __lsan_do_leak_check() __attribute__((weak));

// The address sanitizer's guess at the bounds of a library's thread-local block (it looks for a
// header that the C library no longer writes) reads heap bytes as an address when a block happens
// to sit 16 bytes past a page boundary; the leak checker then scans from near zero and crashes
// ("Tracer caught signal 11"). The blocks are heap blocks found through the thread's own table,
// so the checker still sees what they point to without the guess. The sanitizer reads these
// options at start; ASAN_OPTIONS may still set any of them. The definition is a strong one: clang's
// static runtime keeps its own default over a weak one.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

namespace mira {

struct LeakCheckAtReturn {
  LeakCheckAtReturn() = default;
  LeakCheckAtReturn(const LeakCheckAtReturn&) = delete;
  LeakCheckAtReturn& operator=(const LeakCheckAtReturn&) = delete;
  ~LeakCheckAtReturn() {
    if (__lsan_do_leak_check) __lsan_do_leak_check();
  }
};

}  // namespace mira
