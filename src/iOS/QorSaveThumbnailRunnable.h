// The file browser's picture of a document: each time the first page's thumbnail has been painted,
// the reader's document screen encodes it as PNG on the UI thread and hands it to the document
// thread in a QorSaveThumbnailRunnable, which stores it beside the document or, for an encrypted
// document, stores no picture and records the file as password-protected.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "talvoreader/QorRunnable.h"
#include "talvoreader/QorTileKey.h"

namespace talvoreader {

class QorDocViewManager;

class QorSaveThumbnailRunnable final : public QorRunnable {
 public:
  using PngData = std::shared_ptr<const std::vector<uint8_t>>;

  QorSaveThumbnailRunnable(QorDocument* document, PngData png);
  // Document thread. Nothing once the document has closed (a runnable queued before the close).
  void operator()() override;
  RunnableType getType() override { return kRunnableTypeOther; }

  QorDocument* document() const { return document_; }
  const PngData& pngData() const { return png_; }

 private:
  PngData png_;
};

// The reader's requestCanvasRedraw: for a tile that became ready. When the tile is the painted
// thumbnail of page 0 and the document does not lie in the attachments folder, encodes the
// thumbnail as PNG and posts its save to the document thread without waiting. Answers whether a save
// was posted. UI thread.
bool saveFirstPageThumbnailForReadyTile(QorDocViewManager* docViewManager, const QorTileKey& readyKey);

}  // namespace talvoreader
