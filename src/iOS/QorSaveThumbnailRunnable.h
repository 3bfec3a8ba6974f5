// The file browser's picture of a document: each time the first page's thumbnail has been painted,
// the reader's document screen hands its image to the document thread in a QorSaveThumbnailRunnable,
// which encodes it as PNG there (the encoding would stall a frame on the UI thread) and stores it
// beside the document or, for an encrypted document, stores no picture and records the file as
// password-protected.
#pragma once

#include "platform/graphics/Image.h"
#include "talvoreader/QorRunnable.h"
#include "talvoreader/QorTileKey.h"

namespace talvoreader {

class QorDocViewManager;

class QorSaveThumbnailRunnable final : public QorRunnable {
 public:
  // The painted thumbnail's image: its pixels stay as they are while the image lives.
  QorSaveThumbnailRunnable(QorDocument* document, mira::platform::Ref<mira::platform::Image> thumbnail);
  // Document thread. Nothing once the document has closed (a runnable queued before the close).
  void operator()() override;
  RunnableType getType() override { return kRunnableTypeOther; }

  QorDocument* document() const { return document_; }
  const mira::platform::Ref<mira::platform::Image>& thumbnail() const { return thumbnail_; }

 private:
  mira::platform::Ref<mira::platform::Image> thumbnail_;
};

// The reader's requestCanvasRedraw: for a tile that became ready. When the tile is the painted
// thumbnail of page 0 and the document does not lie in the attachments folder, posts the save of
// the thumbnail's image to the document thread without waiting. Answers whether a save was posted.
// UI thread.
bool saveFirstPageThumbnailForReadyTile(QorDocViewManager* docViewManager, const QorTileKey& readyKey);

}  // namespace talvoreader
