// The tool handler of the text markups: highlight (comment type 2), strike-out (3) and underline
// (4). The text selector hands itself over when the user picks a markup for a selection or ends a
// markup drag; once an author name exists the selector supplies colour, opacity and author, and the
// comment is built on the document thread from the quadrilaterals of the engine's selection
// highlight.
//
// A selection that runs over several pages makes one comment per page, each from that page's
// boxes, in page order. A comment the document layer fails to create is reported through the
// document's error report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RODEdurav/source/PVCommentToolHandler.h"
#include "RODEdurav/source/PVTextSelector.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorRunnable.h"

namespace talvoreader {

class PVTextMarkupCommentHandler : public PVCommentToolHandler, public PVTextMarkupSelectionClient {
 public:
  explicit PVTextMarkupCommentHandler(PVCommentManager* manager) : PVCommentToolHandler(manager) {}

  void exitTool(PVComment* comment) override;
  uint32_t getSupportedOperations(PVComment* comment) override;
  // Asks the stored selector to create the markup.
  void continueCreation() override;

  // UI thread: stores the selector, then makes sure of an author name.
  void setTextSelector(PVTextSelector* selector) override;
  PVTextSelector* getTextSelector() const { return selector_; }
  void createMarkupComment(int32_t markupType, QorPageNum page, float red, float green, float blue, float opacity,
                           const zq::String& author) override {
    postCreateTextMarkupComment(markupType, page, red, green, blue, opacity, author);
  }
  // UI thread: raises the markup's analytics flag and posts the creation.
  void postCreateTextMarkupComment(int32_t markupType, QorPageNum page, float red, float green, float blue,
                                   float opacity, const zq::String& author);

  // Document thread: one comment per page of the selection highlight's range (`page` when the
  // range has no pages of its own; a page outside 0..pageCount-1 falls back to the range's first
  // page). Each page's rectangle is repainted and `out` holds the first one. Answers the comments
  // made, in page order; when one was attempted, the comment manager behind `view` ends authoring
  // on the UI thread.
  static std::vector<std::shared_ptr<zqdoc::Comment>> createTextMarkupCommentImpl(
      QorDocument* document, const QorDocViewManager::LivenessToken& view, int32_t markupType, QorPageNum page,
      int32_t pageCount, float red, float green, float blue, float opacity, const zq::String& author,
      QorDocRect& out);

 private:
  PVTextSelector* selector_ = nullptr;
};

// Carries one markup to the document thread with its own copies of the values.
class PVTextMarkupCommentRunnable final : public QorRunnable {
 public:
  PVTextMarkupCommentRunnable(QorDocument* document, QorDocViewManager::LivenessToken view, int32_t markupType,
                              QorPageNum page, int32_t pageCount, float red, float green, float blue, float opacity,
                              const zq::String& author);
  void operator()() override;

 private:
  QorDocViewManager::LivenessToken view_;
  int32_t type_;
  QorPageNum page_;
  int32_t pageCount_;
  float red_, green_, blue_, opacity_;
  std::string author_;
};

// Back on the UI thread: ends comment authoring (which resets the comments toolbar), unless the
// document view has gone.
class PVTextMarkupResetToolbarRunnable final : public QorRunnable {
 public:
  PVTextMarkupResetToolbarRunnable(QorDocument* document, QorDocViewManager::LivenessToken view)
      : QorRunnable(document), view_(std::move(view)) {}
  void operator()() override;

 private:
  QorDocViewManager::LivenessToken view_;
};

}  // namespace talvoreader
