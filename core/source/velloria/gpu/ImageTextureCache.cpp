/*
 * Finds or creates the entry of an image tile and places its pixels in the atlas slot of their
 * format. Lookup makes an empty entry on a miss, which holds no texture until Place succeeds.
 * Entries borrow the atlas by bare pointer and share its placements, so the destructor and
 * RemoveSlot drop them before touching the atlas.
 */
#include "velloria/gpu/ImageTextureCache.h"

#include <stdexcept>

#include "velloria/gpu/GLChecks.h"

namespace gpu {

bool ImageTileKey::operator<(const ImageTileKey& other) const {
  if (words[0] != other.words[0]) return words[0] < other.words[0];
  auto wide = [](const int32_t* w) {
    // Each half goes through uint32_t first, or a negative low word would spread its sign over the
    // high one: words 1 and 2 of -1 and 0 give 0x00000000ffffffff.
    return (static_cast<uint64_t>(static_cast<uint32_t>(w[2])) << 32) | static_cast<uint32_t>(w[1]);
  };
  if (wide(words) != wide(other.words)) return wide(words) < wide(other.words);
  for (int i = 3; i < 9; ++i) {
    if (words[i] != other.words[i]) return words[i] < other.words[i];
  }
  return false;
}

bool ImageTextureEntry::Place(ImageTextureEntry& entry, const GlyphBounds& bounds, int formatCode,
                              const uint8_t* pixels, int32_t rowAlign) {
  const int slot = AtlasSlotForFormat(formatCode);
  if (slot >= kAtlasSlotCount) throw std::out_of_range("image tile format has no atlas slot");
  if (!entry.atlas_ || bounds.right < bounds.left || bounds.bottom < bounds.top) return false;
  const std::shared_ptr<TextureAtlasEntry> hint = entry.placement_.valid ? entry.placement_.entry : nullptr;
  // The result replaces the old placement even on failure, so an entry that held a tile before is
  // then invalid.
  entry.placement_ =
      entry.atlas_->Place(hint, bounds.right - bounds.left, bounds.bottom - bounds.top, pixels, slot, rowAlign);
  return entry.placement_.valid;
}

gpuTexture2D* ImageTextureEntry::GetTexture(const ImageTextureEntry& entry) {
  return entry.placement_.entry ? entry.placement_.entry->texture() : nullptr;
}

ImageTextureCache::~ImageTextureCache() {
  entries_.clear();
  atlas_.reset();
}

TextureAtlas* ImageTextureCache::GetAtlas() {
  if (!atlas_) atlas_ = CreateImageAtlas(2048, 2048, 2048, 2048);
  return atlas_.get();
}

ImageTextureEntry* ImageTextureCache::Lookup(const ImageTileKey& key, bool findOnly) {
  auto found = entries_.find(key);
  if (found != entries_.end()) return found->second.get();
  if (findOnly) return nullptr;
  auto entry = std::make_unique<ImageTextureEntry>(GetAtlas());
  ImageTextureEntry* result = entry.get();
  entries_.emplace(key, std::move(entry));
  return result;
}

void ImageTextureCache::RemoveSlot(int slot) {
  if (slot < 0 || slot >= kAtlasSlotCount) throw std::out_of_range("atlas slot out of range");
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto& placement = it->second->placement();
    if (placement.valid && placement.entry && placement.entry->slot() == slot) {
      // Pointers that Lookup returned for these tiles dangle from here on. Entries without a valid
      // placement belong to no slot and stay.
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  if (atlas_) atlas_->ResetSlot(slot);
}

void ImageTextureCache::RemoveFormat(int formatCode) { RemoveSlot(AtlasSlotForFormat(formatCode)); }

void ImageTextureCache::Flush() {
  for (auto& [key, entry] : entries_) {
    if (entry->placement().valid) TextureAtlasEntry::FlushChain(entry->placement().entry);
  }
}

}  // namespace gpu
