/*
 * Forwards purge and both totals to TextureRecycler's static functions, which visit every live
 * pool; the singleton holds no state itself.
 */
#include "velloria/gpu/TexturePool.h"

#include "velloria/gpu/TextureRecycler.h"

namespace gpu {

TexturePool& TexturePool::instance() {
  static TexturePool pool;
  return pool;
}

void TexturePool::purge() { TextureRecycler::PurgeAll(); }
size_t TexturePool::count() const { return TextureRecycler::TotalCount(); }
uint64_t TexturePool::bytes() const { return TextureRecycler::TotalBytes(); }

}  // namespace gpu
