/*
 * Shows a document's page layout and night mode in a small table and writes the user's choice
 * back. The presenter wraps the table controller in a navigation controller and shows that as a
 * popover on a tablet or as a form sheet elsewhere. The table controller reaches the document-view
 * manager through a weak document controller, reads the current mode from it and sets the new one
 * on it; with no manager a tap changes nothing. The rows are measured while the view loads, so the
 * presenter loads the view before it asks for the popover's size.
 */
#include "app/MiraDocumentModeMenu.h"

#include <algorithm>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/MiraUITableViewController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Accessibility.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/PopoverView.h"
#include "platform/uikit/TableViewCell.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/iOS/MiraApp.h"

// The list in the header is expanded a second time here, now into definitions, so a constant added
// there needs no edit in this file. BB_CONSTANTS_CLASS is defined just for that expansion.
BB_DEFINE_CONSTANTS_CLASS(MiraDocumentModeMenuViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraDocumentModeMenuViewControllerConstants
MIRA_DOCUMENT_MODE_MENU_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using C = MiraDocumentModeMenuViewControllerConstants;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::IndexPath;
using mira::ui::TableView;
using mira::ui::TableViewCell;

namespace {

// The Done button carries this string as its action and performBarButtonAction compares with it,
// so both sides have to use the constant.
constexpr const char* kDoneAction = "dismissViewController";

// A row of the layout section: the key of its localized label and the name of its image.
struct LayoutRow {
  const char* text;
  const char* image;
};
// The order is tied to the view-mode numbers: row r stands for mode r + 1, so the first entry is
// mode 1 and the second is mode 2. Swapping the entries would make a tap set the other mode.
constexpr LayoutRow kLayoutRows[] = {
    {"IDS_CONTINUOUSSCROLL_COMMAND_LABEL", "d_continuous"},
    {"IDS_FITTOSCREEN_COMMAND_LABEL", "d_singlepage"},
};

// Sets every shared property on each call, so a reused cell keeps nothing from its earlier row.
// The font must stay the one that resizeTableViewInPopover measures with.
void StyleCell(TableViewCell& cell, const char* text, const char* image) {
  cell.textLabel()->setText(talvoreader::QorGetLocalizedString(text));
  cell.textLabel()->setFont(mira::platform::Font::boldSystemFontOfSize(C::fontSize()));
  cell.imageView()->setImage(UIImage_BuildingBlocks::imageNamed(image));
  cell.imageView()->setTintColor(UIApplication_BuildingBlocks::tintColor());
  cell.accessibilityLabel = cell.textLabel()->text();
}

}  // namespace

// ---- The table ----

MiraDocumentModeMenuViewController::MiraDocumentModeMenuViewController(talvoreader::MiraWeakDocController docController)
    : docController_(std::move(docController)) {}

// The table refers back to this controller from viewDidLoad on. Both links are cleared in case
// something else keeps the table alive longer; the table is null if the view was never loaded.
MiraDocumentModeMenuViewController::~MiraDocumentModeMenuViewController() {
  if (menuTableView_) {
    menuTableView_->setDelegate(nullptr);
    menuTableView_->setDataSource(nullptr);
  }
}

MiraBaseUIPopoverController* MiraDocumentModeMenuViewController::parentController() const {
  // Null when the popover is gone, and on a phone, where presentAt sets none.
  return dynamic_cast<MiraBaseUIPopoverController*>(parentController_.lock().get());
}

void MiraDocumentModeMenuViewController::setParentController(MiraBaseUIPopoverController* popover) {
  parentController_ = popover;
}

void MiraDocumentModeMenuViewController::loadView() {
  // The height of 200 is a starting value; the flexible mask lets the table follow its container.
  menuTableView_ = make<TableView>(Rect::make(0, 0, C::defaultTableViewCellWidth(), 200), mira::ui::TableViewStyle::Grouped);
  menuTableView_->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  setView(menuTableView_.get());
}

void MiraDocumentModeMenuViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  // Delegate and data source come before the reload, and the reload before the measuring, which
  // asks the table for its sections and cells.
  menuTableView_->setDelegate(this);
  menuTableView_->setDataSource(this);
  menuTableView_->reloadData();
  resizeTableViewInPopover();
}

void MiraDocumentModeMenuViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  // Both guards are begun and ended for the same object. viewDidDisappear has to end each one
  // begun here, or it could stay in force after the menu has closed.
  MiraPreventExternalOpen::beginFor(this);
  MiraPreventToolbarFade::beginFor(this);
}

void MiraDocumentModeMenuViewController::viewDidDisappear(bool animated) {
  MiraBaseUIViewController::viewDidDisappear(animated);
  MiraPreventExternalOpen::endFor(this);
  MiraPreventToolbarFade::endFor(this);
}

void MiraDocumentModeMenuViewController::updateViewModeIndex() {
  // The row index is the mode minus one: mode 1 gives row 0 and mode 2 gives row 1. Without a
  // manager the index is UINT32_MAX, which matches no row.
  talvoreader::QorDocViewManager* vm = talvoreader::MiraDocViewManagerOf(docController_.lock());
  // Reflow (3) and two-up (5) land past the two rows: no row is checked.
  viewModeIndex_ = vm ? static_cast<uint32_t>(vm->getViewMode() - 1) : UINT32_MAX;
}

int MiraDocumentModeMenuViewController::numberOfRowsInSection(TableView&, int section) {
  // Under VoiceOver the layout section is emptied, not removed, so night mode stays section 1 and
  // the code that tests section numbers holds in both cases.
  if (section == 0) return mira::ui::UIAccessibilityIsVoiceOverRunning() ? 0 : 2;
  return 1;
}

Ref<TableViewCell> MiraDocumentModeMenuViewController::cellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
  if (indexPath.section == 0) {
    // The two kinds of row have separate reuse identifiers: a night-mode cell carries a switch,
    // which must not turn up on a layout row.
    Ref<TableViewCell> cell = table.dequeueReusableCellWithIdentifier("viewModeCell");
    if (!cell) cell = make<TableViewCell>(mira::ui::TableViewCellStyle::Default, "viewModeCell");
    cell->selectionStyle = mira::ui::TableViewCellSelectionStyle::Blue;
    // The mode is read again for each layout cell, so a reload shows a mode that was changed
    // outside this menu as well.
    updateViewModeIndex();
    // The clamp keeps the lookup inside the two entries: a row of 5 would read the second one.
    const LayoutRow& row = kLayoutRows[std::clamp(indexPath.row, 0, 1)];
    StyleCell(*cell, row.text, row.image);
    // None is set explicitly, because a reused cell may still have the checkmark from before.
    cell->setAccessoryType(viewModeIndex_ == static_cast<uint32_t>(indexPath.row)
                               ? mira::ui::TableViewCellAccessoryType::Checkmark
                               : mira::ui::TableViewCellAccessoryType::None);
    return cell;
  }
  Ref<TableViewCell> cell = table.dequeueReusableCellWithIdentifier("nightModeCell");
  if (!cell) cell = make<TableViewCell>(mira::ui::TableViewCellStyle::Default, "nightModeCell");
  cell->selectionStyle = mira::ui::TableViewCellSelectionStyle::None;
  StyleCell(*cell, "IDS_NIGHTMODE_TITLE_LABEL", "d_nightmode");
  // Each call makes a new switch, also for a reused cell. It starts from the app's present night
  // mode, and no second handler piles up on an old switch.
  auto toggle = make<mira::ui::Switch>();
  toggle->setOn(talvoreader::QorApp::Get().getNightMode());
  toggle->accessibilityLabel = cell->textLabel()->text();
  // The controller owns the table, which leads to the cell and its switch; a strong capture in the
  // handler could close that ring and leak the menu.
  mira::platform::Weak<MiraDocumentModeMenuViewController> weak(this);
  toggle->addTarget(mira::ui::ControlEventValueChanged, [weak](mira::ui::Control& c) {
    auto self = weak.lock();
    if (auto* s = dynamic_cast<mira::ui::Switch*>(&c); self && s) self->switchChanged(*s);
  });
  cell->setAccessoryView(toggle);
  return cell;
}

double MiraDocumentModeMenuViewController::heightForHeaderInSection(TableView&, int) {
  return C::tableViewHeaderHeight();
}

double MiraDocumentModeMenuViewController::heightForFooterInSection(TableView&, int section) {
  // Section 0 gets no footer of its own, as the header of section 1 already makes the gap between
  // the two.
  return section == 1 ? C::tableViewFooterHeight() : MiraBaseUITableViewControllerConstants::zeroHeightForHeaderFooter();
}

void MiraDocumentModeMenuViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
  // Night mode changes through its switch, so a tap on that row does nothing. The range check also
  // keeps the cast below to modes 1 and 2.
  if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row > 1) return;
  talvoreader::QorDocViewManager* vm = talvoreader::MiraDocViewManagerOf(docController_.lock());
  if (!vm) return;
  vm->setViewMode(static_cast<talvoreader::PDFViewMode>(indexPath.row + 1));
  viewModeIndex_ = static_cast<uint32_t>(indexPath.row);
  // The reload has to follow setViewMode: the cells ask the manager for the mode again, and that
  // moves the checkmark.
  table.reloadData();
}

void MiraDocumentModeMenuViewController::switchChanged(mira::ui::Switch& sender) {
  talvoreader::QorDocViewManager* vm = talvoreader::MiraDocViewManagerOf(docController_.lock());
  if (!vm) return;
  vm->setAnalyticsFlagStatus(4, true);
  // The preference is stored before the refresh, so that the redraw can already use the new value.
  talvoreader::QorPrefs::shared().set_nightMode(sender.isOn());
  vm->refreshDisplay();
}

void MiraDocumentModeMenuViewController::resizeTableViewInPopover() {
  const double screenWidth = MiraApplicationFrame().size.width;
  double width = C::defaultTableViewCellWidth() < screenWidth ? C::defaultTableViewCellWidth() : screenWidth;
  TableView& table = *menuTableView_;
  double height = 0;
  const int sections = numberOfSectionsInTableView(table);
  // The height is the sum of the section heights as the table reports them, so the table must have
  // been reloaded first.
  for (int s = 0; s < sections; ++s) height += table.rectForSection(s).size.height;
  mira::platform::TextStyle style;
  // Font and line count repeat what StyleCell gives the labels; a different font here would give a
  // width that the drawn text does not fit.
  style.font = mira::platform::Font::boldSystemFontOfSize(C::fontSize());
  style.numberOfLines = 1;
  double widest = 0;
  for (int s = 0; s < sections; ++s) {
    for (int r = 0; r < numberOfRowsInSection(table, s); ++r) {
      TableViewCell* cell = table.cellForRowAtIndexPath(IndexPath::indexPathForRow(r, s));
      // A row the table has no cell for counts as empty text and so adds just the base width.
      const std::string text = cell ? cell->textLabel()->text() : std::string();
      widest = std::max(widest, mira::platform::measureText(text, style).width + C::tableViewCellBaseWidth());
    }
  }
  if (widest > 0) width = widest;
  // With the default constants, a text 90 wide needs 290 and is raised to 320, one 250 wide gets
  // 450, and one 450 wide needs 650 and is cut to 600.
  width = std::clamp<double>(width, C::minWidth(), C::maxWidth());
  preferredContentSize_ = {width, height};
}

// ---- The presenter ----

MiraDocumentModeMenu::~MiraDocumentModeMenu() { mira::platform::NotificationCenter::defaultCenter().removeObserver(this); }

void MiraDocumentModeMenu::observeVoiceOver() {
  mira::platform::Weak<MiraDocumentModeMenu> weak(this);
  // A VoiceOver change closes the menu instead of updating it: the layout section goes from two
  // rows to none or back, and the size measured at load would no longer fit.
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, mira::ui::kUIAccessibilityVoiceOverStatusChanged, nullptr, [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->voiceOverStatusChanged();
      });
}

// Speaks of the popover alone; on a phone none is made and the answer is false.
bool MiraDocumentModeMenu::visible() const { return popoverController_ && popoverController_->isPopoverVisible(); }

void MiraDocumentModeMenu::presentAt(mira::platform::Point point, mira::ui::View* view,
                                     talvoreader::MiraWeakDocController docController) {
  // The member takes its copy first, because the next line moves the argument away.
  docController_ = docController;
  docMenuController_ = make<MiraDocumentModeMenuViewController>(std::move(docController));
  navigationController_ = make<MiraBaseUINavigationController>(docMenuController_.get());
  docMenuController_->navigationItem()->title = talvoreader::QorGetLocalizedString("IDS_VIEWMODES_COMMAND_LABEL");
  if (UIApplication_QorUtils::isTablet()) {
    popoverController_ = make<MiraBaseUIPopoverController>(navigationController_.get());
    docMenuController_->setParentController(popoverController_.get());
    // Asking for the view loads it and runs viewDidLoad, which measures the rows. Without this
    // call the preferred size would still be zero.
    docMenuController_->view();
    mira::platform::Size size = docMenuController_->preferredContentSize();
    // The measured height covers the table alone, and the navigation bar above it needs its own
    // share.
    size.height += mira::ui::NavigationBar::kHeight;
    popoverController_->setPopoverContentSize(size, false);
    // A rectangle of one by one at the given point serves as the anchor; the menu may open above
    // or below it.
    popoverController_->presentPopoverFromRect(Rect::make(point.x, point.y, 1, 1), view,
                                               mira::ui::PopoverArrowDirectionUp | mira::ui::PopoverArrowDirectionDown,
                                               true);
    return;
  }
  navigationController_->modalPresentationStyle = mira::ui::ModalPresentationStyle::FormSheet;
  const std::string done = talvoreader::QorGetLocalizedString("IDS_DONE_STR");
  docMenuController_->navigationItem()->setRightBarButtonItem(
      MiraBaseUIBarButtonItem::initWithTitle(done, UIBarButtonItemStyle::Plain, this, kDoneAction, done));
  // If the root is not a view controller, nothing is presented.
  if (auto* root = dynamic_cast<mira::ui::ViewController*>(talvoreader::MiraApp::getRootViewController()))
    root->presentViewController(navigationController_.get(), true);
}

void MiraDocumentModeMenu::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem&) {
  if (action == kDoneAction) dismissViewController();
}

void MiraDocumentModeMenu::dismissViewController() {
  // Done and a VoiceOver change both end here. An existing popover controller marks the tablet
  // form; otherwise the sheet is dismissed, and only while it is presented, so a repeated call
  // does no harm.
  if (popoverController_) {
    popoverController_->dismissPopoverAnimated(true);
    return;
  }
  if (navigationController_ && navigationController_->presentingViewController())
    navigationController_->dismissViewControllerAnimated(true);
}
