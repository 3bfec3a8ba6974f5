/*
 * Dresses the sources pane's navigation bar: no buttons, a header image as title, and an opaque
 * tint. Styling runs at construction and again on every appearance, since the pane may have no
 * navigation controller the first time.
 */
#include "reader_ios_src/MiraSourcesListNavigationItem.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

BB_DEFINE_CONSTANTS_CLASS(MiraSourcesListNavigationItemConstants)
#define BB_CONSTANTS_CLASS MiraSourcesListNavigationItemConstants
MIRASOURCESLISTNAVIGATIONITEM_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

MiraSourcesListNavigationItem::MiraSourcesListNavigationItem(mira::ui::ViewController* pane) : MiraBaseNavigationItem(pane) {
  navBarCustomImageName = "m_sidemenu";
  setRightBarButtonItems({}, {}, BarItems{}, MiraToolbarItemsAlignmentDistributed, false);
  styleNavigationBar();
  // Must come before the title view is assigned, because it creates the image view that becomes
  // the title.
  setupProductIcon();
  titleView = productIcon_;
}

void MiraSourcesListNavigationItem::styleNavigationBar() {
  mira::ui::ViewController* pane = controller();
  mira::ui::NavigationController* nav = pane ? pane->navigationController() : nullptr;
  // Without a pane or a navigation controller there is no bar to style yet, so the call ends
  // quietly and willAppear() tries again.
  if (!nav) return;
  mira::ui::NavigationBar* bar = nav->navigationBar();
  bar->barTintColor = MiraSourcesListNavigationItemConstants::barTintColor();
  bar->translucent = false;
  bar->setNeedsDisplay();
}

// A pane whose view loaded before it joined its navigation stack gets its bar here.
void MiraSourcesListNavigationItem::willAppear() { styleNavigationBar(); }

void MiraSourcesListNavigationItem::setupProductIcon() {
  productIcon_ = mira::platform::make<mira::ui::ImageView>(UIImage_BuildingBlocks::imageNamed("d_sideheader"));
  productIcon_->setContentScaleFactor(mira::ui::Screen::mainScreen().scale());
  productIcon_->accessibilityLabel = "Mira";
}
