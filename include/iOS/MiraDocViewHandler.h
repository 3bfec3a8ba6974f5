// The bridge through which a platform object (a view, a controller) takes part in a document view:
// a document-view handler that forwards every operation to a weakly held delegate implementing
// QorDocViewHandlerProtocol. Every method of the protocol is optional: its default is the
// handler's default. Once the delegate is gone, the bridge answers the defaults and the manager
// deletes it between walks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "talvoreader/QorDocViewHandler.h"

namespace talvoreader {

// The engine's password callback as a request carries it: a two-word engine handle and a 16-bit field.
struct QorPasswordCallbackRecord {
  void* handle[2] = {nullptr, nullptr};
  uint16_t field = 0;
};

class QorDocViewHandlerProtocol {
 public:
  virtual ~QorDocViewHandlerProtocol() = default;
  virtual void handlerWillBeDestroyed() {}
  virtual void screenSizeChanged(zq::IntegralSize /*size*/) {}
  virtual void requestCanvasRedraw(QorTileKey /*key*/) {}
  virtual void updateTextHighlightViewWithBounds(const zq::SelectionRangeBounds* /*bounds*/, uint32_t /*color*/) {}
  virtual void updateZoom(double /*zoom*/, zq::IntegralSize /*galleySize*/, zq::IntegralPoint /*scrollOffset*/,
                          bool /*animate*/) {}
  virtual void pageNumChanged(QorPageNum /*page*/, bool /*animate*/) {}
  virtual void viewModeChanged(int /*viewMode*/) {}
  virtual int gesturePriority() { return 0; }
  virtual bool wantsDragGesture(GestureID, QorPageNum, QorPoint) { return false; }
  virtual GestureResponse handleDragGesture(GestureID, GesturePhase, QorPageNum, QorPoint, bool /*handledPreviously*/) {
    return kGestureNotHandled;
  }
  virtual bool executeDragInUIThread() { return true; }
  virtual bool wantsTapGesture(GestureID, QorPageNum, QorPoint) { return false; }
  virtual GestureResponse handleTapGesture(GestureID, QorPageNum, QorPoint, bool /*handledPreviously*/) {
    return kGestureNotHandled;
  }
  virtual bool executeTapInUIThread() { return true; }
  virtual bool wantsDoubleTapGesture(GestureID, QorPageNum, QorPoint) { return false; }
  virtual GestureResponse handleDoubleTapGesture(GestureID, QorPageNum, QorPoint, bool /*handledPreviously*/) {
    return kGestureNotHandled;
  }
  virtual bool executeDoubleTapInUIThread() { return true; }
  virtual bool wantsLongPressGesture(GestureID, QorPageNum, QorPoint) { return false; }
  virtual GestureResponse handleLongPressGesture(GestureID, GesturePhase, QorPageNum, QorPoint,
                                                 bool /*handledPreviously*/) {
    return kGestureNotHandled;
  }
  virtual bool executeLongPressInUIThread() { return true; }
  virtual void attachPlatformView(mira::ui::View* /*view*/) {}
  virtual void updatePlatformViewBounds(mira::ui::View* /*view*/) {}
  virtual void detachPlatformView(mira::ui::View* /*view*/) {}
  virtual void updateUndoRedoState(bool /*canUndo*/, bool /*canRedo*/, const std::vector<std::string>& /*undoStrings*/,
                                   const std::vector<std::string>& /*redoStrings*/) {}
  virtual void docDidOpen() {}
  virtual void docWillSave() {}
  virtual void docDidSave() {}
  virtual void docWillClose() {}
  virtual void appPause() {}
  virtual void appResume() {}
  virtual bool ignoreGesturesDuringOnScreenRendering() { return true; }
  virtual bool canDeactivate() { return true; }
  virtual void presentPopover(mira::ui::PopoverController* /*popover*/, const mira::platform::Rect& /*fromRect*/,
                              uint32_t /*arrowDirections*/, bool /*animated*/,
                              const QorDocViewHandler::RePresentBlock& /*rePresentBlock*/) {}
  virtual void requestPasswordWithCallback(const QorPasswordCallbackRecord* /*callback*/) {}
};

class MiraDocViewHandler : public QorDocViewHandler {
 public:
  // `delegate` is a platform object implementing the protocol; held weakly.
  template <class T>
  explicit MiraDocViewHandler(T* delegate)
      : MiraDocViewHandler(static_cast<mira::platform::Object*>(delegate),
                           static_cast<QorDocViewHandlerProtocol*>(delegate)) {}
  MiraDocViewHandler(mira::platform::Object* object, QorDocViewHandlerProtocol* delegate);
  // Tells a living delegate handlerWillBeDestroyed, then unhooks from the manager.
  ~MiraDocViewHandler() override;

  void screenSizeChanged(zq::IntegralSize size) override;
  void requestCanvasRedraw(QorTileKey key) override;
  void updateTextHighlightView(const zq::SelectionRangeBounds* bounds, uint32_t color) override;
  void updateZoom(double zoom, zq::IntegralSize galleySize, zq::IntegralPoint scrollOffset, bool animate) override;
  void PageNumChanged(QorPageNum page, bool animate) override;
  void viewModeChanged(int viewMode) override;
  int gesturePriority() override;
  bool WantsDragGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse HandleDragGesture(bool handledPreviously, GestureID gesture, GesturePhase phase, QorPageNum page,
                                    QorPoint point) override;
  bool executeDragInUIThread() override;
  bool WantsTapGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse HandleTapGesture(bool handledPreviously, GestureID gesture, QorPageNum page, QorPoint point) override;
  bool executeTapInUIThread() override;
  bool WantsDoubleTapGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse HandleDoubleTapGesture(bool handledPreviously, GestureID gesture, QorPageNum page,
                                         QorPoint point) override;
  bool executeDoubleTapInUIThread() override;
  bool WantsLongPressGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse HandleLongPressGesture(bool handledPreviously, GestureID gesture, GesturePhase phase,
                                         QorPageNum page, QorPoint point) override;
  bool executeLongPressInUIThread() override;
  void attachPlatformView(mira::ui::View* view) override;
  void updatePlatformViewBounds(mira::ui::View* view) override;
  void detachPlatformView(mira::ui::View* view) override;
  void updateUndoRedoState(bool canUndo, bool canRedo, const std::vector<std::string>& undoTitles,
                           const std::vector<std::string>& redoTitles) override;
  void docDidOpen() override;
  void docWillSave() override;
  void docDidSave() override;
  void docWillClose() override;
  void appPause() override;
  void appResume() override;
  bool ignoreGesturesDuringOnScreenRendering() override;
  bool canDeactivate() override;
  void presentPopover(mira::ui::PopoverController* popover, const mira::platform::Rect& fromRect,
                      uint32_t arrowDirections, bool animated, const RePresentBlock& rePresent) override;
  // Hands the delegate a copy of the record, released once the message returns.
  virtual void requestPassword(const QorPasswordCallbackRecord& callback);

  bool isOrphaned() const override { return object_.expired(); }

 private:
  // The delegate kept alive for one message, or null once it is gone.
  struct Locked {
    mira::platform::Ref<mira::platform::Object> keep;
    QorDocViewHandlerProtocol* delegate = nullptr;
    explicit operator bool() const { return delegate != nullptr; }
    QorDocViewHandlerProtocol* operator->() const { return delegate; }
  };
  Locked lock() const;

  mira::platform::Weak<mira::platform::Object> object_;
  QorDocViewHandlerProtocol* delegate_;
};

}  // namespace talvoreader
