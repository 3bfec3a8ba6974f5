// In a sanitizer build, a test program checks for leaks once its tests have run, before its exit
// handlers: at exit, the GL driver tears down its display and joins its worker threads, and the
// fontconfig and D-Bus libraries free what they hold, while the leak checker stops every thread
// to scan it. Checked here, every thread is at rest and every library's state is whole; what a test
// leaked is found just as at exit (the checker then does not run again).
#include <gtest/gtest.h>

extern "C" void __lsan_do_leak_check() __attribute__((weak));

// The address sanitizer's guess at the bounds of a library's thread-local block (it looks for a
// header that the C library no longer writes) reads heap bytes as an address when a block happens
// to sit 16 bytes past a page boundary; the leak checker then scans from near zero and crashes
// ("Tracer caught signal 11"), whatever the moment of the check. The blocks are heap blocks found
// through the thread's own table, so the checker still sees what they point to without the guess.
// The definition is a strong one: clang's static runtime keeps its own default over a weak one.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

namespace {

class LeakCheckAfterTests : public ::testing::Environment {
 public:
  void TearDown() override {
    if (__lsan_do_leak_check) __lsan_do_leak_check();
  }
};

const bool kLeakCheckAfterTests = [] {
  ::testing::AddGlobalTestEnvironment(new LeakCheckAfterTests);
  return true;
}();

}  // namespace
