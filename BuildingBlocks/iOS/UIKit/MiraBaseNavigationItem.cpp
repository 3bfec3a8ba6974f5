#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/NavigationController.h"
#include "strings/LocalizedString.h"

BB_DEFINE_CONSTANTS_CLASS(MiraBaseNavigationItemStackConstants)
#define BB_CONSTANTS_CLASS MiraBaseNavigationItemStackConstants
MIRA_BASE_NAVIGATION_ITEM_STACK_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::make;
using mira::platform::Ref;
using mira::ui::BarButtonItem;
using mira::ui::ViewController;

// ---- the item ----

MiraBaseNavigationItem::MiraBaseNavigationItem() : customToolbarItemsAlignment(MiraToolbarItemsAlignmentDistributed) {}

MiraBaseNavigationItem::MiraBaseNavigationItem(ViewController* controller, std::string t)
    : NavigationItem(std::move(t)), customToolbarItemsAlignment(MiraToolbarItemsAlignmentDistributed),
      controller_(controller) {}

MiraBaseNavigationItem::MiraBaseNavigationItem(ViewController* controller) : controller_(controller) {}

MiraBaseNavigationItem::MiraBaseNavigationItem(ViewController* controller, const BarItems& right, const BarItems& left,
                                               const std::optional<BarItems>& toolbar, int32_t alignment,
                                               std::optional<std::string> imageName, bool addToggleButton)
    : MiraBaseNavigationItem(controller) {
  navBarCustomImageName = std::move(imageName);
  setRightBarButtonItems(right, left, toolbar, alignment, addToggleButton);
}

namespace {
// The action name of a bar item: a labelled item's own; plain items (spaces) carry none.
std::string ActionOf(const BarButtonItem& item) {
  if (auto* labelled = dynamic_cast<const MiraBaseUIBarButtonItem*>(&item)) return labelled->action();
  return {};
}
}  // namespace

MiraBaseNavigationItem::BarItems MiraBaseNavigationItem::filter(const BarItems& items) {
  BarItems passed;
  for (const Ref<BarButtonItem>& item : items) {
    if (!item) MIRA_CONSISTENCY_FAILURE();
    if (canPerformAction(ActionOf(*item))) passed.push_back(item);
  }
  return passed;
}

void MiraBaseNavigationItem::setRightBarButtonItems(const BarItems& right, const BarItems& left,
                                                   const std::optional<BarItems>& toolbar, int32_t alignment,
                                                   bool addToggleButton) {
  rightBarButtonItems = filter(right);
  BarItems leftPassed = filter(left);
  if (addToggleButton && canPerformAction(kToggleAction)) {
    auto toggleItem = MiraBaseUIBarButtonItem::initWithImage(
        UIImage_BuildingBlocks::imageNamed("m_hamburger"), nullptr, UIBarButtonItemStyle::Plain, this, kToggleAction,
        talvoreader::QorGetLocalizedString("IDS_TOGGLE_SHOW_ACCESSIBILITY_LABEL"));
    leftPassed.insert(leftPassed.begin(), toggleItem);
  }
  leftBarButtonItems = std::move(leftPassed);
  toolbarButtonItems_ = toolbar;
  customToolbarItemsAlignment = alignment;
}

bool MiraBaseNavigationItem::canPerformAction(const std::string& action) {
  if (action == kToggleAction) return !UIApplication_QorUtils::isTablet();
  return true;
}

void MiraBaseNavigationItem::toggle(mira::platform::Object* /*sender*/) {
  mira::platform::ApplicationDelegate* delegate = mira::platform::Application::shared().delegate();
  if (!delegate) return;
  auto* browser = dynamic_cast<MiraFileBrowserProtocol*>(delegate);
  if (!browser) MIRA_CONSISTENCY_FAILURE();
  browser->toggleFileBrowserLeftView();
}

void MiraBaseNavigationItem::performBarButtonAction(const std::string& action, BarButtonItem& sender) {
  if (action == kToggleAction) toggle(&sender);
}

mira::platform::Color MiraBaseNavigationItem::tintColor() const { return UIApplication_BuildingBlocks::tintColor(); }

MiraCoachmarkProtocol* MiraBaseNavigationItem::coachmarkDelegate() const {
  return dynamic_cast<MiraCoachmarkProtocol*>(controller());
}

// ---- the stack ----

MiraBaseNavigationItemStack::MiraBaseNavigationItemStack(ViewController* controller,
                                                         MiraBaseNavigationItem* defaultItem)
    : controller_(controller) {
  setTopNavigationItem(defaultItem);
}

MiraBaseNavigationItem* MiraBaseNavigationItemStack::topNavigationItem() const {
  return stack_.empty() ? nullptr : stack_.back().get();
}

void MiraBaseNavigationItemStack::setTopNavigationItem(MiraBaseNavigationItem* item) {
  if (!item) MIRA_CONSISTENCY_FAILURE();
  stack_.emplace_back(item);
  copyOntoController(*item);
  updateVisibilityStatus(item);
}

void MiraBaseNavigationItemStack::pushNavigationItem(MiraBaseNavigationItem* item) {
  if (stack_.empty()) MIRA_CONSISTENCY_FAILURE();
  setTopNavigationItem(item);
}

void MiraBaseNavigationItemStack::popNavigationItem(MiraBaseNavigationItem* item) {
  if (stack_.size() < 2 || stack_.back().get() != item) MIRA_CONSISTENCY_FAILURE();
  stack_.pop_back();
  MiraBaseNavigationItem* top = stack_.back().get();
  copyOntoController(*top);
  updateVisibilityStatus(top);
}

void MiraBaseNavigationItemStack::copyOntoController(MiraBaseNavigationItem& item) {
  Ref<ViewController> controller = controller_.lock();
  if (!controller) return;
  mira::ui::NavigationItem* target = controller->navigationItem();
  target->titleView = item.titleView;
  controller->setTitle(item.title);
  target->rightBarButtonItems = item.rightBarButtonItems;
  target->leftBarButtonItems = item.leftBarButtonItems;
  target->hidesBackButton = item.hidesBackButton;
  target->leftItemsSupplementBackButton = item.leftItemsSupplementBackButton;
  target->prompt = item.prompt;
  controller->accessibilityHint = item.accessibilityHint;
  // The bar shows the copied items at once.
  if (mira::ui::NavigationController* nav = controller->navigationController(); nav && nav->isViewLoaded()) {
    mira::ui::NavigationBar* bar = nav->navigationBar();
    bar->setItems(bar->items());
  }
}

void MiraBaseNavigationItemStack::updateVisibilityStatus(MiraBaseNavigationItem* item) {
  Ref<ViewController> controller = controller_.lock();
  if (!controller) return;
  bool hidden = true;
  if (item->toolbarButtonItems()) {
    setupToolbarButtonItemsForNavigationItem(item);
    hidden = controller->toolbarItems.empty();
  } else {
    controller->setToolbarItems({}, false);
  }
  if (mira::ui::NavigationController* nav = controller->navigationController()) {
    // Hidden first, so a toolbar that stays slides in again with the new state.
    nav->setToolbarHidden(true, false);
    nav->setToolbarHidden(hidden, true);
  }
}

void MiraBaseNavigationItemStack::setupToolbarButtonItemsForNavigationItem(MiraBaseNavigationItem* item) {
  Ref<ViewController> controller = controller_.lock();
  if (!controller || !item) return;
  mira::ui::NavigationController* nav = controller->navigationController();
  mira::ui::Toolbar* toolbar = nav ? nav->toolbar() : nullptr;
  const double toolbarHeight = toolbar ? toolbar->frame().size.height : 0;
  const int32_t alignment = item->customToolbarItemsAlignment;
  const bool distributed = alignment == MiraToolbarItemsAlignmentDistributed;

  MiraBaseNavigationItem::BarItems list;
  for (const Ref<BarButtonItem>& button : item->toolbarButtonItems().value_or(MiraBaseNavigationItem::BarItems{})) {
    if (!button) MIRA_CONSISTENCY_FAILURE();
    if (!item->canPerformAction(ActionOf(*button))) continue;
    if (distributed) list.push_back(BarButtonItem::flexibleSpace());
    if (mira::ui::View* custom = button->customView()) {
      const mira::platform::Rect f = custom->frame();
      custom->setFrame(mira::platform::Rect::make(f.origin.x, f.origin.y, f.size.width, toolbarHeight));
    }
    list.push_back(button);
    list.push_back(distributed ? BarButtonItem::flexibleSpace()
                               : BarButtonItem::fixedSpace(MiraBaseNavigationItemStackConstants::buttonGap()));
  }
  if (!list.empty()) {
    if (alignment == MiraToolbarItemsAlignmentRight) list.insert(list.begin(), BarButtonItem::flexibleSpace());
    if (alignment == MiraToolbarItemsAlignmentLeft) list.push_back(BarButtonItem::flexibleSpace());
  }
  if (toolbar) {
    toolbar->barTintColor = item->barTintColor();
    toolbar->setTintColor(item->tintColor());
    toolbar->translucent = item->toolbarIsTranslucent();
    // The bar is drawn again in its new colour, not kept as it was last drawn.
    toolbar->setNeedsDisplay();
  }
  controller->setToolbarItems(std::move(list), true);
}

void MiraBaseNavigationItemStack::willAppear() {
  Ref<ViewController> controller = controller_.lock();
  MiraBaseNavigationItem* top = topNavigationItem();
  if (!controller || !top) return;
  const size_t count = controller->toolbarItems.size();
  if (mira::ui::NavigationController* nav = controller->navigationController()) {
    nav->setNavigationBarHidden(false, false);
    nav->setToolbarHidden(count == 0, false);
  }
  if (top->navBarCustomImageName) setupNavigationBarCustomImage();
  top->willAppear();
}

void MiraBaseNavigationItemStack::willDisappear() {
  if (MiraBaseNavigationItem* top = topNavigationItem()) top->willDisappear();
}

void MiraBaseNavigationItemStack::didDisappear() {
  if (MiraBaseNavigationItem* top = topNavigationItem()) top->didDisappear();
}

void MiraBaseNavigationItemStack::setupNavigationBarCustomImage() {
  Ref<ViewController> controller = controller_.lock();
  MiraBaseNavigationItem* top = topNavigationItem();
  if (!controller || !top || !top->navBarCustomImageName) return;
  mira::ui::NavigationController* nav = controller->navigationController();
  if (!nav) return;
  mira::ui::NavigationBar* bar = nav->navigationBar();
  bar->backgroundImage = UIImage_BuildingBlocks::stretchableImageNamed(*top->navBarCustomImageName);
  bar->shadowImage = mira::platform::Image::blank(1, 1);
  bar->setNeedsDisplay();
}
