#include "velloria/gpu/TexturePool.h"

#include <mutex>

namespace gpu {

namespace {
std::mutex g_pool_mutex;
}

TexturePool& TexturePool::instance() {
  static TexturePool pool;
  return pool;
}

void TexturePool::purge() {
  std::lock_guard<std::mutex> lock(g_pool_mutex);
  count_ = 0;
  bytes_ = 0;
}

}  // namespace gpu
