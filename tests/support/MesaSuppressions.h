// Sanitizer suppressions for Mesa's own code, for test binaries that use OpenGL ES. Mesa's drivers
// keep allocations for the life of the process that the leak checker cannot trace, and
// synchronise their worker threads in ways ThreadSanitizer cannot see (they are not
// instrumented). Only Mesa's and EGL's libraries are named; our code stays fully checked.
#pragma once

extern "C" inline __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libglapi.so\n"
         "leak:libLLVM\n";
}

extern "C" inline __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions() {
  // llvmpipe's compiled shaders register their unwind tables with libgcc's frame registry while
  // a draw runs; that registry's own locks are then reported from libgcc, not from Mesa.
  return "called_from_lib:swrast_dri.so\n"
         "race:swrast_dri.so\n"
         "called_from_lib:libLLVM\n"
         "deadlock:__register_frame_info_bases\n"
         "mutex:__register_frame_info_bases\n"
         "deadlock:_Unwind_Find_FDE\n"
         "mutex:_Unwind_Find_FDE\n";
}
