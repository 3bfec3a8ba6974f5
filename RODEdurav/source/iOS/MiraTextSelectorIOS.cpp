/*
 * Gives a text selection its platform pieces: two grab handles, a loupe, a menu, and access to the
 * clipboard and the markup preferences. The host views come from three lookup functions, which ask
 * an installed service first and the document view controller otherwise. The handles are made as a
 * pair, moved by point pairs passed through unread, and removed together with the menu's
 * dismissal. Handles, menu and loupe may each be absent between calls, so the methods test them
 * before use.
 */
#include "RODEdurav/source/iOS/MiraTextSelectorIOS.h"

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "RODEdurav/source/iOS/PVMagnifierView.h"
#include "RODEdurav/source/iOS/PVUITextGrabberHandle.h"
#include "RODEdurav/source/iOS/TextSelectorMenu.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/uikit/ScrollView.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorPrefs.h"

namespace talvoreader {

namespace {

// Built on first use, so a factory can be installed even from another file's static
// initialisation.
TextSelectorMenuFactory& menuFactory() {
  static TextSelectorMenuFactory f;
  return f;
}

PVUITextGrabberHandle* asHandle(mira::ui::View* view) { return dynamic_cast<PVUITextGrabberHandle*>(view); }

// Null for a null manager, for no controller and for a controller of another class. The local
// reference ends on return, so the result is usable only while something else holds the
// controller.
MiraDocumentViewControllerBase* documentControllerOf(QorDocViewManager* manager) {
  if (!manager) return nullptr;
  mira::platform::Ref<mira::platform::Object> c = manager->getDocViewController();
  return dynamic_cast<MiraDocumentViewControllerBase*>(c.get());
}

PVTextSelectionViewServices& viewServices() {
  static PVTextSelectionViewServices s;
  return s;
}

}  // namespace

// Replaces the whole set, so a member left empty here also undoes an earlier installation of that
// member.
void setTextSelectionViewServices(PVTextSelectionViewServices services) { viewServices() = std::move(services); }

mira::ui::View* selectionPagesView(QorDocViewManager* manager) {
  if (viewServices().pagesView) return viewServices().pagesView(manager);
  MiraDocumentViewControllerBase* c = documentControllerOf(manager);
  return c ? c->pagesView() : nullptr;
}

mira::ui::ScrollView* selectionActiveScrollView(QorDocViewManager* manager) {
  if (viewServices().activeScrollView) return viewServices().activeScrollView(manager);
  MiraDocumentViewControllerBase* c = documentControllerOf(manager);
  return c ? c->activeScrollView() : nullptr;
}

mira::ui::View* selectionControllerView(QorDocViewManager* manager) {
  if (viewServices().controllerView) return viewServices().controllerView(manager);
  MiraDocumentViewControllerBase* c = documentControllerOf(manager);
  return c ? c->view() : nullptr;
}

void setTextSelectorMenuFactory(TextSelectorMenuFactory factory) { menuFactory() = std::move(factory); }

// An installed factory has the last word, even when it answers null; the default menu is made only
// when no factory is set. That is why presentContextMenu tests the result.
std::unique_ptr<TextSelectorMenu> makeTextSelectorMenu(PVTextSelector* selector) {
  if (menuFactory()) return menuFactory()(selector);
  return std::make_unique<TextSelectorMenuStandIn>();
}

MiraTextSelectorIOS* MiraTextSelectorIOS::create(QorDocViewManager* docViewManager) {
  return new MiraTextSelectorIOS(docViewManager);
}

MiraTextSelectorIOS::MiraTextSelectorIOS(QorDocViewManager* docViewManager) : PVTextSelector(docViewManager) {}

MiraTextSelectorIOS::~MiraTextSelectorIOS() {
  // Handles still on the page (the view closing under a shown selection, perhaps mid-drag) leave
  // it and forget this selector, as do the class-wide last pair.
  for (mira::ui::View* v : {startHandle_.get(), endHandle_.get()})
    if (PVUITextGrabberHandle* h = asHandle(v)) h->forgetTextSelector();
  // The class-wide pair may already belong to a newer selector, so only handles that still name
  // this one are released.
  for (PVUITextGrabberHandle* h : {PVUITextGrabberHandle::getLeftView(), PVUITextGrabberHandle::getRightView()})
    if (h && h->textSelector() == this) h->forgetTextSelector();
  startHandle_ = nullptr;
  endHandle_ = nullptr;
  shown_ = false;
  // Virtual calls made from a destructor reach this class's own versions, and menu_ and magnifier_
  // still exist here because members are destroyed after the body.
  dismissContextMenu();
  if (magnifier_) hideMagnifierView();
  if (startHandle_ || endHandle_ || magnifier_) MIRA_CONSISTENCY_FAILURE();
  menu_.reset();
}

// A handle that is missing is skipped while the other one still moves.
void MiraTextSelectorIOS::setGrabbersPosition(const QorRealPoint* startPair, const QorRealPoint* endPair) {
  if (PVUITextGrabberHandle* h = asHandle(startHandle_.get())) h->updateGrabberPosition(startPair);
  if (PVUITextGrabberHandle* h = asHandle(endHandle_.get())) h->updateGrabberPosition(endPair);
}

void MiraTextSelectorIOS::setGrabberPosition(const QorRealPoint* pair, bool isStart) {
  // Handles already gone take no position.
  if (PVUITextGrabberHandle* h = asHandle(isStart ? startHandle_.get() : endHandle_.get())) h->updateGrabberPosition(pair);
}

void MiraTextSelectorIOS::dismissContextMenu() {
  if (menu_) menu_->dismiss();
}

// Any menu on show is dismissed before the new page's one appears. The menu object is made once
// and reused, and the answer is true even when the factory gave no menu.
bool MiraTextSelectorIOS::presentContextMenu(QorPageNum page, bool) {
  dismissContextMenu();
  if (!menu_) menu_ = makeTextSelectorMenu(this);
  if (menu_) menu_->showContextualMenuOnPage(page);
  return true;
}

// The first call makes the loupe and adds it to the controller's view; later calls only move it,
// until hideMagnifierView drops it. Without a host view nothing happens.
void MiraTextSelectorIOS::showMagnifierView(QorPoint galleyPoint) {
  mira::ui::View* host = selectionControllerView(docViewManager_);
  if (!host) return;
  const double scale = zqdev::mainScreenScale();
  const double width = PVUITextGrabberHandleConstants::magnifierViewWidth();
  const double height = PVUITextGrabberHandleConstants::magnifierViewHeight();
  if (!magnifier_) {
    mira::ui::ScrollView* scroll = selectionActiveScrollView(docViewManager_);
    // A host view without an active scroll view counts as a broken state, since the loupe would
    // have nothing to magnify.
    if (!scroll) MIRA_CONSISTENCY_FAILURE();
    magnifier_ = mira::platform::make<PVMagnifierView>(mira::platform::Rect{{0, 0}, {width, height}});
    magnifier_->setViewToMagnify(scroll);
    host->addSubview(magnifier_.get());
  }
  // galleyToViewPoint converts in place, so it works on a copy; the unconverted point is still
  // needed for the loupe's location below.
  QorPoint view = galleyPoint;
  docViewManager_->galleyToViewPoint(view);
  const double h = magnifier_->bounds().size.height;
  // Dividing by the screen scale turns pixels into points, and the loupe's lower edge ends up the
  // vertical distance above the touch. With scale 2, view point (200, 400), height 100 and
  // distance 20, the centre is (100, 130) and the lower edge lies at 180, 20 above the touch at
  // 200.
  magnifier_->setCenter(
      {view.x / scale, view.y / scale - h / 2 - PVUITextGrabberHandleConstants::magnifierVerticalDistance()});
  magnifier_->setLocationInView({galleyPoint.x / scale, galleyPoint.y / scale});
}

void MiraTextSelectorIOS::hideMagnifierView() {
  if (magnifier_) magnifier_->removeFromSuperview();
  magnifier_ = nullptr;
}

void MiraTextSelectorIOS::setClipboardText(const zq::String& text) {
  // A null string leaves the pasteboard's present content alone.
  if (text.isNull()) return;
  mira::platform::Pasteboard::generalPasteboard()->setString(std::string(text.view()));
}

// The member reference owns the handle, so the returned pointer lasts only until that member is
// replaced or cleared. The class-wide left or right entry is updated at the same time.
PVUITextGrabberHandle* MiraTextSelectorIOS::createGrabberHandle(QorPageNum page, bool isStart) {
  MiraDocumentViewControllerBase* controller = documentControllerOf(docViewManager_);
  auto handle = mira::platform::make<PVUITextGrabberHandle>(mira::platform::Rect{}, controller, this, page, isStart);
  if (isStart) PVUITextGrabberHandle::setLeftView(handle.get());
  else PVUITextGrabberHandle::setRightView(handle.get());
  (isStart ? startHandle_ : endHandle_) = handle;
  return handle.get();
}

void MiraTextSelectorIOS::createHandlePlatformView(PVTextSelector*, QorPageNum page) {
  // A pair still there (a new selection over one whose removal is under way) goes first.
  if (startHandle_ || endHandle_) destroyHandlePlatformView();
  createGrabberHandle(page, true);
  createGrabberHandle(page, false);
}

void MiraTextSelectorIOS::destroyHandlePlatformView() {
  // A handle that was made but not yet placed on a page has no superview and is only released.
  for (mira::ui::View* v : {startHandle_.get(), endHandle_.get()})
    if (v && v->superview()) v->removeFromSuperview();
  startHandle_ = nullptr;
  endHandle_ = nullptr;
  dismissContextMenu();
}

// Fills the outputs for types 2 (highlight), 3 (strikeout) and 4 (underline). Any other type
// returns false before anything is written, so the caller's values stay as they were. The output
// pointers are not tested and must be valid.
bool MiraTextSelectorIOS::getMarkupProperties(int32_t markupType, float* red, float* green, float* blue,
                                             float* opacity, zq::String* author) {
  QorPrefs& prefs = QorPrefs::shared();
  QorColor color;
  switch (markupType) {
    case 2:
      *opacity = prefs.get_highlightOpacity();
      color = prefs.get_highlightColor();
      break;
    case 3:
      *opacity = prefs.get_strikeOutOpacity();
      color = prefs.get_strikeOutColor();
      break;
    case 4:
      *opacity = prefs.get_underlineOpacity();
      color = prefs.get_underlineColor();
      break;
    default: return false;
  }
  *red = color.red;
  *green = color.green;
  *blue = color.blue;
  // The localized default stands in only for an author that is not set; an author stored as an
  // empty string is kept.
  std::optional<std::string> name = prefs.get_commentAuthor();
  if (!name) name = PVGetLocalizedString("IDS_DEFAULT_AUTHOR_STR");
  *author = name ? zq::String(name->c_str()) : zq::String();
  return true;
}

}  // namespace talvoreader
