// What the GPU renderer throws besides engine errors.
#pragma once

#include <stdexcept>
#include <string>

namespace gpu {

// Something the GPU renderer cannot draw; the caller paints the page on the CPU instead.
class GLES2UnimplementedException : public std::runtime_error {
 public:
  explicit GLES2UnimplementedException(const std::string& text) : std::runtime_error(text) {}
};

// An element that falls outside the target raster; the caller skips it.
class GLES2NonMarkingObjectException : public std::runtime_error {
 public:
  explicit GLES2NonMarkingObjectException(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace gpu
