/*
 * Measures cached descriptions and finds the document's cache set and the identity under which a
 * stream's decoded data is stored.
 */
#include "velloria/pdf/render/ImageCache.h"

#include "velloria/objectstore/Container.h"
#include "velloria/pdf/render/DocumentCaches.h"

namespace velloria::pdf::render {

// An image mask has no colour space; a space shared by several descriptions counts in full for
// each.
size_t DescriptionBytes(const ImageDescription& d) {
  size_t bytes = sizeof(ImageDescription) + d.decode.size() * sizeof(float) + d.color_key.size() * sizeof(int32_t);
  if (d.color_space.space) bytes += d.color_space.space->MemorySize();
  return bytes;
}

// The lock makes concurrent first callers share one set.
ImageCacheSet& GetImageCaches(DocumentCaches& caches) {
  std::lock_guard<std::mutex> g(caches.imageCaches.mutex);
  if (!caches.imageCaches.caches) caches.imageCaches.caches = std::make_shared<ImageCacheSet>();
  return *static_cast<ImageCacheSet*>(caches.imageCaches.caches.get());
}

StreamIdentity GetStreamIdentity(const store::Dictionary& stream) {
  const store::Container& c = stream.container();
  return {c.identity, c.sourceObjectStream};
}

}  // namespace velloria::pdf::render
