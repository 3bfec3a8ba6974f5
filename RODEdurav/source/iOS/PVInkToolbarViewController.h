// The ink toolbar of freehand drawing: the application's controller (made by the
// createInkToolbarController hook of the comment UI services) pushes the ink navigation item with
// its Cancel, Done, Undo and Redo buttons and enables Undo and Redo; the buttons reach the document
// view's ink handler through this class.
#pragma once

namespace talvoreader {

class PVInkCommentHandlerIOS;
class QorDocViewManager;

class PVInkToolbarViewController {
 public:
  explicit PVInkToolbarViewController(QorDocViewManager* docViewManager) : docViewManager_(docViewManager) {}
  virtual ~PVInkToolbarViewController() = default;
  PVInkToolbarViewController(const PVInkToolbarViewController&) = delete;
  PVInkToolbarViewController& operator=(const PVInkToolbarViewController&) = delete;

  // Shows the ink navigation item in place of the document's.
  virtual void push() = 0;
  virtual void pop() = 0;
  virtual void setUndoButtonEnabled(bool enabled) = 0;
  virtual void setRedoButtonEnabled(bool enabled) = 0;
  // The buttons: end creation without a comment, commit the drawing, undo and redo a stroke.
  virtual void cancel();
  virtual void done();
  virtual void undo();
  virtual void redo();

  // The ink handler of the document view's comment manager; stops the program when there is no
  // comment manager or its ink handler is not the platform's.
  PVInkCommentHandlerIOS* getInkCommentHandler() const;
  QorDocViewManager* getDocViewManager() const { return docViewManager_; }

 private:
  QorDocViewManager* docViewManager_;
};

}  // namespace talvoreader
