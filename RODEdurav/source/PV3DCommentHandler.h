// Taps on 3D annotations: the viewer does not show 3D content, it exports the annotation's 3D data
// (U3D or PRC) to a file on the document thread while a progress overlay shows, and the platform
// half offers the file to other applications. The export numbers its files with a process-wide
// counter and takes the next free number when a name is taken.
//
// Threads: the handler, its overlay and the posting run on the UI thread; save3DStreamImpl runs on
// the document thread with only what its runnable carries.
#pragma once

#include <memory>
#include <string>

#include "RODEdurav/source/PVCommentToolHandler.h"

namespace talvoreader {

class QorDocument;

// The progress overlay shown while a 3D export runs.
class PV3DProgressViewHandler {
 public:
  virtual ~PV3DProgressViewHandler() = default;
  // Shows the overlay; false when there is nothing to show it in.
  virtual bool show() = 0;
  // Ends what is shown.
  virtual void finish() = 0;
  virtual void dismiss() = 0;
};

class PV3DCommentHandler : public PVCommentToolHandler {
 public:
  explicit PV3DCommentHandler(PVCommentManager* manager);
  // Finishes and deletes the overlay.
  ~PV3DCommentHandler() override;

  // Exports the tapped annotation's data when the document lets content be copied; never selects
  // the annotation (answers false).
  bool handleTap(PVComment* comment, QorPoint point, QorPageNum page, bool forTool) override;
  bool handleDragGesture(GesturePhase, PVComment*, QorPoint, QorPageNum, bool) override { return false; }
  uint32_t getSupportedOperations(PVComment*) override { return 0; }
  void continueCreation() override {}

  // Ends and deletes the overlay, when one is up.
  void hideProgressView();
  // Ends any earlier overlay, shows a new one and posts the export; false when no overlay could be
  // shown (nothing is exported then) or the handler has no document view.
  bool save3DStream(const PVEngineComment& comment);
  PV3DProgressViewHandler* progressViewHandler() const { return progress_.get(); }

  // Held by what is posted for this handler: expired once the handler is gone.
  std::weak_ptr<PV3DCommentHandler*> anchor() const { return anchor_; }

  // Document thread: exports the comment's 3D data stream into the document's extraction folder
  // and answers the file's path, empty on failure (no 3D subtype, an export that failed). Each try
  // takes the next number of the counter, also when it fails; a name that exists already is
  // passed over for the next number.
  static std::string save3DStreamImpl(QorDocument* document, zqdoc::Comment* comment);
  // The last number the counter gave (document thread; tests read it between exports).
  static int lastExportNumber();

 protected:
  // The platform half: the overlay for the document view, and the posting of the export.
  virtual std::unique_ptr<PV3DProgressViewHandler> createProgressViewHandler() = 0;
  virtual void postSave3DStream(const PVEngineComment& comment) = 0;

 private:
  std::unique_ptr<PV3DProgressViewHandler> progress_;
  std::shared_ptr<PV3DCommentHandler*> anchor_;
};

}  // namespace talvoreader
