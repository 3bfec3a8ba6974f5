// The text selection of one document view: whether a selection is shown, its page and page-space
// rectangle, the two grab-handle views, and the operations on the selection (copy to the
// pasteboard, read its text, turn it into a markup comment). The engine's renderer owns the
// selection itself as its highlight of kind 1; every engine access is a runnable on the document
// thread (PVTextSelectorRunnables.h).
//
// Threads: the selector's fields are read and written on the UI thread only. Runnables never hold
// the selector: those that come back to the UI thread carry the document view's liveness token and
// ask the view for its selector when they run, so they do nothing once the view is gone.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/Object.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorTextSelectionTarget.h"
#include "vellodoc/CommentInterface.h"
#include "zq/Geometry.h"
#include "zq/Handles.h"

namespace mira::ui {
class View;
}

namespace talvoreader {

using QorRealPoint = zq::RealPoint;

// Registered by the text-selection handler; the selector only keeps the list.
class PVTextSelectionContextMenuEventListener {
 public:
  virtual ~PVTextSelectionContextMenuEventListener() = default;
  virtual void contextMenuEventOccurred() {}
};

class PVTextSelector;

// What the text-markup tool handler offers the selector: it keeps the selector while the author
// name is made sure of, and creates the comment from the selection highlight on the document
// thread.
class PVTextMarkupSelectionClient {
 public:
  virtual ~PVTextMarkupSelectionClient() = default;
  virtual void setTextSelector(PVTextSelector* selector) = 0;
  virtual void createMarkupComment(int32_t markupType, QorPageNum page, float red, float green, float blue,
                                   float opacity, const zq::String& author) = 0;
};

class PVTextSelector : public QorTextSelectionTarget {
 public:
  // Reads the copy permission (document, copy text) and the markup permission (comments, create)
  // once; no selection: markup type 8, page -1, nothing shown, an all-zero rectangle.
  explicit PVTextSelector(QorDocViewManager* docViewManager);
  // The handle views must be gone (a subclass releases them first).
  ~PVTextSelector() override;
  PVTextSelector(const PVTextSelector&) = delete;
  PVTextSelector& operator=(const PVTextSelector&) = delete;

  // Creates the handle views (an earlier pair is released first), marks the selection shown on
  // `page`; answers true.
  virtual bool beginSelection(QorPageNum page);
  // Page-space anchor pairs of the start and the end handle.
  virtual void setGrabbersPosition(const QorRealPoint* startPair, const QorRealPoint* endPair) = 0;
  virtual void setGrabberPosition(const QorRealPoint* pair, bool isStart) = 0;
  // Clears the active handler, detaches and destroys the handle views; nothing when not shown.
  virtual void hideSelection();
  virtual mira::ui::View* getStartHandleView() const;
  virtual mira::ui::View* getEndHandleView() const;
  virtual void dismissContextMenu() {}
  virtual bool showContextMenu(QorPageNum page) { return presentContextMenu(page, false); }
  virtual bool presentContextMenu(QorPageNum page, bool flag) = 0;
  // The loupe of a text-markup drag (galley pixels); nothing here.
  virtual void showMagnifierView(QorPoint /*galleyPoint*/) {}
  virtual void hideMagnifierView() {}
  // Hands the prepared markup to the text-markup tool, then hides and removes the selection.
  virtual void createMarkupComment();
  // When copying is permitted: the selection's text goes to the pasteboard (not waited for).
  virtual void copySelectedText();
  // The selection's text, read on the document thread while this thread waits; null when there
  // is no selection highlight.
  virtual zq::String getSelectedText();
  virtual void markupSelection(int32_t markupType, QorPageNum page);
  // Posts the pasteboard runnable with a copy of the text to the UI thread.
  virtual void sendSelectedTextToClipboard(const zq::String& text);
  void setClipboardText(const zq::String& text) override = 0;
  virtual void createHandlePlatformView(PVTextSelector* selector, QorPageNum page) = 0;
  virtual void destroyHandlePlatformView() = 0;
  virtual bool getMarkupProperties(int32_t markupType, float* red, float* green, float* blue, float* opacity,
                                   zq::String* author) = 0;
  virtual void addContextMenuEventListener(PVTextSelectionContextMenuEventListener* listener);
  // Removes every entry equal to the listener.
  virtual void removeContextMenuEventListener(PVTextSelectionContextMenuEventListener* listener);

  QorDocViewManager* getDocViewManager() const { return docViewManager_; }
  // The page-space rectangle of the selection; its last member holds the page.
  void setSelectionRect(const QorDocRect& rect) { selectionRect_ = rect; }
  const QorDocRect& getSelectionRect() const { return selectionRect_; }
  // The comment manager's active tool is highlight, strike-out or underline.
  bool isTextMarkupToolActive() const;
  // When shown: hides the selection and removes the engine's selection highlight.
  void clearSelection() override;
  void postRemoveSelection();
  // Drops the queued handle moves of the document and asks for this one.
  void moveHandle(bool isStartHandle, const zq::DocPoint& point);

  bool isCopyPermitted() const { return copyPermitted_; }
  bool isMarkupPermitted() const { return markupPermitted_; }
  int32_t getMarkupType() const { return markupType_; }
  QorPageNum getPage() const { return page_; }
  bool isSelectionShown() const { return shown_; }
  const std::vector<PVTextSelectionContextMenuEventListener*>& listeners() const { return listeners_; }
  // Raised by every new selection: handle positions computed for an earlier one are dropped.
  uint32_t selectionGeneration() const { return generation_; }

 protected:
  QorDocViewManager* docViewManager_;
  mira::platform::Ref<mira::ui::View> startHandle_;
  mira::platform::Ref<mira::ui::View> endHandle_;
  bool copyPermitted_ = false;
  bool markupPermitted_ = false;
  int32_t markupType_ = 8;
  QorPageNum page_ = -1;
  bool shown_ = false;
  QorDocRect selectionRect_{};
  std::vector<PVTextSelectionContextMenuEventListener*> listeners_;
  uint32_t generation_ = 0;
};

// The text selector of a document view, or null (a view without one answers null from
// getTextSelector; a view with one answers its PVTextSelector as that base-class pointer).
PVTextSelector* textSelectorOf(QorDocViewManager* docViewManager);

}  // namespace talvoreader
