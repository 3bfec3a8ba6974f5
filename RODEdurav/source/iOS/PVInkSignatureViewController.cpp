/*
 * Puts an ink view on a full screen, loads the stored ink into it and turns each of the two bar
 * buttons into one call on the ink handler. The layout builder reaches the document view through
 * the controller's handler, so the handler must be set before the view loads. Either button sets a
 * flag and calls the handler once the dismissal has completed. viewDidDisappear reads that flag
 * and ends the creation itself only when neither button was pressed.
 */
#include "RODEdurav/source/iOS/PVInkSignatureViewController.h"

#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "RODEdurav/source/iOS/PVInkCommentView.h"
#include "RODEdurav/source/iOS/PVInkSignatureCommentHandlerIOS.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"

// Defined inside the namespace: the class name, which begins every override key and notification
// name, carries no qualification.
namespace talvoreader {
// The header's list is expanded here a second time, with the definition macro, so a new constant
// is added in that list alone.
BB_DEFINE_CONSTANTS_CLASS(PVInkSignatureViewControllerConstants)
#define BB_CONSTANTS_CLASS PVInkSignatureViewControllerConstants
PV_INK_SIGNATURE_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS
}  // namespace talvoreader

namespace talvoreader {

namespace {

using mira::platform::make;
using mira::platform::Ref;

constexpr const char* kLayoutTablet = "PVInkSignatureViewController_iPad";
constexpr const char* kLayoutPhone = "PVInkSignatureViewController_iPhone";

// Both layouts: a white screen-sized view whose drawing view fills it (the navigation bar is the
// navigation controller's, above it).
std::vector<Ref<mira::platform::Object>> buildLayout(mira::platform::Object* owner) {
  // The drawing view needs the document view manager and its controller, so an owner that cannot
  // lead to a manager stops the program here.
  auto* controller = dynamic_cast<PVInkSignatureViewController*>(owner);
  PVInkCommentHandlerIOS* handler = controller ? controller->inkCommentHandler() : nullptr;
  QorDocViewManager* vm = handler ? handler->getDocViewManager() : nullptr;
  if (!vm) MIRA_CONSISTENCY_FAILURE();
  const mira::platform::Rect screen = mira::ui::Screen::mainScreen().bounds();
  auto root = make<mira::ui::View>(screen);
  root->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  auto drawing = make<PVInkCommentView>(screen, vm->getDocViewController().get(), vm);
  drawing->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  root->addSubview(drawing.get());
  // The order matters: loadView takes the first object as the controller's view and finds the
  // drawing view among the rest by its type.
  return {root, drawing};
}

}  // namespace

void PVInkSignatureViewController::registerLayouts() {
  // The initialiser of a function-local static runs once, so later controllers find both names
  // registered already.
  static const bool registered = [] {
    for (const char* name : {kLayoutTablet, kLayoutPhone}) {
      mira::ui::Nib::registerBuilder(name, [](mira::platform::Object* owner, mira::platform::UserInterfaceIdiom) {
        return buildLayout(owner);
      });
    }
    return true;
  }();
  (void)registered;
}

Ref<PVInkSignatureViewController> PVInkSignatureViewController::initWithInkCommentHandler(
    PVInkCommentHandlerIOS* handler) {
  return make<PVInkSignatureViewController>(handler);
}

PVInkSignatureViewController::PVInkSignatureViewController(PVInkCommentHandlerIOS* handler) : handler_(handler) {
  registerLayouts();
  // forceDismiss returns at once while this flag is false.
  dismissOnForceDismissUIElement = true;
}

PVInkSignatureViewController::~PVInkSignatureViewController() = default;

void PVInkSignatureViewController::loadView() {
  const char* name = UIApplication_QorUtils::isTablet() ? kLayoutTablet : kLayoutPhone;
  const auto objects = mira::ui::Nib::loadNibNamed(name, this);
  auto* root = objects.empty() ? nullptr : dynamic_cast<mira::ui::View*>(objects[0].get());
  if (!root) MIRA_CONSISTENCY_FAILURE();
  for (const auto& object : objects) {
    // The member is weak. The vector keeps the drawing view alive during the load, and afterwards
    // the root view does, having it as a subview.
    if (auto* drawing = dynamic_cast<PVInkCommentView*>(object.get())) drawingView_ = drawing;
  }
  setView(root);
}

void PVInkSignatureViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  analytics.track(analytics.constants().get_SIGNATURE_VIEW_LOADED());

  // The bar items belong to this controller, so a strong capture in their callbacks would form a
  // cycle and the controller would never be freed.
  mira::platform::Weak<PVInkSignatureViewController> weak(this);
  navigationItem()->setLeftBarButtonItem(
      make<mira::ui::BarButtonItem>(mira::ui::BarButtonSystemItem::Cancel, [weak](mira::ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->cancelButtonPressed();
      }));
  const std::string save = PVGetLocalizedString("IDS_SAVE_STR");
  auto saveItem = make<mira::ui::BarButtonItem>(save, [weak](mira::ui::BarButtonItem&) {
    if (auto self = weak.lock()) self->doneButtonPressed();
  });
  saveItem->accessibilityLabel = save;
  navigationItem()->setRightBarButtonItem(saveItem);
  setTitle(PVGetLocalizedString("IDS_SIGNATURE_TOOLBAR_TITLE"));

  QorDocViewManager* vm = handler_ ? handler_->getDocViewManager() : nullptr;
  if (vm) {
    auto* docController = dynamic_cast<mira::ui::ViewController*>(vm->getDocViewController().get());
    // Asking a controller for its view loads it, so the frame is copied only from a view that
    // already exists.
    if (docController && docController->isViewLoaded()) view()->setFrame(docController->view()->frame());
  }
  if (PVInkCommentView* drawing = inkSignatureDrawingView()) {
    drawing->shouldShowContextMenu = true;
    const mira::platform::Color black{0, 0, 0, 1};
    const float width = PVInkSignatureViewControllerConstants::strokeWidth();
    // With stored ink the stroke is configured first and the list is then moved into the view;
    // without it the view starts empty.
    if (auto saved = PVInkSignatureCommentHandlerIOS::savedSignatureInkList()) {
      drawing->configureStrokeWidth(width, black, false, true);
      drawing->setInkList(std::move(*saved));
    } else {
      drawing->configureStrokeWidth(width, black, true, true);
    }
  }
  view()->setBackgroundColor(mira::platform::Color::white(1));
}

void PVInkSignatureViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  if (PVInkCommentView* drawing = inkSignatureDrawingView()) {
    // The drawing area fills the screen below the navigation bar as the stack laid it out (in
    // signature mode the drawing view keeps its size on later changes).
    drawing->setFrame(view()->bounds());
    drawing->redrawPath(nullptr);
  }
}

// After a button press the dismissal's completion calls the handler, so a call from here as well
// would end the creation twice, or end one that Save is about to finish.
void PVInkSignatureViewController::viewDidDisappear(bool animated) {
  MiraBaseUIViewController::viewDidDisappear(animated);
  // Dismissed without either button (a forced dismissal): the creation ends.
  if (!doneOrCancelButtonWasPressed && handler_) handler_->endCreation();
}

void PVInkSignatureViewController::forceDismiss() {
  if (!dismissOnForceDismissUIElement) return;
  // The navigation controller is what was presented, so it is the one to dismiss; a screen shown
  // without one dismisses itself. The button flag stays false, which leaves ending the creation to
  // viewDidDisappear.
  if (mira::ui::NavigationController* nav = navigationController()) {
    nav->dismissViewControllerAnimated(false);
  } else {
    dismissViewControllerAnimated(false);
  }
}

void PVInkSignatureViewController::dismissThen(void (PVInkCommentHandlerIOS::*then)()) {
  // Set before the dismissal starts, because viewDidDisappear reads it while the screen goes away.
  doneOrCancelButtonWasPressed = true;
  mira::platform::Weak<PVInkSignatureViewController> weak(this);
  auto completion = [weak, then] {
    auto self = weak.lock();
    // Controller and handler are looked at when the animation has ended, not when the button was
    // pressed; if either has gone by then, nothing is called.
    if (self && self->handler_) (self->handler_->*then)();
  };
  mira::ui::ViewController* presented = navigationController();
  if (!presented) presented = this;
  presented->dismissViewControllerAnimated(true, completion);
}

void PVInkSignatureViewController::doneButtonPressed() { dismissThen(&PVInkCommentHandlerIOS::finishCreation); }

void PVInkSignatureViewController::cancelButtonPressed() { dismissThen(&PVInkCommentHandlerIOS::endCreation); }

}  // namespace talvoreader
