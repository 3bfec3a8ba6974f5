// The process-wide face of the texture recycling pools (one per GL share group, see
// TextureRecycler), used by the document layer on a memory warning.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gpu {

class TexturePool {
 public:
  static TexturePool& instance();
  // Empties every share group's pool; names are deleted on a thread of their own group.
  void purge();
  size_t count() const;
  uint64_t bytes() const;

 private:
  TexturePool() = default;
};

}  // namespace gpu
