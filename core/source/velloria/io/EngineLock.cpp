/*
 * Hands out one shared recursive mutex, created on first use.
 */
#include "velloria/io/EngineLock.h"

namespace velloria::data_io {

std::recursive_mutex& EngineMutex() {
  static std::recursive_mutex m;
  return m;
}

}  // namespace velloria::data_io
