#include "velloria/gpu/GlyphTextureCache.h"

#include <stdexcept>

#include "velloria/gpu/GLChecks.h"

namespace gpu {

bool GlyphStrikeKey::operator<(const GlyphStrikeKey& other) const {
  if (font[0] != other.font[0]) return font[0] < other.font[0];
  if (font[1] != other.font[1]) return font[1] < other.font[1];
  for (int i = 0; i < 4; ++i) {
    if (matrix[i] < other.matrix[i]) return true;
    if (other.matrix[i] < matrix[i]) return false;
  }
  return false;
}

const GlyphRecord* GlyphStrike::FindGlyph(uint32_t key) const {
  auto found = glyphs_.find(key);
  return found == glyphs_.end() ? nullptr : &found->second;
}

const GlyphRecord* GlyphStrike::AddGlyph(uint32_t key, const GlyphBounds& bounds, const uint8_t* coverage) {
  if (!atlas_ || bounds.right < bounds.left || bounds.bottom < bounds.top) return nullptr;
  const std::shared_ptr<TextureAtlasEntry> hint = entries_.empty() ? nullptr : entries_.back();
  auto placement = atlas_->Place(hint, bounds.right - bounds.left, bounds.bottom - bounds.top, coverage, 0, 1);
  if (!placement.valid) return nullptr;
  if (entries_.empty() || entries_.back() != placement.entry) entries_.push_back(placement.entry);
  GlyphRecord& record = glyphs_[key];
  record = {std::move(placement.entry), placement.x, placement.y, bounds};
  return &record;
}

GlyphTextureCache::~GlyphTextureCache() {
  strikes_.clear();
  atlas_.reset();
}

TextureAtlas* GlyphTextureCache::GetAtlas() {
  if (!atlas_) atlas_ = CreateGlyphAtlas();
  return atlas_.get();
}

GlyphStrike* GlyphTextureCache::GetStrike(const GlyphStrikeKey& key) {
  auto found = strikes_.find(key);
  if (found != strikes_.end()) return found->second.get();
  auto strike = std::make_unique<GlyphStrike>(GetAtlas());
  GlyphStrike* result = strike.get();
  strikes_.emplace(key, std::move(strike));
  return result;
}

void GlyphTextureCache::Clear() {
  strikes_.clear();
  if (atlas_) atlas_->ResetAll();
}

void GlyphTextureCache::ClearAndResize(int32_t w, int32_t h) {
  Clear();
  GetAtlas()->Resize(w, h);
}

void GlyphTextureCache::Flush() {
  for (auto& [key, strike] : strikes_) {
    for (const auto& entry : strike->entries()) TextureAtlasEntry::FlushChain(entry);
  }
}

bool ImageTileKey::operator<(const ImageTileKey& other) const {
  if (words[0] != other.words[0]) return words[0] < other.words[0];
  auto wide = [](const int32_t* w) {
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
