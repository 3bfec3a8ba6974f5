/*
 * Puts the comment tools on the reader's screen as a navigation item and registers the iOS
 * builders that the comment code calls for its dialogs, menus and selection boxes. The toolbar
 * controller makes the item on push, and the item takes the controller's tool buttons into its own
 * strip. Done on the item goes back to the controller's pop, which cuts the link between the two
 * before the item leaves the stack. The item also hides the navigation bar while a comment popup
 * is up. installReaderCommentUIServices has to run before the comment code can get these objects
 * through the services.
 */
#include "app/QorCommentsToolbarViewController.h"

#include <algorithm>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PVCommentAuthorViewController.h"
#include "RODEdurav/source/iOS/PVCommentEditContextMenu.h"
#include "RODEdurav/source/iOS/PVCommentEditHandlerIOS.h"
#include "RODEdurav/source/iOS/PVGenericSelectionView.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "RODEdurav/source/iOS/PVPopupNoteBaseViewController.h"
#include "app/QorInkToolbarViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"

BB_DEFINE_CONSTANTS_CLASS(MiraCommentsNavigationItemConstants)
#define BB_CONSTANTS_CLASS MiraCommentsNavigationItemConstants
MIRA_COMMENTS_NAVIGATION_ITEM_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace talvoreader {

using mira::platform::Ref;

// ---- MiraCommentsNavigationItem ----

namespace {

// Spreads the tool buttons evenly along its width, each centred in its share with a little room
// around its image (where a chosen tool shows its patch).
class ToolStrip : public mira::ui::View {
 public:
  using View::View;
  // Each view gets an equal share of the width and is centred in it, never wider than the share or
  // taller than the strip. With seven buttons over 304 points a share is about 43.4; a 24 point
  // image gives a button of 24 + 12 = 36, so the first one starts at 21.7 - 18 = 3.7. In a strip
  // 44 high it sits at y = 4.
  void layoutSubviews() override {
    View::layoutSubviews();
    const auto& views = subviews();
    // An empty strip would otherwise divide by zero below.
    if (views.empty()) return;
    const mira::platform::Rect b = bounds();
    const double share = b.size.width / double(views.size());
    for (size_t i = 0; i < views.size(); ++i) {
      auto* button = dynamic_cast<mira::ui::Button*>(views[i].get());
      mira::platform::Ref<mira::platform::Image> image = button ? button->imageForState(mira::ui::ControlStateNormal) : nullptr;
      const mira::platform::Size size = image ? image->size() : views[i]->frame().size;
      const double w = std::min(share, size.width + 2 * kPatchPad), h = std::min(b.size.height, size.height + 2 * kPatchPad);
      views[i]->setFrame(mira::platform::Rect::make(share * (double(i) + 0.5) - w / 2, (b.size.height - h) / 2, w, h));
    }
  }

 private:
  // Added on both sides of the image, so a button grows by 12 in each direction.
  static constexpr double kPatchPad = 6;
};

// The toolbar's side margins.
constexpr double kToolbarMargin = 8;

}  // namespace

MiraCommentsNavigationItem::MiraCommentsNavigationItem(QorCommentsToolbarViewController* toolbarController,
                                                       MiraDocumentViewControllerReader* docViewController)
    : MiraBaseNavigationItem(docViewController), toolbarController_(toolbarController),
      docViewController_(docViewController) {
  const std::string done = QorGetLocalizedString("IDS_DONE_STR");
  doneControl_ = mira::ui::Button::buttonWithType(mira::ui::ButtonType::System);
  doneControl_->setTitle(done, mira::ui::ControlStateNormal);
  doneControl_->setTitleColor(UIApplication_BuildingBlocks::tintColor(), mira::ui::ControlStateNormal);
  doneControl_->font = mira::platform::Font::systemFontOfSize(MiraCommentsNavigationItemConstants::doneButtonFontSize());
  // The button and the notification blocks hold the item weakly: the item owns the button, and a
  // strong reference there would keep the item alive for good.
  mira::platform::Weak<MiraCommentsNavigationItem> weak(this);
  doneControl_->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control& sender) {
    if (auto self = weak.lock()) self->done(&sender);
  });
  // Comes after the title and font, because the size is measured from them.
  doneControl_->sizeToFit();
  doneControl_->exclusiveTouch = true;
  doneButton_ = MiraBaseUIBarButtonItem::initWithCustomView(doneControl_.get(), done);
  // A second way to the same done: the touch handler above calls it directly, while an action sent
  // through the bar item arrives in performBarButtonAction as kDone.
  doneButton_->setTargetAndAction(this, kDone);
  rightBarButtonItems = {doneButton_};
  hidesBackButton = true;
  customToolbarItemsAlignment = MiraToolbarItemsAlignmentDistributed;
  // The seven tools in one strip over the toolbar's width, so that every tool fits on a phone too.
  mira::ui::NavigationController* nav = docViewController ? docViewController->navigationController() : nullptr;
  mira::ui::Toolbar* toolbar = nav ? nav->toolbar() : nullptr;
  // Without a navigation controller or toolbar the strip starts from 320 by 44, which gives it a
  // width of 320 - 16 = 304.
  const mira::platform::Size bar = toolbar ? toolbar->bounds().size : mira::platform::Size{320, 44};
  auto strip = mira::platform::make<ToolStrip>(
      mira::platform::Rect::make(0, 0, std::max(0.0, bar.width - 2 * kToolbarMargin), bar.height));
  // The strip follows the toolbar's size, for instance on rotation, and its layout then spreads
  // the tools again.
  strip->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  // The buttons themselves move into the strip, not copies, so they go on working for the toolbar
  // controller. A tool without a custom view is left out.
  if (toolbarController)
    for (const auto& tool : toolbarController->toolbarItems())
      if (mira::ui::View* button = tool->customView()) strip->addSubview(button);
  // The bar sees a single item, so the spacing between tools is decided by the strip alone.
  setToolbarButtonItems(BarItems{MiraBaseUIBarButtonItem::initWithCustomView(
      strip.get(), PVGetLocalizedString("IDS_COMMENTS_COMMAND_LABEL"))});
  title = toolbarController ? toolbarController->title() : std::string();

  // The null sender means popups are heard whoever posts the notification. The item registers
  // under its own address, which is what the destructor removes.
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.addObserver(this, PVCommentsNotifications::popUpShown(), nullptr, [weak](const mira::platform::Notification&) {
    if (auto self = weak.lock()) self->popupShown();
  });
  center.addObserver(this, PVCommentsNotifications::popUpDismissed(), nullptr,
                     [weak](const mira::platform::Notification&) {
                       if (auto self = weak.lock()) self->popupDismissed();
                     });
}

MiraCommentsNavigationItem::~MiraCommentsNavigationItem() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The item doesn't own the reader. The result is null once the reader is gone, and callers have to
// check it.
MiraDocumentViewControllerReader* MiraCommentsNavigationItem::docViewController() const {
  return docViewController_.lock().get();
}

std::optional<mira::platform::Color> MiraCommentsNavigationItem::barTintColor() const {
  return UIApplication_BuildingBlocks::tintColor();
}

void MiraCommentsNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  if (action == kDone) return done(&sender);
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

// Leaves through the toolbar controller, so that the tool state is reset as well as the item
// popped. Once pop has cleared the link, a further call does nothing.
void MiraCommentsNavigationItem::done(mira::platform::Object*) {
  // The pop releases this item; it stays alive to the end of its own action.
  Ref<MiraCommentsNavigationItem> hold(this);
  if (toolbarController_) toolbarController_->pop();
}

// Hides the bar only if it is showing, and notes in wasVisible_ that this item did it. A bar that
// was already hidden leaves the flag alone.
void MiraCommentsNavigationItem::popupShown() {
  MiraDocumentViewControllerReader* reader = docViewController();
  mira::ui::NavigationController* nav = reader ? reader->navigationController() : nullptr;
  if (!nav || nav->isNavigationBarHidden()) return;
  nav->setNavigationBarHidden(true, false);
  wasVisible_ = true;
}

// Brings the bar back only if popupShown hid it: a bar that was hidden before the popup came up
// stays hidden.
void MiraCommentsNavigationItem::popupDismissed() {
  MiraDocumentViewControllerReader* reader = docViewController();
  mira::ui::NavigationController* nav = reader ? reader->navigationController() : nullptr;
  if (!nav || !nav->isNavigationBarHidden() || !wasVisible_) return;
  nav->setNavigationBarHidden(false, false);
  wasVisible_ = false;
}

// ---- QorCommentsToolbarViewController ----

QorCommentsToolbarViewController::QorCommentsToolbarViewController(mira::ui::ViewController* docViewController)
    : PVCommentsToolbarViewController(docViewController) {}

QorCommentsToolbarViewController::~QorCommentsToolbarViewController() {
  // An item still on the screen's stack, or one whose button action is queued, outlives this
  // controller: it must not reach it.
  if (item_) item_->setToolbarController(nullptr);
}

// Null means there is no document controller, which callers treat as nothing to do. A controller
// of another type is a programming error and is reported as a consistency failure.
MiraDocumentViewControllerReader* QorCommentsToolbarViewController::reader() const {
  mira::ui::ViewController* controller = docViewController();
  if (!controller) return nullptr;
  auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(controller);
  if (!reader) MIRA_CONSISTENCY_FAILURE();
  return reader;
}

// The item is made at the first push and kept in item_ until pop, so that titleDidChange and the
// destructor can reach it. After a pop the next push builds a new one.
void QorCommentsToolbarViewController::push() {
  MiraDocumentViewControllerReader* controller = reader();
  if (!controller) return;
  if (!item_) item_ = mira::platform::make<MiraCommentsNavigationItem>(this, controller);
  MiraBaseNavigationItemStack* stack = controller->navigationItemStack();
  // Pushed once: a second push while the item is already on top changes nothing.
  if (stack && stack->topNavigationItem() == item_.get()) return;
  controller->pushNavigationItem(item_.get());
}

// The tools are reset first, even when no item was pushed. The local reference then keeps the item
// alive to the end of the method, although item_ has given it up and the stack may release it.
void QorCommentsToolbarViewController::pop() {
  resetToolbar();
  MiraDocumentViewControllerReader* controller = reader();
  Ref<MiraCommentsNavigationItem> item = std::move(item_);
  if (!item) return;
  item->setToolbarController(nullptr);
  MiraBaseNavigationItemStack* stack = controller ? controller->navigationItemStack() : nullptr;
  // An item covered by another one is not popped here; it stays on the stack, but no longer
  // reaches this controller.
  if (stack && stack->topNavigationItem() == item.get()) controller->popNavigationItem(item.get());
}

// The title is stored on the item even while another item covers it; only the redraw of the bar
// depends on being on top.
void QorCommentsToolbarViewController::titleDidChange() {
  if (!item_) return;
  item_->title = currentTitle();
  MiraDocumentViewControllerReader* controller = reader();
  mira::ui::NavigationController* nav = controller ? controller->navigationController() : nullptr;
  MiraBaseNavigationItemStack* stack = controller ? controller->navigationItemStack() : nullptr;
  // The bar shows the title at once while the item is the one on it.
  if (nav && nav->isViewLoaded() && stack && stack->topNavigationItem() == item_.get()) {
    mira::ui::NavigationBar* bar = nav->navigationBar();
    // Setting the same items again makes the bar take up the changed title.
    bar->setItems(bar->items());
  }
}

// Answers null when there is no manager or when its controller is not a view controller, so the
// caller must be ready to go without a toolbar.
std::unique_ptr<PVCommentsToolbarViewController> createCommentsToolbarController(QorDocViewManager* docViewManager) {
  if (!docViewManager) return nullptr;
  Ref<mira::platform::Object> controller = docViewManager->getDocViewController();
  auto* viewController = dynamic_cast<mira::ui::ViewController*>(controller.get());
  if (!viewController) return nullptr;
  return std::make_unique<QorCommentsToolbarViewController>(viewController);
}

void installReaderCommentUIServices() {
  // Starts from the services in force, so an entry not set below keeps its present value.
  PVCommentUIServices services = commentUIServices();
  services.createCommentsToolbarController = createCommentsToolbarController;
  services.createInkToolbarController = createInkToolbarController;
  services.createAuthorViewController = [](PVCommentToolHandler* handler) -> std::shared_ptr<PVCommentAuthorDialog> {
    // The presenting controller keeps the dialog once it is shown; the answer holds it until then.
    Ref<PVCommentAuthorViewController> dialog = PVCommentAuthorViewController::initWithHandler(handler);
    // The dialog's lifetime is counted by Ref, so the deleter must not delete it. It does nothing
    // itself; the Ref it captures is what keeps the dialog alive.
    return std::shared_ptr<PVCommentAuthorDialog>(dialog.get(), [dialog](PVCommentAuthorDialog*) {});
  };
  services.createPopupNoteViewController = createPopupNoteEditor;
  services.createEditModeEditor = createEditModeNoteEditor;
  services.createEditContextMenu = [](uint32_t operations,
                                      PVCommentEditHandler* handler) -> std::shared_ptr<talvoreader::PVCommentEditContextMenu> {
    // A handler that is not the iOS kind becomes null in the cast, and the menu is then made
    // without one.
    Ref<::PVCommentEditContextMenu> menu =
        mira::platform::make<::PVCommentEditContextMenu>(operations, dynamic_cast<PVCommentEditHandlerIOS*>(handler));
    // When the edit handler lets the menu go, the menu stops reaching it; an action still running
    // keeps the menu itself alive until it returns.
    return std::shared_ptr<talvoreader::PVCommentEditContextMenu>(
        menu.get(), [menu](talvoreader::PVCommentEditContextMenu*) { menu->editHandlerReleased(); });
  };
  services.createSelectionView =
      [](const PVSelectionViewParameters& p) -> std::shared_ptr<talvoreader::PVGenericSelectionView> {
    // Counted by Ref like the dialog above, hence the empty deleter. A missing handler is passed
    // on as a null tool handler.
    Ref<::PVGenericSelectionView> box = mira::platform::make<::PVGenericSelectionView>(
        p.frame, p.contentView, p.handler ? p.handler->getToolHandler() : nullptr, p.docViewManager, p.page,
        p.contentViewInnerOffset, p.resizeType, p.moveable, p.rulersEnabled);
    return std::shared_ptr<talvoreader::PVGenericSelectionView>(box.get(), [box](talvoreader::PVGenericSelectionView*) {});
  };
  // touch is both input and output: the calculation may move the point, and the result is written
  // back for the caller. Without a manager the answer is 0 and touch stays as it was.
  services.calculateContextMenuLocation = [](const QorRect& r, QorPoint& touch, QorDocViewManager* vm) -> int32_t {
    if (!vm) return 0;
    zq::IntegralPoint point{touch.x, touch.y};
    const int32_t arrow = PVDocViewContextMenu::calculateContextMenuLocation({r.x0, r.y0, r.x1, r.y1}, &point, vm);
    touch = {point.x, point.y};
    return arrow;
  };
  // The view is a borrowed pointer: the controller reference taken here ends on return. Null when
  // there is no manager or its controller is not a document screen.
  services.pagesView = [](QorDocViewManager* vm) -> mira::ui::View* {
    Ref<mira::platform::Object> controller = vm ? vm->getDocViewController() : nullptr;
    auto* screen = dynamic_cast<MiraDocumentViewControllerBase*>(controller.get());
    return screen ? screen->pagesView() : nullptr;
  };
  // Installed in one step after every entry is filled in, so a half-filled set is never in force.
  setCommentUIServices(std::move(services));
}

}  // namespace talvoreader
