// The private glyph bitmap caches of one drawing. A text painter whose font is too large on the
// device for the font's shared caches renders its glyphs into a private cache, whose keys carry the
// drawing's clip. Within a drawing (a page, or a band of it, drawn on one thread) the later painters
// of the same font, cache matrix and clip take the cache the first one made, and find the bitmaps
// it rendered; the caches go when the drawing ends. They never enter the font's shared map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "velloria/fonts/Font.h"

namespace velloria::imaging_model {

// Bitmap bytes the private caches of one drawing keep between painters: past it the least recently
// used caches are let go (a painter still drawing from one keeps it until it is done).
inline constexpr size_t kDrawingGlyphCacheBytes = size_t{16} << 20;
// Private caches one drawing keeps between painters.
inline constexpr size_t kDrawingGlyphCacheCount = 32;

// A private bitmap cache, with its bitmaps that their key's clip did not cut. A glyph program draws
// a glyph at a phase as the same pixels over the same rectangle (its box, cut to the key's clip)
// wherever it is placed, so a bitmap lying strictly inside its own clip is also the bitmap of every
// key of that glyph and phase whose clip holds it: a glyph met again at another place, which its
// key names apart, is not drawn again.
struct PrivateGlyphCache {
  std::shared_ptr<fonts::BitmapCache> cache;
  std::unordered_map<uint64_t, const fonts::Bitmap*> whole;  // by glyph and phase

  // The uncut bitmap of the key's glyph and phase when the key's clip holds it, else null.
  const fonts::Bitmap* FindWhole(const fonts::BitmapCacheKey& key) const;
  // Remembers `bitmap`, rendered for `key`, when its clip did not cut it.
  void NoteRendered(const fonts::BitmapCacheKey& key, const fonts::Bitmap* bitmap);
};

class DrawingGlyphCaches {
 public:
  DrawingGlyphCaches() = default;
  DrawingGlyphCaches(const DrawingGlyphCaches&) = delete;
  DrawingGlyphCaches& operator=(const DrawingGlyphCaches&) = delete;

  // The caches of the drawing the calling thread is in, or null outside a drawing.
  static DrawingGlyphCaches* Current() noexcept;

  // The private cache of `font` at `matrix` (no translation) for keys clipped to `clip`: the one an
  // earlier painter of the drawing made, or a new one (null when the program makes none).
  std::shared_ptr<PrivateGlyphCache> Acquire(const std::shared_ptr<const fonts::Font>& font, const Matrix& matrix,
                                             const IntRect& clip);
  // Called when a painter has rendered into `cache`: takes its new size into account and lets the
  // least recently used caches go while the bytes or the count are past the bounds.
  void Charge(const PrivateGlyphCache& cache);

  // Bitmap bytes and caches kept (tests).
  size_t bytes() const { return bytes_; }
  size_t count() const { return entries_.size(); }

 private:
  struct Entry {
    std::shared_ptr<const fonts::Font> font;  // held, so that its address names no other font
    Matrix matrix;
    IntRect clip;
    std::shared_ptr<PrivateGlyphCache> cache;
    size_t bytes = 0;
    uint64_t used = 0;
  };
  void Trim();

  std::vector<Entry> entries_;
  size_t bytes_ = 0;
  uint64_t clock_ = 0;
};

// Held by the thread that plays one drawing: the private glyph caches of its text painters live
// as long as it does. A scope opened inside another on the same thread (a drawing nested in a
// drawing) adds nothing: the outer drawing keeps the caches.
class DrawingGlyphCacheScope {
 public:
  DrawingGlyphCacheScope();
  ~DrawingGlyphCacheScope();
  DrawingGlyphCacheScope(const DrawingGlyphCacheScope&) = delete;
  DrawingGlyphCacheScope& operator=(const DrawingGlyphCacheScope&) = delete;

 private:
  std::unique_ptr<DrawingGlyphCaches> caches_;
};

}  // namespace velloria::imaging_model
