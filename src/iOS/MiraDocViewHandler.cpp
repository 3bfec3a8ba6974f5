/*
 * Forwards the document view's events and questions to a delegate that lives on a platform object
 * and may vanish at any time. Each call goes through lock(), which keeps that object alive until
 * the call is over. When the object is gone, notifications are dropped and questions get a fixed
 * answer that lets the document view carry on without this handler. Nothing is queued or cached
 * here, so the delegate sees events in the order they arrive.
 */
#include "talvoreader/iOS/MiraDocViewHandler.h"

#include <memory>

#include "talvoreader/iOS/NSString+RODEdurav.h"

namespace talvoreader {

namespace {

// The list as the platform takes it: a fresh array of that capacity, each string converted.
std::vector<std::string> platformStrings(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  // Order and count are kept, so an index means the same title in both lists, and an empty list
  // stays empty.
  for (const std::string& s : list) out.push_back(stringWithStdString(&s));
  return out;
}

}  // namespace

// The object and the delegate are normally one instance seen through two types. The delegate is a
// raw pointer whose life can be judged only through the object, so it is discarded when no object
// is given.
MiraDocViewHandler::MiraDocViewHandler(mira::platform::Object* object, QorDocViewHandlerProtocol* delegate)
    : object_(object), delegate_(object ? delegate : nullptr) {}

MiraDocViewHandler::~MiraDocViewHandler() {
  // The delegate hears of the destruction while both members are still set, because lock() needs
  // them. If its object has already gone, there is nobody to tell.
  if (Locked d = lock()) d->handlerWillBeDestroyed();
  object_ = nullptr;
  delegate_ = nullptr;
}

// Gives either a delegate with a strong reference to its object or an empty result. Callers must
// hold the result in a local for the whole call; keeping just the delegate pointer would lose the
// protection.
MiraDocViewHandler::Locked MiraDocViewHandler::lock() const {
  Locked l;
  if (!delegate_) return l;
  l.keep = object_.lock();
  // The pointer is handed out only after the strong reference has been gained, as it may dangle
  // once the object is gone.
  if (l.keep) l.delegate = delegate_;
  return l;
}

void MiraDocViewHandler::screenSizeChanged(zq::IntegralSize size) {
  if (Locked d = lock()) d->screenSizeChanged(size);
}
void MiraDocViewHandler::requestCanvasRedraw(QorTileKey key) {
  if (Locked d = lock()) d->requestCanvasRedraw(key);
}
void MiraDocViewHandler::updateTextHighlightView(const zq::SelectionRangeBounds* bounds, uint32_t color) {
  if (Locked d = lock()) d->updateTextHighlightViewWithBounds(bounds, color);
}
void MiraDocViewHandler::updateZoom(double zoom, zq::IntegralSize galleySize, zq::IntegralPoint scrollOffset,
                                    bool animate) {
  if (Locked d = lock()) d->updateZoom(zoom, galleySize, scrollOffset, animate);
}
void MiraDocViewHandler::PageNumChanged(QorPageNum page, bool animate) {
  if (Locked d = lock()) d->pageNumChanged(page, animate);
}
void MiraDocViewHandler::viewModeChanged(int viewMode) {
  if (Locked d = lock()) d->viewModeChanged(viewMode);
}
int MiraDocViewHandler::gesturePriority() {
  Locked d = lock();
  // Falls back to the base class's priority, so a handler without a delegate ranks like one that
  // never chose its own.
  return d ? d->gesturePriority() : QorDocViewHandler::gesturePriority();
}
bool MiraDocViewHandler::WantsDragGesture(GestureID g, QorPageNum page, QorPoint point) {
  Locked d = lock();
  // A missing delegate wants no gesture, which leaves the drag to other handlers. The tap,
  // double-tap and long-press questions answer the same way.
  return d ? d->wantsDragGesture(g, page, point) : false;
}
// The delegate takes the same values in another order: previously comes first here and last there.
// The other gesture handlers move it too, so check the order when adding one.
GestureResponse MiraDocViewHandler::HandleDragGesture(bool previously, GestureID g, GesturePhase phase,
                                                      QorPageNum page, QorPoint point) {
  Locked d = lock();
  // Without a delegate the answer is not handled, even when previously is true.
  return d ? d->handleDragGesture(g, phase, page, point, previously) : kGestureNotHandled;
}
bool MiraDocViewHandler::executeDragInUIThread() {
  Locked d = lock();
  // The fallback is the UI thread, as it is for taps, double taps and long presses.
  return d ? d->executeDragInUIThread() : true;
}
bool MiraDocViewHandler::WantsTapGesture(GestureID g, QorPageNum page, QorPoint point) {
  Locked d = lock();
  return d ? d->wantsTapGesture(g, page, point) : false;
}
GestureResponse MiraDocViewHandler::HandleTapGesture(bool previously, GestureID g, QorPageNum page, QorPoint point) {
  Locked d = lock();
  return d ? d->handleTapGesture(g, page, point, previously) : kGestureNotHandled;
}
bool MiraDocViewHandler::executeTapInUIThread() {
  Locked d = lock();
  return d ? d->executeTapInUIThread() : true;
}
bool MiraDocViewHandler::WantsDoubleTapGesture(GestureID g, QorPageNum page, QorPoint point) {
  Locked d = lock();
  return d ? d->wantsDoubleTapGesture(g, page, point) : false;
}
GestureResponse MiraDocViewHandler::HandleDoubleTapGesture(bool previously, GestureID g, QorPageNum page,
                                                           QorPoint point) {
  Locked d = lock();
  return d ? d->handleDoubleTapGesture(g, page, point, previously) : kGestureNotHandled;
}
bool MiraDocViewHandler::executeDoubleTapInUIThread() {
  Locked d = lock();
  return d ? d->executeDoubleTapInUIThread() : true;
}
bool MiraDocViewHandler::WantsLongPressGesture(GestureID g, QorPageNum page, QorPoint point) {
  Locked d = lock();
  return d ? d->wantsLongPressGesture(g, page, point) : false;
}
GestureResponse MiraDocViewHandler::HandleLongPressGesture(bool previously, GestureID g, GesturePhase phase,
                                                           QorPageNum page, QorPoint point) {
  Locked d = lock();
  return d ? d->handleLongPressGesture(g, phase, page, point, previously) : kGestureNotHandled;
}
bool MiraDocViewHandler::executeLongPressInUIThread() {
  Locked d = lock();
  return d ? d->executeLongPressInUIThread() : true;
}
// The view is passed straight on and no reference is kept here, so the delegate has to remember
// whatever it needs until detachPlatformView.
void MiraDocViewHandler::attachPlatformView(mira::ui::View* view) {
  if (Locked d = lock()) d->attachPlatformView(view);
}
void MiraDocViewHandler::updatePlatformViewBounds(mira::ui::View* view) {
  if (Locked d = lock()) d->updatePlatformViewBounds(view);
}
void MiraDocViewHandler::detachPlatformView(mira::ui::View* view) {
  if (Locked d = lock()) d->detachPlatformView(view);
}
void MiraDocViewHandler::updateUndoRedoState(bool canUndo, bool canRedo, const std::vector<std::string>& undoTitles,
                                             const std::vector<std::string>& redoTitles) {
  // Both title lists are converted afresh on each call, and only when a delegate is there to
  // receive them.
  if (Locked d = lock()) d->updateUndoRedoState(canUndo, canRedo, platformStrings(undoTitles), platformStrings(redoTitles));
}
void MiraDocViewHandler::docDidOpen() {
  if (Locked d = lock()) d->docDidOpen();
}
void MiraDocViewHandler::docWillSave() {
  if (Locked d = lock()) d->docWillSave();
}
void MiraDocViewHandler::docDidSave() {
  if (Locked d = lock()) d->docDidSave();
}
void MiraDocViewHandler::docWillClose() {
  if (Locked d = lock()) d->docWillClose();
}
void MiraDocViewHandler::appPause() {
  if (Locked d = lock()) d->appPause();
}
void MiraDocViewHandler::appResume() {
  if (Locked d = lock()) d->appResume();
}
bool MiraDocViewHandler::ignoreGesturesDuringOnScreenRendering() {
  Locked d = lock();
  // Without a delegate the answer is true, so gestures are ignored during on-screen rendering.
  return d ? d->ignoreGesturesDuringOnScreenRendering() : true;
}
bool MiraDocViewHandler::canDeactivate() {
  Locked d = lock();
  // A handler whose delegate has gone must not block deactivation, so it agrees.
  return d ? d->canDeactivate() : true;
}
void MiraDocViewHandler::presentPopover(mira::ui::PopoverController* popover, const mira::platform::Rect& fromRect,
                                        uint32_t arrowDirections, bool animated, const RePresentBlock& rePresent) {
  // The rePresent block travels with the popover, so the delegate has the means to show it again
  // later.
  if (Locked d = lock()) d->presentPopover(popover, fromRect, arrowDirections, animated, rePresent);
}
void MiraDocViewHandler::requestPassword(const QorPasswordCallbackRecord& callback) {
  Locked d = lock();
  if (!d) return;
  // The delegate gets a pointer to a private, modifiable copy, which leaves the caller's record
  // untouched. The copy is freed when this method returns, so a delegate that answers later must
  // take what it needs from the record during the call.
  auto copy = std::make_unique<QorPasswordCallbackRecord>(callback);
  d->requestPasswordWithCallback(copy.get());
}

}  // namespace talvoreader
