// Leak checker suppressions for test binaries whose screens lay out text: fontconfig keeps the
// patterns the text layout holds for the life of the process (it is never finished, see
// SystemFonts.cpp). Only fontconfig's library is named; our own allocations stay checked.
#pragma once

extern "C" inline __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
