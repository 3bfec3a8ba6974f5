// The glyph runs of a text object shown with a clipping render mode (4 to 7), collected until ET
// turns them into a clip.
#pragma once

#include <memory>
#include <vector>

#include "velloria/imaging_text/TextClip.h"

namespace velloria::pdf::render {

struct RasterContext;

struct TextClipEntry {
  std::shared_ptr<const fonts::Font> program;
  imaging_model::Matrix deviceMatrix;  // glyph origins (user space) to device
  imaging_model::Matrix cacheMatrix;   // glyph rendering matrix (no translation)
  std::vector<imaging_model::TextGlyph> glyphs;
};

class TextClipCollector {
 public:
  // The collector of the text object now open in `rc`, made in the thread's transient heap at BT
  // (so that every mark taken inside the text object leaves it alone). When the heap releases it
  // (an error skipped the ET), it takes itself out of `rc`.
  static TextClipCollector* Open(RasterContext& rc);
  // Closes the innermost collector of `rc`; returns it (null when none is open).
  static TextClipCollector* Close(RasterContext& rc);
  // The open collector of `rc`, or null outside a text object (text there adds to no clip).
  static TextClipCollector* Current(RasterContext& rc);

  explicit TextClipCollector(RasterContext& rc);
  ~TextClipCollector();
  TextClipCollector(const TextClipCollector&) = delete;
  TextClipCollector& operator=(const TextClipCollector&) = delete;

  void Add(TextClipEntry entry) { entries_.push_back(std::move(entry)); }
  bool empty() const { return entries_.empty(); }
  std::vector<imaging_model::TextClipRun> Runs() const;
  // Drops the entries (and the font references they hold).
  void Clear() { entries_.clear(); }

 private:
  RasterContext* rc_;
  TextClipCollector* previous_ = nullptr;  // the enclosing text object's collector
  std::vector<TextClipEntry> entries_;
};

}  // namespace velloria::pdf::render
