/*
 * Builds a small screen with one wrapped text inside a navigation controller and presents it for
 * the device at hand. presentAt makes the controller, whose title and buttons are set at creation,
 * and then either wraps it in a popover sized to the content or presents it from the application's
 * root controller. The popover path needs the view loaded first, because viewDidLoad is what fills
 * in the preferred size. While the screen is visible it holds back the toolbar's fading, from
 * viewWillAppear to viewWillDisappear.
 */
#include "app/MiraSecurityMenu.h"

#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "talvoreader/iOS/MiraApp.h"
#include "platform/graphics/Font.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/PopoverView.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"

BB_DEFINE_CONSTANTS_CLASS(MiraSecurityViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraSecurityViewControllerConstants
MIRA_SECURITY_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;

namespace {
// Inset of the text from the edges; it is taken off twice in width and height.
constexpr double kMargin = 12;

// A size override that is no size text reads as zero: the screen keeps its compiled size then.
Size ViewSize() {
  // Both sides must be positive for the override to count: 400 by 0 is dropped as a whole and
  // gives 320 by 76.
  const Size s = MiraSecurityViewControllerConstants::viewSize();
  if (s.width > 0 && s.height > 0) return s;
  return {320, 76};
}
}  // namespace

MiraSecurityViewController::MiraSecurityViewController(mira::ui::View* spawningView) : spawningView_(spawningView) {}

Ref<MiraSecurityViewController> MiraSecurityViewController::initWithSpawningView(mira::ui::View* view,
                                                                                 mira::platform::Point) {
  auto controller = make<MiraSecurityViewController>(view);
  // The bar shows the item as it is when the screen is pushed: its title and buttons are set now.
  controller->navigationItem()->title = talvoreader::QorGetLocalizedString("IDS_SECURITY_VIEW_LABEL");
  // A phone shows the screen modally and needs a button to leave it; the tablet popover gets none.
  if (!UIApplication_QorUtils::isTablet()) {
    // The controller's navigation item holds the button and the button holds this handler, so a
    // strong reference here would form a cycle and keep the controller alive.
    mira::platform::Weak<MiraSecurityViewController> weak(controller.get());
    auto done = make<mira::ui::BarButtonItem>(mira::ui::BarButtonSystemItem::Done, [weak](mira::ui::BarButtonItem&) {
      if (auto self = weak.lock()) self->dismiss();
    });
    done->accessibilityLabel = talvoreader::QorGetLocalizedString("IDS_DONE_STR");
    controller->navigationItem()->setRightBarButtonItem(done);
  }
  return controller;
}

void MiraSecurityViewController::loadView() {
  const Rect frame = UIApplication_QorUtils::isTablet() ? Rect::make(0, 0, ViewSize().width, ViewSize().height)
                                                        : mira::ui::Screen::mainScreen().bounds();
  auto root = make<mira::ui::View>(frame);
  root->setBackgroundColor(mira::platform::Color::whiteColor());
  root->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  // With the default tablet size of 320 by 76 the label gets 296 by 52. A height below 24 would
  // turn negative and is held at 0; viewDidLoad replaces the height anyway once the text is known.
  auto label = make<mira::ui::Label>(Rect::make(kMargin, kMargin, frame.size.width - 2 * kMargin,
                                                std::max(0.0, frame.size.height - 2 * kMargin)));
  label->setNumberOfLines(0);
  label->setLineBreakMode(mira::platform::LineBreakMode::ByWordWrapping);
  label->setFont(mira::platform::Font::systemFontOfSize(14));
  label->setAutoresizingMask(mira::ui::FlexibleWidth);
  root->addSubview(label.get());
  // label_ is weak: the root view's subview list keeps the label alive after this method returns.
  label_ = label;
  setView(root.get());
}

void MiraSecurityViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  // presentAt reads this after loading the view; on a phone it stays zero and is not consulted.
  if (UIApplication_QorUtils::isTablet()) preferredContentSize_ = ViewSize();
  if (mira::ui::NavigationController* nav = navigationController())
    nav->navigationBar()->setTintColor(mira::platform::Color::blackColor());
  navigationItem()->title = talvoreader::QorGetLocalizedString("IDS_SECURITY_VIEW_LABEL");
  if (mira::ui::Label* l = label()) {
    l->setText(talvoreader::QorGetLocalizedString("IDS_SECURITY_DESCRIPTION"));
    l->accessibilityLabel = l->text();
    // The text wraps from the top of the screen (under the bar on a phone).
    mira::platform::Rect f = l->frame();
    if (!UIApplication_QorUtils::isTablet()) f.origin.y = mira::ui::NavigationBar::kHeight + 20 + kMargin;
    // The width from loadView is kept and the height is measured for it, so this has to come after
    // the text and font are set.
    f.size.height = l->sizeThatFits({f.size.width, 0}).height;
    l->setFrame(f);
  }
}

void MiraSecurityViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  // The hold on the toolbar is keyed by this controller; viewWillDisappear must release it with
  // the same key.
  MiraPreventToolbarFade::beginFor(this);
}

void MiraSecurityViewController::viewWillDisappear(bool animated) {
  MiraBaseUIViewController::viewWillDisappear(animated);
  MiraPreventToolbarFade::endFor(this);
}

void MiraSecurityViewController::dismiss() {
  // The same method serves both presentations: a popover found among the ancestors is closed,
  // otherwise the modal navigation controller is dismissed, or this controller itself if it has
  // none.
  if (MiraBaseUIPopoverController* popover = popoverAncestor()) {
    popover->dismissPopoverAnimated(true);
    return;
  }
  mira::ui::NavigationController* nav = navigationController();
  (nav ? static_cast<mira::ui::ViewController*>(nav) : this)->dismissViewControllerAnimated(true);
}

Ref<mira::platform::Object> MiraSecurityMenu::presentAt(mira::platform::Point point, mira::ui::View* view) {
  auto controller = MiraSecurityViewController::initWithSpawningView(view, point);
  auto nav = make<MiraBaseUINavigationController>(controller.get());
  if (UIApplication_QorUtils::isTablet()) {
    auto popover = make<MiraBaseUIPopoverController>(nav.get());
    // Called for its effect: it loads the view and so runs viewDidLoad. Without it the preferred
    // size read next would still be zero.
    controller->view();
    // The content under the navigation bar is viewSize.
    mira::platform::Size size = controller->preferredContentSize();
    // The popover's content is the navigation controller, so the bar's height is added to keep the
    // full viewSize for the text.
    size.height += mira::ui::NavigationBar::kHeight;
    popover->setPopoverContentSize(size, false);
    // The anchor is a one-point square at the given point, with the arrow limited to up or down.
    popover->presentPopoverFromRect(Rect::make(point.x, point.y, 1, 1), view,
                                    mira::ui::PopoverArrowDirectionUp | mira::ui::PopoverArrowDirectionDown, true);
    return popover;
  }
  nav->dismissOnForceDismissUIElement = true;
  // If the root object is not a view controller nothing is presented, yet the navigation
  // controller is still returned.
  if (auto* root = dynamic_cast<mira::ui::ViewController*>(talvoreader::MiraApp::getRootViewController()))
    root->presentViewController(nav.get(), true);
  return nav;
}
