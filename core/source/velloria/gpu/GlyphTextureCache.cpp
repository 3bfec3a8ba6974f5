/*
 * Finds or creates the strike for a font and matrix, and records in it where its glyphs were
 * placed. A miss in GetStrike creates the atlas on first use, and AddGlyph then copies coverage
 * into that shared atlas. Strikes borrow the atlas by bare pointer, so they are dropped before it
 * is reset or destroyed. Flush walks the atlas entries that the strikes have collected.
 */
#include "velloria/gpu/GlyphTextureCache.h"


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
  // Comparing with the newest entry is enough to list a run of glyphs that land in one entry once.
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
  // Strike and record pointers handed out earlier dangle from here on, so callers must look them
  // up again.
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

}  // namespace gpu
