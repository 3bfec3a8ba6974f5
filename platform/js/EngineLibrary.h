// The script engine's library, opened at run time by the first script context rather than loaded
// with the program (see EngineEntryPoints.cpp).
#pragma once

#include <string>

namespace mira::js {

// Opens the engine's library on the first call and keeps it: true when it and every entry point the
// reader calls were found. Otherwise `why` (when given) says what failed, and every later call
// answers the same.
bool OpenEngineLibrary(std::string* why = nullptr);

// The library's file name for tests of a machine without it; takes effect only before the first
// OpenEngineLibrary.
void UseEngineLibraryNamed(std::string name);

}  // namespace mira::js
