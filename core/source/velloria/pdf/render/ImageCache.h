// The document's image caches: parsed image descriptions (with their resolved colour spaces) by
// image key, and the decoded bytes of image-mask XObjects by stream identity. Both answer memory
// pressure through the tracked heap's resource pool; a painter that holds an entry keeps it alive
// (and in its cache) until it lets go.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "velloria/pdf/render/ImageDescription.h"
#include "velloria/runtime/CacheMap.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {

class DocumentCaches;

// A get-or-create map whose entries live in the tracked heap's resource pool: it has no count or
// byte limit of its own and shrinks only when the memory manager evicts entries nobody holds (or
// when it is cleared). Values are built outside the lock; when two threads build the same key, the
// first insertion wins and both use it. A handed-out value keeps its entry from eviction.
template <class Key, class Value, size_t (*SizeOf)(const Value&)>
class PooledCache {
 public:
  struct traits {
    using key_type = Key;
    using value_type = Value;
    // Bytes reported to the pool: the value's size (its own record included).
    static int64_t size(const Value& v) { return static_cast<int64_t>(SizeOf(v)); }
  };

  PooledCache() = default;
  PooledCache(const PooledCache&) = delete;
  PooledCache& operator=(const PooledCache&) = delete;

  template <class Build>
  std::shared_ptr<const Value> GetOrCreate(const Key& key, Build&& build) {
    auto entry = map_->GetOrCreateWith(key, [&](const Key&) { return std::make_unique<Value>(build()); });
    return kz4::cache_detail::shared_value(entry);
  }

  // Drops every entry from the map; values still held live on with their holders.
  void Clear() { map_->Clear(); }
  // Whether `key` is held (a hit counts as a use).
  bool Contains(const Key& key) { return map_->Find(key) != nullptr; }
  size_t size() const { return map_->size(); }

 private:
  kz4::cache_detail::cache_map_owner<traits> map_;
};

using ImageKey = std::array<uint8_t, 24>;
using StreamIdentity = std::pair<int64_t, int32_t>;

size_t DescriptionBytes(const ImageDescription& d);
inline size_t DataBytes(const std::vector<uint8_t>& v) { return v.size() + 24; }

// An image stream decoded one way: the stream, how its decoder was set (channels delivered,
// reduction, colours divided by alpha; streams without a decoder have one way only) and the bytes
// the image's rows take.
using DecodedRowsKey = std::tuple<int64_t, int32_t, uint32_t, uint64_t>;

// The decoded samples of an image shared by several drawings of it: the bytes the stream delivered
// (at most the image's size), and the data error that ended them early.
struct DecodedImageRows {
  std::vector<uint8_t> bytes;
  std::optional<velloria::error> failure;
};
inline size_t RowsBytes(const DecodedImageRows& r) { return r.bytes.size() + sizeof(DecodedImageRows); }

struct ImageCacheSet {
  PooledCache<ImageKey, ImageDescription, DescriptionBytes> descriptions;
  PooledCache<StreamIdentity, std::vector<uint8_t>, DataBytes> data;
  // Whole-image decodes shared by every drawing of the image (the bands of one page among them).
  PooledCache<DecodedRowsKey, DecodedImageRows, RowsBytes> rows;
};

// The document's cache set, made on first use.
ImageCacheSet& GetImageCaches(DocumentCaches& caches);

StreamIdentity GetStreamIdentity(const store::Dictionary& stream);

}  // namespace velloria::pdf::render
