// A texture with a CPU copy of its pixels, for code that both renders into an image on the GPU and
// reads or writes it on the CPU. lock() brings the CPU copy up to date (reading the texture back
// when the GPU wrote it since the last lock) and unlock() uploads the copy when it was written.
// Every call needs a context of the texture's share group current on the calling thread; one
// without answers failure (and stops debug builds).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace mira::gles {

class PixelBufferTexture {
 public:
  enum class Access { ReadOnly, ReadWrite };

  // An RGBA8 texture of `width` × `height` in the current context's share group; null without a
  // current context or for a size that is empty or past the GL limit.
  static std::unique_ptr<PixelBufferTexture> create(int width, int height);
  // Deletes the texture when a context of its group is current (otherwise it is left to the group).
  ~PixelBufferTexture();

  unsigned texture() const { return texture_; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint64_t shareGroup() const { return group_; }

  // The CPU copy (RGBA8, rows from the bottom as GL keeps them), or nullptr on failure or when
  // already locked.
  uint8_t* lock(Access access);
  bool unlock();
  // Tells that the texture was rendered into on the GPU.
  void gpuDidWrite() { gpuNewer_ = true; }

 private:
  PixelBufferTexture() = default;
  bool usable() const;
  unsigned texture_ = 0;
  int width_ = 0, height_ = 0;
  uint64_t group_ = 0;
  std::vector<uint8_t> cpu_;
  bool gpuNewer_ = false, locked_ = false, writing_ = false;
};

}  // namespace mira::gles
