/*
 * Builds the edit menu for a text selection, places it around the two grabber handles and runs the
 * chosen item through the selector. The menu keeps a bare pointer to the selector, which the
 * wrapper made by the factory clears when it is destroyed, so code here tests that pointer before
 * using it. Showing the menu registers its observers and dismissing removes them. The end of a pan
 * or scroll and a turn dismiss the menu and show it afresh from the handles' current places,
 * unless Define has a popover open, which a turn presents again instead.
 */
#include "RODEdurav/source/iOS/PVTextSelectorIOS.h"

#include <algorithm>
#include <memory>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraReferenceLibraryViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "RODEdurav/source/PVTextSelector.h"
#include "RODEdurav/source/iOS/MiraTextSelectorIOS.h"
#include "RODEdurav/source/iOS/PVUITextGrabberHandle.h"
#include "RODEdurav/source/iOS/TextSelectorMenu.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ViewController.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/iOS/MiraApp.h"

using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using talvoreader::PVTextSelector;
using talvoreader::QorDocViewManager;

namespace {

constexpr const char* kCopy = "copyText:";
constexpr const char* kHighlight = "highlightText:";
constexpr const char* kStrikeout = "strikeoutText:";
constexpr const char* kUnderline = "underlineText:";
constexpr const char* kDefine = "define:";
constexpr const char* kEditText = "editText:";
constexpr unsigned kArrowUpOrDown = 3;

// The comments toolbar's tool notification, named as its constants class names it.
std::string commentToolSelectedNotification() {
  // The constants class is looked up once, on the first call, and kept; the name is read from it
  // on each call.
  static const bb::ConstantsClass toolbar("PVCommentsToolbarViewControllerConstants");
  return toolbar.readNotificationName("notificationCommentToolSelected");
}

// The term of a Define: the selection without the punctuation at its ends, nor the white space the
// engine's selection may carry beside it ("Alpha, " looks up "Alpha").
std::string defineTerm(std::string_view text) {
  std::string term(text);
  // One trim can uncover work for the other, so both repeat until a pass changes nothing. "(Alpha)
  // , " loses its outer space, then "(" and ",", leaving "Alpha) "; the second pass gives "Alpha",
  // and the third finds nothing to do and returns it. Text of white space alone ends as an empty
  // term.
  for (;;) {
    const size_t first = term.find_first_not_of(" \t\r\n\f\v");
    const size_t last = term.find_last_not_of(" \t\r\n\f\v");
    std::string trimmed = first == std::string::npos ? std::string() : term.substr(first, last - first + 1);
    trimmed = mira::platform::stringByTrimmingPunctuation(trimmed);
    if (trimmed == term) return term;
    term = std::move(trimmed);
  }
}

// Answers null when the selector, its manager or the controller is missing, or when the controller
// does not implement the protocol. The local Ref holds the controller while it is cast; the result
// itself is weak, so the menu does not keep the document controller alive.
talvoreader::MiraWeakDocController docControllerOf(PVTextSelector* selector) {
  QorDocViewManager* manager = selector ? selector->getDocViewManager() : nullptr;
  Ref<mira::platform::Object> controller = manager ? manager->getDocViewController() : nullptr;
  auto* protocol = dynamic_cast<talvoreader::MiraDocControllerProtocol*>(controller.get());
  if (!protocol) return nullptr;
  return talvoreader::MiraWeakDocController(static_cast<const mira::platform::Object*>(controller.get()), protocol);
}

}  // namespace

Ref<TextSelectorMenu> TextSelectorMenu::initWithTextSelector(PVTextSelector* selector) {
  return make<TextSelectorMenu>(docControllerOf(selector), selector);
}

TextSelectorMenu::TextSelectorMenu(talvoreader::MiraWeakDocController docController, PVTextSelector* selector)
    : PVDocViewContextMenu(std::move(docController)), txtSelector_(selector) {
  MenuItems items;
  addMenuItem(items, talvoreader::PVGetLocalizedString("IDS_COPY_COMMAND_LABEL"), kCopy);
  // The markup items are settled here, once, for the life of the menu. Copy is offered regardless,
  // and its permission is asked when it is tapped.
  if (selector && selector->isMarkupPermitted()) {
    addMenuItem(items, talvoreader::PVGetLocalizedString("IDS_HIGHLIGHT_COMMAND_LABEL"), kHighlight);
    addMenuItem(items, talvoreader::PVGetLocalizedString("IDS_STRIKEOUT_COMMAND_LABEL"), kStrikeout);
    addMenuItem(items, talvoreader::PVGetLocalizedString("IDS_UNDERLINE_COMMAND_LABEL"), kUnderline);
  }
  addMenuItem(items, talvoreader::PVGetLocalizedString("IDS_DEFINE_COMMAND_LABEL"), kDefine);
  setMenuItems(std::move(items));
}

TextSelectorMenu::~TextSelectorMenu() {
  // The popover may be held by others and outlive this menu; without this it would still have the
  // destroyed menu as its delegate.
  if (popoverController_) popoverController_->setDelegate(nullptr);
}

// The menu can live on in the view tree after this, with no selector. It comes down and loses its
// observers first, then the pointer is cleared, and delayed calls still waiting for this object
// are cancelled so that none arrives later.
void TextSelectorMenu::detachTextSelector() {
  dismiss();
  txtSelector_ = nullptr;
  mira::platform::cancelPreviousPerformRequests(this);
}

bool TextSelectorMenu::showContextualMenuOnPage(int32_t page) {
  // Registered before the handles are checked; the early return below goes through dismiss(),
  // which removes the observers again.
  addObservers();
  QorDocViewManager* manager = docViewManager();
  auto* start = txtSelector_ ? dynamic_cast<PVUITextGrabberHandle*>(txtSelector_->getStartHandleView()) : nullptr;
  auto* end = txtSelector_ ? dynamic_cast<PVUITextGrabberHandle*>(txtSelector_->getEndHandleView()) : nullptr;
  // The selection was cleared meanwhile (for instance before the end of a pan re-shows the menu).
  if (!start || !end || !manager) {
    dismiss();
    return false;
  }
  const zq::RealPoint a = manager->pagePointToView(start->grabberFirstPointInDocSpace(), page);
  const zq::RealPoint b = manager->pagePointToView(end->grabberSecondPointInDocSpace(), page);
  // The box around the two points grows by the start handle's icon to the left and top and by the
  // end handle's icon to the right and bottom, so the menu does not cover the handles. With points
  // (100, 200) and (300, 260) and icons of 20 by 30 it runs from (80, 170) to (320, 290).
  double left = std::min(a.x, b.x) - start->iconWidth();
  double top = std::min(a.y, b.y) - start->iconHeight();
  double right = std::max(a.x, b.x) + end->iconWidth();
  double bottom = std::max(a.y, b.y) + end->iconHeight();
  const int32_t l = zq::clampToInt32(left), t = zq::clampToInt32(top), r = zq::clampToInt32(right),
                bt = zq::clampToInt32(bottom);
  return showContextualMenuAtRect({std::min(l, r), std::min(t, bt), std::max(l, r), std::max(t, bt)}, page);
}

// The observers go too; otherwise the next pan end would bring a dismissed menu back.
void TextSelectorMenu::dismiss() {
  dismissContextualMenu();
  removeObservers();
}

void TextSelectorMenu::addObservers() {
  // A second registration would run each handler twice for one notification.
  if (observersAdded()) return;
  using C = MiraPanAndZoomScrollViewConstants;
  auto on = [&](const std::string& name, void (TextSelectorMenu::*handler)()) {
    // The downcast holds because the menu handed to the callback is the one that registered it,
    // and this method registers a TextSelectorMenu.
    observe(name, [handler](PVDocViewContextMenu& menu) { (static_cast<TextSelectorMenu&>(menu).*handler)(); });
  };
  on(C::notificationPanEnd(), &TextSelectorMenu::handlePanEnd);
  on(C::notificationPanBegin(), &TextSelectorMenu::handlePanBegin);
  on(C::notificationScrollDidEnd(), &TextSelectorMenu::handlePanEnd);
  on(C::notificationDidScrollToTop(), &TextSelectorMenu::handlePanEnd);
  on(C::notificationDocumentViewOrientationChanged(), &TextSelectorMenu::didChangeOrientation);
  on(commentToolSelectedNotification(), &TextSelectorMenu::handleToolbarGesture);
}

bool TextSelectorMenu::canPerformAction(const std::string& action, mira::platform::Object*) const {
  return action == kEditText || action == kCopy || action == kHighlight || action == kStrikeout ||
         action == kUnderline || action == kDefine;
}

void TextSelectorMenu::performAction(const std::string& action, mira::platform::Object*) {
  // The actions take the menu out of its superview, which may drop the last other reference to it
  // while this call is still running.
  Ref<TextSelectorMenu> keep(this);
  if (action == kCopy) copyText();
  else if (action == kHighlight) highlightText();
  else if (action == kStrikeout) strikeoutText();
  else if (action == kUnderline) underlineText();
  else if (action == kDefine) define();
}

void TextSelectorMenu::copyText() {
  removeFromSuperview();
  if (!txtSelector_) return;
  // A refused copy tells the user with a toast over the pages and then clears the selection; a
  // permitted one leaves the selection to the selector.
  if (txtSelector_->isCopyPermitted()) {
    txtSelector_->copySelectedText();
    return;
  }
  auto toast = MiraToast::initWithText(talvoreader::PVGetLocalizedString("IDS_COPY_NOT_PERMITTED_STR"));
  if (mira::ui::View* pages = talvoreader::selectionPagesView(txtSelector_->getDocViewManager()))
    toast->showInView(pages);
  txtSelector_->clearSelection();
}

// Shared by Highlight, Strikeout and Underline, which pass 2, 3 and 4. The permission is asked
// again at this point because the items were chosen when the menu was made, and the answer may
// have changed since.
void TextSelectorMenu::markup(int32_t type) {
  removeFromSuperview();
  QorDocViewManager* manager = txtSelector_ ? txtSelector_->getDocViewManager() : nullptr;
  // Comments may no longer be made (or the selection is gone): nothing to mark up.
  if (!manager || !manager->isOperationPermitted(1, 0, true)) {
    dismiss();
    return;
  }
  txtSelector_->markupSelection(type, pageNum());
}

void TextSelectorMenu::define() {
  removeFromSuperview();
  if (!txtSelector_) return;
  const zq::String text = txtSelector_->getSelectedText();
  selectedText_ = defineTerm(text.view());
  auto library = make<MiraReferenceLibraryViewController>(*selectedText_);
  if (talvoreader::QorApp::Get().isTablet()) {
    // popoverControllerDidDismissPopover does not look at which popover calls it. Were the old one
    // still to have this delegate, its late dismissal would release the new popover stored on the
    // next line.
    if (popoverController_) popoverController_->setDelegate(nullptr);
    popoverController_ = make<MiraBaseUIPopoverController>(library.get());
    popoverController_->setDelegate(this);
    presentPopover();
  } else if (auto* root = dynamic_cast<mira::ui::ViewController*>(talvoreader::MiraApp::getRootViewController())) {
    root->presentViewController(library.get(), true, nullptr);
  }
}

// Turns two opposite corners of the selection into a view rectangle, whichever way round they come
// out, and divides by the screen scale to get points. At scale 2, corners at (100, 400) and (300,
// 360) give origin (50, 180) and size 100 by 20. Without a manager the rectangle is empty.
Rect TextSelectorMenu::selectedTextFrame() const {
  QorDocViewManager* manager = txtSelector_ ? txtSelector_->getDocViewManager() : nullptr;
  if (!manager) return {};
  const talvoreader::QorDocRect& r = txtSelector_->getSelectionRect();
  // The selection rectangle carries its page number in `flags`, so the frame does not depend on
  // the page the menu was last shown for.
  const talvoreader::QorPageNum page = r.flags;
  const zq::RealPoint a = manager->pagePointToView({r.x0, r.y0}, page);
  const zq::RealPoint b = manager->pagePointToView({r.x1, r.y1}, page);
  const int32_t ax = zq::clampToInt32(a.x), ay = zq::clampToInt32(a.y), bx = zq::clampToInt32(b.x),
                by = zq::clampToInt32(b.y);
  const double s = zqdev::mainScreenScale();
  return Rect::make(std::min(ax, bx) / s, std::min(ay, by) / s, std::abs(bx - ax) / s, std::abs(by - ay) / s);
}

void TextSelectorMenu::presentPopover() {
  auto* root = dynamic_cast<mira::ui::ViewController*>(talvoreader::MiraApp::getRootViewController());
  if (!popoverController_ || !root) return;
  // The popover's re-presentations (after a turn, once the status bar has turned) come back here,
  // so that they point at the selection where the page shows it then.
  mira::platform::Weak<TextSelectorMenu> weak(this);
  // The menu owns the popover and the popover may keep this closure, so a strong reference in it
  // would form a cycle and neither would be freed.
  popoverController_->presentPopoverFromRect(selectedTextFrame(), root->view(), kArrowUpOrDown, true, [weak] {
    if (Ref<TextSelectorMenu> self = weak.lock()) self->presentPopover();
  });
}

// With the popover released, a later turn goes back to placing the menu beside the selection.
void TextSelectorMenu::popoverControllerDidDismissPopover(mira::ui::PopoverController&) {
  if (popoverController_) popoverController_->setDelegate(nullptr);
  popoverController_ = nullptr;
}

void TextSelectorMenu::handlePanEnd() {
  Ref<TextSelectorMenu> keep(this);
  // The document view went away while the menu was up: nothing to follow.
  if (!docViewManager()) return dismiss();
  // The base class handles the event first. Then dismiss() removes the observers and the fresh
  // show registers them again, so the menu goes on following the page; if the handles are gone by
  // now, the show ends in a dismissal.
  PVDocViewContextMenu::handlePanEnd();
  dismiss();
  showContextualMenuOnPage(pageNum());
}

void TextSelectorMenu::handleOrientationChange() {
  Ref<TextSelectorMenu> keep(this);
  if (!docViewManager()) return dismiss();
  PVDocViewContextMenu::handleOrientationChange();
  if (popoverController_ && popoverController_->isPopoverVisible()) {
    // As a re-presentation: a new presentation would first close every popover, this one too.
    Ref<MiraBaseUIPopoverController> popover = popoverController_;
    // The local reference keeps the popover alive through the call even if a dismissal callback
    // clears popoverController_ meanwhile. Presenting again runs the closure given in
    // presentPopover, which reads the selection's frame anew.
    popover->rePresent();
    return;
  }
  dismiss();
  showContextualMenuOnPage(pageNum());
}

void TextSelectorMenu::handleToolbarGesture() {
  if (!txtSelector_) return;
  txtSelector_->postRemoveSelection();
  txtSelector_->hideSelection();
}

namespace talvoreader {

// Two classes share this name: the leading :: picks the menu view, while the one inside the
// namespace is the interface the selector sees.
TextSelectorMenuIOS::TextSelectorMenuIOS(PVTextSelector* selector)
    : menu_(::TextSelectorMenu::initWithTextSelector(selector)) {}

TextSelectorMenuIOS::~TextSelectorMenuIOS() { menu_->detachTextSelector(); }

void TextSelectorMenuIOS::showContextualMenuOnPage(int32_t page) { menu_->showContextualMenuOnPage(page); }

void TextSelectorMenuIOS::dismiss() { menu_->dismiss(); }

void registerTextSelectorMenuIOS() {
  setTextSelectorMenuFactory([](PVTextSelector* selector) -> std::unique_ptr<talvoreader::TextSelectorMenu> {
    return std::make_unique<TextSelectorMenuIOS>(selector);
  });
}

}  // namespace talvoreader
