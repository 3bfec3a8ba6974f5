// The process-wide pool of reusable GL textures. No texture is made before the GPU renderer
// exists, so the pool is always empty and emptying it does nothing.
#pragma once

#include <cstddef>

namespace gpu {

class TexturePool {
 public:
  static TexturePool& instance();
  // Deletes every texture the pool still owns and resets its index, count and byte total.
  void purge();
  size_t count() const { return count_; }
  size_t bytes() const { return bytes_; }

 private:
  TexturePool() = default;
  size_t count_ = 0;
  size_t bytes_ = 0;
};

}  // namespace gpu
