// The runnables of a 3D export: the export on the document thread, carrying the engine comment's
// shared owner, and the hand-over of the exported file to the Open In menu on the UI thread. What
// they carry of the handler is its anchor: a handler gone meanwhile is never reached.
#pragma once

#include <memory>
#include <string>

#include "RODEdurav/source/PVCommentRunnables.h"

namespace talvoreader {

class PV3DCommentHandler;
class QorDocViewManager;

class PVSave3DStreamRunnable final : public PVCommentRunnable {
 public:
  PVSave3DStreamRunnable(QorDocument* document, PVEngineComment comment, std::weak_ptr<PV3DCommentHandler*> handler)
      : PVCommentRunnable(document, std::move(comment)), handler_(std::move(handler)) {}
  // Document thread: the export, then the file offered and the overlay ended on the UI thread.
  void doSave();

 private:
  void run() override { doSave(); }
  std::weak_ptr<PV3DCommentHandler*> handler_;
};

class PVOpen3DStreamInAppRunnable final : public QorRunnable {
 public:
  PVOpen3DStreamInAppRunnable(QorDocument* document, QorDocViewManager* docViewManager,
                              std::weak_ptr<PV3DCommentHandler*> handler, std::string path)
      : QorRunnable(document), docViewManager_(docViewManager), handler_(std::move(handler)), path_(std::move(path)) {}
  void operator()() override { doOpenInApp(path_); }
  // UI thread: offers the file.
  void doOpenInApp(const std::string& path);

 private:
  QorDocViewManager* docViewManager_;  // not used here; kept for the platform's record
  std::weak_ptr<PV3DCommentHandler*> handler_;
  std::string path_;
};

}  // namespace talvoreader
