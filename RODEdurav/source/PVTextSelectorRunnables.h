// The runnables of text selection, those of the selector and those the text-selection handler
// posts. Document-thread runnables use only their document and their own values; runnables that
// come back to the UI thread carry the document view's liveness token and find the selector
// through the view when they run.
#pragma once

#include <cstdint>

#include "RODEdurav/source/PVLocationRef.h"
#include "RODEdurav/source/PVTextSelector.h"
#include "talvoreader/QorRunnable.h"

namespace talvoreader {

class QorRendererClient;

// The word (word flag) or the text position under a page point. Waited.
class PVTextDetectRunnable final : public QorRunnable {
 public:
  PVTextDetectRunnable(QorDocument* document, const zq::DocPoint& point, bool wordFlag, bool secondFlag)
      : QorRunnable(document), point_(point), wordFlag_(wordFlag), secondFlag_(secondFlag) {}
  void operator()() override;
  bool found() const { return found_; }
  // Counted copies of the renderer's answer.
  const PVLocationRef& begin() const { return begin_; }
  const PVLocationRef& end() const { return end_; }

 private:
  bool found_ = false;
  zq::DocPoint point_;
  PVLocationRef begin_, end_;
  bool wordFlag_, secondFlag_;
};

// The selection highlight (kind 1) over a range, with its rectangle and the handles' anchor
// points. Waited; the renderer client is required.
class PVTextAddHighlightRunnable final : public QorRunnable {
 public:
  PVTextAddHighlightRunnable(QorDocument* document, PVLocationRef begin, PVLocationRef end)
      : QorRunnable(document), begin_(std::move(begin)), end_(std::move(end)) {}
  void operator()() override;
  int32_t result() const { return result_; }
  const QorDocRect& rect() const { return rect_; }
  // Two for the start handle, then two for the end handle.
  const QorRealPoint* points() const { return points_; }

 private:
  int32_t result_ = -1;
  int32_t kind_ = 1;
  QorDocRect rect_{};
  QorRealPoint points_[4] = {};
  PVLocationRef begin_, end_;
};

// One selection step of a text-markup drag. Type 11 once a drag is under way (13 for its first
// step); not waited.
class PVUpdateTextSelectionViaToolbarRunnable final : public QorRunnable {
 public:
  PVUpdateTextSelectionViaToolbarRunnable(QorDocument* document, PVLocationRef begin, PVLocationRef end,
                                          bool continuing)
      : QorRunnable(document), begin_(std::move(begin)), end_(std::move(end)), continuing_(continuing) {}
  void operator()() override;
  RunnableType getType() override { return continuing_ ? kRunnableTypeToolbarSelectionUpdate : kRunnableTypeOther; }

 private:
  PVLocationRef begin_, end_;
  bool continuing_;
};

// Removes every selection highlight; the renderer client is required.
class PVRemoveSelectionRunnable final : public QorRunnable {
 public:
  using QorRunnable::QorRunnable;
  void operator()() override;
};

// A dragged handle: detects the text position under the point, moves that end of the selection
// and sends the handle's new place back to the UI thread. Type 12.
class PVTextDetectAndUpdateSelectionRunnable final : public QorRunnable {
 public:
  PVTextDetectAndUpdateSelectionRunnable(QorDocument* document, bool isStartHandle, const zq::DocPoint& point,
                                         QorDocViewManager::LivenessToken view, uint32_t generation)
      : QorRunnable(document), isStartHandle_(isStartHandle), point_(point), view_(std::move(view)),
        generation_(generation) {}
  void operator()() override;
  RunnableType getType() override { return kRunnableTypeTextDetectSelection; }

 private:
  bool isStartHandle_;
  zq::DocPoint point_;
  bool firstFlag_ = false, secondFlag_ = false;
  QorDocViewManager::LivenessToken view_;
  uint32_t generation_;
};

// UI thread: the moved handle goes to its new anchor points and the selection takes the new
// rectangle, unless the view, the selection or its handles are gone meanwhile.
class PVUpdateHandlePositionInUIRunnable final : public QorRunnable {
 public:
  PVUpdateHandlePositionInUIRunnable(QorDocument* document, QorDocViewManager::LivenessToken view,
                                     uint32_t generation, bool isStartHandle, const QorDocRect& rect,
                                     const QorRealPoint* pair)
      : QorRunnable(document), view_(std::move(view)), generation_(generation), isStartHandle_(isStartHandle),
        rect_(rect), pair_{pair[0], pair[1]} {}
  void operator()() override;

 private:
  QorDocViewManager::LivenessToken view_;
  uint32_t generation_;
  bool isStartHandle_;
  QorDocRect rect_;
  QorRealPoint pair_[2];
};

// Document thread: reads the selection's text and sends it to the pasteboard runnable; nothing
// without a renderer client.
class PVSetSelectedTextDataRunnable final : public QorRunnable {
 public:
  PVSetSelectedTextDataRunnable(QorDocument* document, QorDocViewManager::LivenessToken view)
      : QorRunnable(document), view_(std::move(view)) {}
  void operator()() override;

 private:
  QorDocViewManager::LivenessToken view_;
};

// UI thread: hides the selection and puts the text on the pasteboard, while the view lives.
class PVSetSelectedTextOnCBRunnable final : public QorRunnable {
 public:
  PVSetSelectedTextOnCBRunnable(QorDocument* document, zq::String text, QorDocViewManager::LivenessToken view)
      : QorRunnable(document), text_(std::move(text)), view_(std::move(view)) {}
  void operator()() override;
  const zq::String& getText() const { return text_; }

 private:
  zq::String text_;
  QorDocViewManager::LivenessToken view_;
};

// The selection's text. Waited; the renderer client is required.
class PVGetSelectedTextDataRunnable final : public QorRunnable {
 public:
  using QorRunnable::QorRunnable;
  void operator()() override;
  const zq::String& text() const { return text_; }

 private:
  zq::String text_;
};

}  // namespace talvoreader
