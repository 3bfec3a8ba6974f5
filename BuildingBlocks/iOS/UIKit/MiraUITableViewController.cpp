/*
 * Builds the table for one menu level, asking the delegate for a cookie's children and then for a
 * row's details as its cell is made. The children vector is borrowed: fetched once in the
 * constructor, read through childAt, and handed back when the level is cleared or destroyed.
 * Counting the rows sets emptyTable_, which the cell, selection and accessory methods consult, so
 * the count must come first. A refresh notification reloads and resizes the level whose cookie it
 * carries. Taps on the custom cell's button and on the platform's accessory end in the same push
 * of a next level.
 */
#include "BuildingBlocks/iOS/UIKit/MiraUITableViewController.h"

#include <algorithm>
#include <cstdlib>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"

BB_DEFINE_CONSTANTS_CLASS(MiraUITableViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraUITableViewControllerConstants
MIRAUITABLEVIEWCONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Notification;
using mira::platform::NotificationCenter;
using mira::platform::Object;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;
using mira::ui::IndexPath;
using mira::ui::TableView;
using mira::ui::TableViewCell;
using mira::ui::TableViewCellAccessoryType;

namespace {

// In points; moves the application frame down and is taken off its height.
constexpr double kStatusBarHeight = 20;

// Re-tints an image view's image with the application tint (the image drawn as a template).
void SetAppTintColor(mira::ui::ImageView& view) {
  // A template image is drawn from its alpha alone, so the tint set below supplies the colour. A
  // view without an image just receives the tint.
  if (Ref<mira::platform::Image> image = view.image()) {
    view.setImage(image->imageWithRenderingMode(mira::platform::ImageRenderingMode::AlwaysTemplate));
  }
  view.setTintColor(UIApplication_BuildingBlocks::tintColor());
}

}  // namespace

Rect MiraApplicationFrame() {
  const Rect screen = mira::ui::Screen::mainScreen().bounds();
  double w = screen.size.width, h = screen.size.height;
  const auto& profile = mira::ui::Screen::mainScreen().profile();
  // Compares as a number, not as text: "7.1.2" parses to 7.1 and counts as below 8, while "10.3"
  // parses to 10.3 and does not.
  const bool below8 = std::strtof(profile.systemVersion.c_str(), nullptr) < 8.0f;
  // Swapping only when the width is larger leaves portrait bounds alone. A 568 x 320 screen gives
  // a frame of 320 x 548 before system 8 and of 568 x 300 from 8 on.
  if (below8 && w > h) std::swap(w, h);
  return Rect::make(0, kStatusBarHeight, w, std::max(0.0, h - kStatusBarHeight));
}

// Wraps the bare pointer in an object so that it can travel as a notification's object; reload
// unwraps it and compares addresses.
Ref<MiraCookieValue> MiraCookieValue::valueWithPointer(const void* pointer) { return make<MiraCookieValue>(pointer); }

// ---- The custom cell ----

MiraUITableViewCell::MiraUITableViewCell(std::string reuseIdentifier)
    : TableViewCell(mira::ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

// Registers a builder under the nib name instead of loading an interface file. A name that is
// already registered is left alone, so each level may call this when its view loads.
void MiraUITableViewCell::registerNib() {
  if (mira::ui::Nib::hasNibNamed(kNibName)) return;
  mira::ui::Nib::registerBuilder(kNibName, [](Object*, mira::platform::UserInterfaceIdiom) {
    auto cell = make<MiraUITableViewCell>(MiraUITableViewControllerConstants::customCellIdentifier());
    auto label = make<mira::ui::Label>();
    label->opaque = false;
    label->setBackgroundColor(Color::clearColor());
    cell->contentView()->addSubview(label.get());
    auto button = make<mira::ui::Button>(Rect::make(0, 0, 44, 44));
    button->setHidden(true);
    // The cell owns the button through its content view and the button owns this closure, so a
    // strong reference here would be a cycle that keeps the cell alive. nextLevelAction is looked
    // up at the time of the tap, which lets the level set it after the cell is built.
    mira::platform::Weak<MiraUITableViewCell> weakCell(cell.get());
    button->addTarget(mira::ui::ControlEventTouchUpInside, [weakCell](mira::ui::Control& sender) {
      auto c = weakCell.lock();
      if (c && c->nextLevelAction) c->nextLevelAction(static_cast<mira::ui::Button&>(sender));
    });
    cell->contentView()->addSubview(button.get());
    // The cell keeps just weak references to the label and the button; being subviews of the
    // content view is what keeps them alive.
    cell->setOptionLabel(label.get());
    cell->setNextLevelButton(button.get());
    return std::vector<Ref<Object>>{cell};
  });
}

// Drops the text and arrow of the previous row. The button's hidden state and tag are not reset
// here; cellForRowAtIndexPath sets the former for each row and the latter when the row opens a
// level.
void MiraUITableViewCell::prepareForReuse() {
  TableViewCell::prepareForReuse();
  if (auto* label = optionLabel()) label->setText("");
  if (auto* button = nextLevelButton()) button->setImage(nullptr, mira::ui::ControlStateNormal);
}

// Pins the 44-point button to the right edge, centred vertically, and gives the label the rest
// after a 15-point margin. In a 320 x 44 row the button starts at x = 276 and the label is 261
// wide. The label's width stops at 0 in rows narrower than 59.
void MiraUITableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Size s = contentView()->bounds().size;
  if (auto* button = nextLevelButton()) button->setFrame(Rect::make(s.width - 44, (s.height - 44) / 2, 44, 44));
  if (auto* label = optionLabel()) label->setFrame(Rect::make(15, 0, std::max(0.0, s.width - 15 - 44), s.height));
}

// ---- A level ----

MiraUITableViewController::MiraUITableViewController(MiraCookie cookie, MiraCookieTableViewDelegate* delegate,
                                                     MiraUITableViewDelegate* tableViewDelegate,
                                                     mira::ui::NavigationController* navigationController,
                                                     mira::ui::TableViewStyle style, int32_t attributes)
    : MiraBaseUITableViewController(style),
      cookie_(cookie),
      delegateObject_(dynamic_cast<Object*>(delegate)),
      delegate_(delegate),
      tableViewDelegateObject_(dynamic_cast<Object*>(tableViewDelegate)),
      tableViewDelegate_(tableViewDelegate),
      navigationController_(navigationController),
      attributes_(attributes) {
  // The platform table controller is already the table's delegate and data source.
  if (!delegate_) MIRA_CONSISTENCY_FAILURE();
  // The pointer is kept, not a copy, so the delegate's later changes to the vector show up here.
  // It must be set before the resize below, which counts the rows.
  cookieVector_ = delegate_->childrenOfCookie(cookie_);
  resizeTableViewInPopoverAndAdjustBouncing();

  const std::optional<std::string> label = delegate_->labelForCookie(cookie_);
  // A missing or empty label becomes a single space, so the title is never an empty string.
  setTitle(label && !label->empty() ? *label : " ");

  // On a tablet the right bar item is the delegate's section image, if it supplies one; otherwise
  // the item is a Done button that closes the menu.
  if (UIApplication_QorUtils::isTablet()) {
    if (auto image = delegate_->sectionImageForCookie(cookie_)) {
      auto view = make<mira::ui::ImageView>(*image);
      SetAppTintColor(*view);
      auto item = make<mira::ui::BarButtonItem>(view.get());
      item->accessibilityLabel = title();
      navigationItem()->setRightBarButtonItem(item);
    }
  } else {
    // The controller owns the navigation item, which owns this button and its closure; the weak
    // reference avoids a cycle.
    mira::platform::Weak<MiraUITableViewController> weak(this);
    auto done = make<mira::ui::BarButtonItem>(mira::ui::BarButtonSystemItem::Done, [weak](mira::ui::BarButtonItem&) {
      if (auto self = weak.lock()) self->dismiss();
    });
    done->accessibilityLabel = talvoreader::QorGetLocalizedString("IDS_DONE_STR");
    navigationItem()->setRightBarButtonItem(done);
  }

  // Observes the refresh for whatever cookie it carries and leaves the filtering to reload. The
  // closure holds a plain this, so the destructor has to remove the observer.
  NotificationCenter::defaultCenter().addObserver(
      this, MiraUITableViewControllerConstants::notificationMiraUITableViewRefresh(), nullptr,
      [this](const Notification& n) { reload(n); });
}

Ref<MiraUITableViewController> MiraUITableViewController::initWithCookieAndStyle(
    MiraCookie cookie, MiraCookieTableViewDelegate* delegate, MiraUITableViewDelegate* tableViewDelegate,
    mira::ui::NavigationController* navigationController, mira::ui::TableViewStyle style, int32_t attributes) {
  return make<MiraUITableViewController>(cookie, delegate, tableViewDelegate, navigationController, style, attributes);
}

// The children go back while the cookie and vector members still exist. After
// clearCookieTableViewDelegate the delegate is null, so they are not released a second time.
MiraUITableViewController::~MiraUITableViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  giveChildrenBack();
  if (isViewLoaded()) {
    tableView()->setDelegate(nullptr);
    tableView()->setDataSource(nullptr);
  }
}

// The plain interface pointer cannot tell whether its target still lives, so the weak object
// reference is asked first. A delegate that is not a platform object has a null reference there
// and counts as gone.
MiraCookieTableViewDelegate* MiraUITableViewController::cookieTableViewDelegate() const {
  return delegate_ && delegateObject_.lock() ? delegate_ : nullptr;
}

MiraUITableViewDelegate* MiraUITableViewController::tableViewDelegate() const {
  return tableViewDelegate_ && tableViewDelegateObject_.lock() ? tableViewDelegate_ : nullptr;
}

// Does nothing when the delegate is gone or does not answer the release message.
void MiraUITableViewController::giveChildrenBack() {
  MiraCookieTableViewDelegate* d = cookieTableViewDelegate();
  if (d && d->answersReleaseChildrenForCookie()) d->releaseChildrenForCookie(cookie_, cookieVector_);
}

// Giving back comes first because it needs both the delegate and the vector. From here on the
// level counts as empty and its destructor has nothing left to release.
void MiraUITableViewController::clearCookieTableViewDelegate() {
  giveChildrenBack();
  cookieVector_ = nullptr;
  delegate_ = nullptr;
  delegateObject_ = mira::platform::Weak<Object>();
}

void MiraUITableViewController::dismiss() {
  if (MiraUITableViewDelegate* container = tableViewDelegate()) container->dismiss();
}

// A row outside the vector, or a level without a vector, gives a null cookie instead of an invalid
// read.
MiraCookie MiraUITableViewController::childAt(int row) const {
  return cookieVector_ && row >= 0 && size_t(row) < cookieVector_->size() ? (*cookieVector_)[size_t(row)] : nullptr;
}

// Computes the popover size and stores it as the preferred size, letting the table bounce only
// when its content is taller than the limit. A simple menu fits its widest label and its content;
// other menus take the default width, or the frame's if smaller, and a fixed share of its height.
Size MiraUITableViewController::resizeTableViewInPopoverAndAdjustBouncing() {
  using C = MiraUITableViewControllerConstants;
  const Rect frame = MiraApplicationFrame();
  double width = std::min<double>(C::defaultTableViewCellWidth(), frame.size.width);
  TableView* table = tableView();
  // Counts through the data source method, so an empty level measures as one row and emptyTable_
  // is brought up to date as well.
  const double contentHeight = numberOfRowsInSection(*table, 0) * table->rowHeight;
  double height = 0;
  MiraCookieTableViewDelegate* d = cookieTableViewDelegate();
  if (attributes_ & MiraCookieMenuAttributeSimpleMenu) {
    if (d && cookieVector_ && !cookieVector_->empty()) {
      mira::platform::TextStyle style;
      style.font = mira::platform::Font::boldSystemFontOfSize(C::fontSize());
      double widest = 0;
      for (MiraCookie child : *cookieVector_) {
        const std::optional<std::string> label = d->labelForCookie(child);
        // Children without a label do not count. If none has one, widest stays 0 and the default
        // width is kept.
        if (!label) continue;
        double w = mira::platform::measureText(*label, style).width;
        const std::optional<float> base = d->baseWidthForCookie(child);
        // The base width is the room a row needs besides its text. A label measuring 100 with the
        // default base of 102 asks for 202, unless the delegate gives its own base for that
        // cookie.
        w += base ? *base : C::simpleMenusTableViewCellBaseWidth();
        widest = std::max(widest, w);
      }
      if (widest != 0) width = widest;
    }
    Rect interfaceFrame = frame;
    const auto orientation = mira::platform::Application::shared().statusBarOrientation();
    const bool landscape = orientation == mira::platform::InterfaceOrientation::LandscapeLeft ||
                           orientation == mira::platform::InterfaceOrientation::LandscapeRight;
    const bool below8 = std::strtof(mira::ui::Screen::mainScreen().profile().systemVersion.c_str(), nullptr) < 8.0f;
    // Before system 8 the application frame comes in portrait terms, so in landscape its sides are
    // exchanged to match what is on screen.
    if (landscape && below8) std::swap(interfaceFrame.size.width, interfaceFrame.size.height);
    const double limit = interfaceFrame.size.width * C::maxHeightPercentageOfScreenHeight();
    table->bounces = contentHeight > limit;
    height = contentHeight > limit ? limit : contentHeight;
  } else {
    const double limit = frame.size.height * C::maxHeightPercentageOfScreenHeight();
    // The height does not shrink with the content. In a frame 548 high the limit is about 365, so
    // with 44-point rows 8 rows (352) stay still and 9 rows (396) bounce.
    height = limit;
    table->bounces = contentHeight > limit;
  }
  preferredContentSize_ = {width, height};
  return preferredContentSize_;
}

void MiraUITableViewController::reload(const Notification& notification) {
  auto* value = dynamic_cast<MiraCookieValue*>(notification.object.get());
  // Cookies match by address, so a refresh for another level, or one whose object is not a
  // MiraCookieValue, is ignored. The vector is not fetched again: a delegate must change its
  // children in place for the reload to show them.
  if (!value || value->pointerValue() != static_cast<const void*>(cookie_)) return;
  tableView()->reloadData();
  resizeTableViewInPopoverAndAdjustBouncing();
}

void MiraUITableViewController::viewDidLoad() {
  MiraBaseUITableViewController::viewDidLoad();
  MiraUITableViewCell::registerNib();
  // Both kinds of cell are registered whatever the attributes are; cellForRowAtIndexPath picks the
  // identifier by the custom cell bit.
  tableView()->registerNib(MiraUITableViewCell::kNibName, MiraUITableViewControllerConstants::customCellIdentifier());
  tableView()->registerDefaultCellClass(MiraUITableViewControllerConstants::defaultCellIdentifier());
}

int MiraUITableViewController::numberOfRowsInSection(TableView&, int) {
  // The vector belongs to the delegate: once the delegate is gone (or took it back) the level is
  // empty rather than reading it.
  const size_t n = cookieVector_ && cookieTableViewDelegate() ? cookieVector_->size() : 0;
  // Kept for the other methods, because an empty level still reports one row: a blank placeholder
  // that must not be treated as a child.
  emptyTable_ = n == 0;
  return emptyTable_ ? 1 : int(n);
}

// Fills a dequeued cell that may still show another row, so texts, images, button visibility and
// accessory are set or cleared explicitly. In custom mode the label comes from the cell's own
// interface and there is no image view.
Ref<TableViewCell> MiraUITableViewController::cellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
  using C = MiraUITableViewControllerConstants;
  const bool custom = attributes_ & MiraCookieMenuAttributeCustomCell;
  Ref<TableViewCell> cell =
      table.dequeueReusableCellWithIdentifier(custom ? C::customCellIdentifier() : C::defaultCellIdentifier(), indexPath);
  auto* customCell = dynamic_cast<MiraUITableViewCell*>(cell.get());
  if (custom && !customCell) MIRA_CONSISTENCY_FAILURE();
  mira::ui::Label* label = custom ? customCell->optionLabel() : cell->textLabel();
  mira::ui::ImageView* imageView = custom ? nullptr : cell->imageView();
  MiraCookieTableViewDelegate* d = cookieTableViewDelegate();
  // A level whose delegate is gone shows an empty level.
  if (emptyTable_ || !d) {
    if (label) label->setText("");
    if (imageView) imageView->setImage(nullptr);
    if (custom && customCell->nextLevelButton()) customCell->nextLevelButton()->setHidden(true);
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    return cell;
  }
  const MiraCookie child = childAt(indexPath.row);
  const std::optional<bool> hasChildren = d->cookieHasChildren(child);
  const bool opens = hasChildren && *hasChildren;
  if (custom) {
    if (mira::ui::Button* button = customCell->nextLevelButton()) {
      // Hidden first, since a reused cell may come from a row that did have a next level.
      button->setHidden(true);
      if (opens) {
        // The tag carries the row to touchUpInAccessoryViewAction, which sees nothing but the
        // button. It is renewed each time the cell is given to a row that opens a level.
        button->tag = indexPath.row;
        mira::platform::Weak<MiraUITableViewController> weak(this);
        customCell->nextLevelAction = [weak](mira::ui::Button& sender) {
          if (auto self = weak.lock()) self->touchUpInAccessoryViewAction(&sender);
        };
        button->accessibilityLabel = talvoreader::QorGetLocalizedString("IDS_BOOKMARK_NEXTLEVEL_ACCESSIBILITY_LABEL");
        button->setImage(UIImage_BuildingBlocks::imageNamed(MiraUITableViewCell::kNextLevelImageName),
                         mira::ui::ControlStateNormal);
        button->setHidden(false);
      }
    }
  }
  if (const std::optional<std::string> text = d->labelForCookie(child); text && label) {
    label->setText(*text);
    label->setFont(mira::platform::Font::systemFontOfSize(C::fontSize()));
  } else if (label) {
    label->setText("");
  }
  // A disabled entry is greyed and takes no highlight; only a delegate that answers the question
  // changes the cell's own look.
  if (const std::optional<bool> enabled = d->isEnabledForCookie(child)) {
    if (label) label->setTextColor(*enabled ? Color::blackColor() : Color::lightGrayColor());
    cell->selectionStyle = *enabled ? mira::ui::TableViewCellSelectionStyle::Default : mira::ui::TableViewCellSelectionStyle::None;
  }
  if (imageView) {
    // Cleared before asking, so that a row without an image does not keep the one of the cell's
    // previous row. The highlighted image is asked for only when there is a normal one.
    imageView->setImage(nullptr);
    imageView->setHighlightedImage(nullptr);
    if (auto image = d->imageForCookie(child)) {
      imageView->setImage(*image);
      SetAppTintColor(*imageView);
      if (auto highlighted = d->highlightedImageForCookie(child)) {
        imageView->setHighlightedImage(*highlighted ? (*highlighted)->imageWithRenderingMode(
                                                          mira::platform::ImageRenderingMode::AlwaysTemplate)
                                                    : nullptr);
      }
    }
  }
  // A row that opens a level shows that instead of a check mark, so its checked state is not asked
  // for. A custom cell has its own button for this and takes no platform accessory.
  if (opens) {
    cell->setAccessoryType(attributes_ & MiraCookieMenuAttributeDetailDisclosure
                               ? TableViewCellAccessoryType::DetailDisclosureButton
                               : TableViewCellAccessoryType::DisclosureIndicator);
    if (custom) cell->setAccessoryType(TableViewCellAccessoryType::None);
    return cell;
  }
  const std::optional<bool> checked = d->isCheckedForCookie(child);
  cell->setAccessoryType(checked && *checked ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
  return cell;
}

void MiraUITableViewController::willDisplayCell(TableView&, TableViewCell& cell, IndexPath indexPath) {
  if (!(attributes_ & MiraCookieMenuAttributeAlternatingRows)) return;
  // Read once, on the first striped row, and then shared by all levels. Row 0 is dark, row 1
  // light, and so on.
  static const Color light = MiraUITableViewControllerConstants::tableViewAlternatingLightBackground();
  static const Color dark = MiraUITableViewControllerConstants::tableViewAlternatingDarkBackground();
  cell.setBackgroundColor(indexPath.row % 2 ? light : dark);
}

// Only an explicit false disables a row. The placeholder row and a level whose delegate is gone
// answer false here, so didSelectRowAtIndexPath has its own check for the empty table.
bool MiraUITableViewController::rowIsDisabled(int row) const {
  MiraCookieTableViewDelegate* d = cookieTableViewDelegate();
  if (emptyTable_ || !d) return false;
  const std::optional<bool> enabled = d->isEnabledForCookie(childAt(row));
  return enabled && !*enabled;
}

bool MiraUITableViewController::shouldHighlightRowAtIndexPath(TableView&, IndexPath indexPath) {
  return !rowIsDisabled(indexPath.row);
}

std::optional<IndexPath> MiraUITableViewController::willSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
  // No index path means that the row is not selected.
  if (rowIsDisabled(indexPath.row)) return std::nullopt;
  return indexPath;
}

void MiraUITableViewController::didSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
  if (emptyTable_ || rowIsDisabled(indexPath.row)) return;
  const MiraCookie child = childAt(indexPath.row);
  // Closing the menu may release this level too, so it is kept alive until the end. The child and
  // the delegate are read into locals before dismiss, and the action uses only those.
  Ref<MiraUITableViewController> keep(this);
  // The delegate is held for the action: closing the menu may release the last level.
  Ref<Object> delegateObject = delegateObject_.lock();
  MiraCookieTableViewDelegate* d = delegateObject ? delegate_ : nullptr;
  dismiss();
  // With the delegate gone the menu has still been closed, but there is no action to run.
  if (!d) return;
  if (MiraCookieAction action = d->actionForCookie(child)) action(delegateObject.get(), child);
}

// Both accessory paths end here. The delegate is asked again whether the row has children, and
// only a clear yes builds the next level, which inherits the delegate, container, navigation
// controller and attributes. Without a navigation controller nothing is pushed.
void MiraUITableViewController::accessoryButtonTapped(int32_t row) {
  if (emptyTable_) return;
  MiraCookieTableViewDelegate* d = cookieTableViewDelegate();
  if (!d) return;
  const MiraCookie child = childAt(row);
  const std::optional<bool> hasChildren = d->cookieHasChildren(child);
  if (!hasChildren || !*hasChildren) return;
  mira::ui::NavigationController* nav = navigationController();
  auto next = initWithCookieAndStyle(child, d, tableViewDelegate(), nav, mira::ui::TableViewStyle::Plain, attributes_);
  next->setNavigationController(nav);
  if (nav) nav->pushViewController(next.get(), true);
}

void MiraUITableViewController::touchUpInAccessoryViewAction(Object* sender) {
  auto* button = dynamic_cast<mira::ui::Button*>(sender);
  if (sender && !button) MIRA_CONSISTENCY_FAILURE();
  // A null sender stands for row 0.
  accessoryButtonTapped(button ? button->tag : 0);
}

void MiraUITableViewController::accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath indexPath) {
  accessoryButtonTapped(indexPath.row);
}

double MiraUITableViewController::heightForFooterInSection(TableView&, int) {
  // Together with the empty view below, this leaves the section footer with practically no visible
  // height.
  return MiraUITableViewControllerConstants::shortFooterHeight();
}

Ref<mira::ui::View> MiraUITableViewController::viewForFooterInSection(TableView&, int) {
  return make<mira::ui::View>();
}
