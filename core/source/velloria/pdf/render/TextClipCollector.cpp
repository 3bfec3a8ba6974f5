/*
 * Keeps a context's open collectors as a stack linked through previous_: Open pushes, Close pops,
 * and the destructor unlinks one still on top.
 */
#include "velloria/pdf/render/TextClipCollector.h"

#include "velloria/pdf/render/RasterContext.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {

TextClipCollector::TextClipCollector(RasterContext& rc)
    : rc_(&rc), previous_(static_cast<TextClipCollector*>(rc.textClipCollector)) {}

TextClipCollector::~TextClipCollector() {
  // After Close the context no longer points here, so nothing is restored twice.
  if (rc_->textClipCollector == this) rc_->textClipCollector = previous_;
}

TextClipCollector* TextClipCollector::Open(RasterContext& rc) {
  auto* c = CurrentTransientHeap().New<TextClipCollector>(rc);
  // Must follow the construction, which saves the old pointer in previous_.
  rc.textClipCollector = c;
  return c;
}

TextClipCollector* TextClipCollector::Close(RasterContext& rc) {
  auto* c = static_cast<TextClipCollector*>(rc.textClipCollector);
  // Unlinks without destroying, so the caller can still read the runs.
  if (c) rc.textClipCollector = c->previous_;
  return c;
}

TextClipCollector* TextClipCollector::Current(RasterContext& rc) {
  return static_cast<TextClipCollector*>(rc.textClipCollector);
}

std::vector<imaging_model::TextClipRun> TextClipCollector::Runs() const {
  std::vector<imaging_model::TextClipRun> runs;
  runs.reserve(entries_.size());
  // Keeps the order of the Add calls and leaves the entries in place.
  for (const TextClipEntry& e : entries_) runs.push_back({e.program, e.deviceMatrix, e.cacheMatrix, e.glyphs});
  return runs;
}

}  // namespace velloria::pdf::render
