/*
 * Runs the pane that lists the root items in three sections and keeps one of them selected. The
 * contents provider builds the sections, the delivery stores them and reloads the table, and the
 * selection is then restored from lastSelectedItem_, which outlives reloads. Selections made in
 * code go through selectIndexPath(), which runs the same handler as a tap but with analytics off.
 * The Outbox row comes and goes with its queue, and the index paths around it are adjusted to
 * match. Orientation changes are tracked while the pane is on screen and the application is
 * active.
 */
#include "reader_ios_src/MiraSourcesListViewController.h"

#include "BuildingBlocks/iOS/Categories/NSNotification+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "Services/QorServicesManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraSourceListCellView.h"
#include "reader_ios_src/MiraSourcesListNavigationItem.h"
#include "reader_ios_src/OutboxFileEntryCellView.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"

BB_DEFINE_CONSTANTS_CLASS(MiraSourcesListViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraSourcesListViewControllerConstants
MIRASOURCESLISTVIEWCONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::IndexPath;
using mira::ui::TableView;
using Constants = MiraSourcesListViewControllerConstants;

namespace {

constexpr const char* kCellIdentifier = "sourceListCell";
constexpr const char* kOutboxStatusNib = "MiraOutboxCellStatusView";
// The left pane's width on a tablet and on a phone.
constexpr double kLeftPaneWidthPad = 300;
constexpr double kLeftPaneWidthPhone = 230;

bool IsTablet() { return talvoreader::QorApp::Get().isTablet(); }

// Restores the pane's analytics flag however the selection ends.
class SelectionWithoutAnalytics {
 public:
  // Holds a reference to the pane's flag, so the pane must outlive this object.
  explicit SelectionWithoutAnalytics(bool& flag) : flag_(flag) { flag_ = false; }
  ~SelectionWithoutAnalytics() { flag_ = true; }

 private:
  bool& flag_;
};

// A null entry gives a null cast, so it counts as not being the Outbox.
bool IsOutbox(const MiraFileInfo* entry) { return dynamic_cast<const MiraOutboxFileInfo*>(entry) != nullptr; }

}  // namespace

// --- contents ---

void MiraRootFoldersContents::generateFileList() {
  // The order matters: didSelectRowAtIndexPath() picks its analytics event by section and row, so
  // Documents must stay at row 0 and the Outbox, when present, at row 3. A new or moved item needs
  // the matching change there.
  MiraFileInfoArray first = {MiraDocumentsRootFileInfo::shared(), MiraCobaltfenRootFileInfo::shared(),
                             MiraRecentFilesEverywhereRootFileInfo::shared()};
  if (QorServicesManager::shared().shouldContainOutbox()) first.push_back(MiraOutboxFileInfo::shared());
  sections_ = {first, {MiraImageToPDFRootFileInfo::shared()}, {MiraAccountRootFileInfo::shared(), MiraHelpRootFileInfo::shared()}};
  MiraFileInfoArray flat;
  // The base gets one flat list, for example 4 + 1 + 2 = 7 entries with the Outbox. The pane
  // ignores that list on delivery and reads sections() instead, so sections_ is filled first.
  for (const auto& section : sections_) flat.insert(flat.end(), section.begin(), section.end());
  fileListGenerated(flat);
}

std::string MiraRootFoldersContents::folderName() const { return talvoreader::QorGetLocalizedString("IDS_HOME_BACKBUTTON"); }

// --- the pane ---

MiraSourcesListViewController::MiraSourcesListViewController(Ref<MiraFolder> folder, mira::ui::TableViewStyle style)
    : MiraFileListViewController(std::move(folder), style) {}

MiraSourcesListViewController::~MiraSourcesListViewController() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // Observers are removed by the handle they were added with: tokens one by one, and the two
  // application observers from viewDidLoad() through the pane itself in the last call.
  for (auto& token : observers_) center.removeObserver(token.get());
  if (orientationObserver_) center.removeObserver(orientationObserver_.get());
  center.removeObserver(this);
}

MiraFileListViewController::ContentsProviderClass MiraSourcesListViewController::contentsProviderClass() const {
  return providerClass<MiraRootFoldersContents>();
}

void MiraSourcesListViewController::folderContentsProvider(MiraFolderContentsProviderBase* provider, const MiraFileInfoArray&) {
  // Selecting a row below runs handlers that could drop the last outside reference, so the pane
  // holds itself until the delivery is done.
  Ref<MiraSourcesListViewController> keep(this);
  auto* root = dynamic_cast<MiraRootFoldersContents*>(provider);
  if (!root) MIRA_CONSISTENCY_FAILURE();
  setFolderName(root->folderName());
  Sections sections = root->sections();
  // A selected Outbox stays listed after its queue emptied, until another item is selected.
  const bool outboxShown = !fileList().empty() && std::any_of(fileList()[0].begin(), fileList()[0].end(),
                                                              [](const auto& e) { return IsOutbox(e.get()); });
  // The list still on screen is compared with the new one, so this has to happen before
  // setFileList() replaces it. The Outbox is added back at the end of the first section, its usual
  // place.
  if (lastSelectedItem_ == MiraSourceItemOutbox && outboxShown && !sections.empty() &&
      std::none_of(sections[0].begin(), sections[0].end(), [](const auto& e) { return IsOutbox(e.get()); })) {
    sections[0].push_back(MiraOutboxFileInfo::shared());
  }
  setFileList(std::move(sections));
  TableView* table = tableView();
  // The header of the last section is computed from the table's height, so the height used for
  // this reload is remembered. reloadIfHeightChanged() compares against it later.
  measuredHeight_ = table->frame().size.height;
  table->reloadData();
  // The first delivery opens Documents through the full selection path, which also records it in
  // lastSelectedItem_. Later deliveries find an item there and just mark its row again.
  if (lastSelectedItem_ == MiraSourceItemNone) {
    selectDocuments();
  } else {
    reselectLastItem();
  }
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(TableView::kSelectionDidChangeNotification, table);
}

// Marks the row without calling didSelectRowAtIndexPath(), so a reload neither opens the item
// again nor tracks a tap. If the item is no longer listed, nothing is selected.
void MiraSourcesListViewController::reselectLastItem() {
  if (auto ip = containsItem(lastSelectedItem_)) {
    tableView()->selectRowAtIndexPath(*ip, false, mira::ui::TableViewScrollPosition::None);
  }
}

// --- table ---

int MiraSourcesListViewController::numberOfSectionsInTableView(TableView&) { return 3; }

// The rows the pane shows: whatever the list holds, so that counts, list and selection agree.
int MiraSourcesListViewController::numberOfRowsInSection(TableView&, int section) {
  // The table has three sections even before the first delivery, when the list is still empty;
  // those sections then report no rows.
  if (section < 0 || section > 2 || static_cast<size_t>(section) >= fileList().size()) return 0;
  return static_cast<int>(fileList()[static_cast<size_t>(section)].size());
}

double MiraSourcesListViewController::heightForRowAtIndexPath(TableView&, IndexPath) {
  return MiraSourceListCellViewConstants::cellHeight();
}

double MiraSourcesListViewController::heightForHeaderInSection(TableView& tableView, int section) {
  switch (section) {
    case 0:
      return Constants::headerHeight();
    case 1:
      return Constants::imageToPDFSectionHeaderHeight();
    case 2: {
      const double cell = MiraSourceListCellViewConstants::cellHeight();
      // The last section's header takes up the height that is left, which pushes that section to
      // the bottom of the pane. Suppose the other two headers and the footer add up to 60: seven
      // rows of 44 in a 700 point table leave 700 - 308 - 60 = 332. In a 400 point table just 32
      // would be left, so the header gets one row height, 44, and the content becomes taller than
      // the table.
      const int rows = numberOfRowsInSection(tableView, 0) + numberOfRowsInSection(tableView, 1) +
                       numberOfRowsInSection(tableView, 2);
      const double left = tableView.frame().size.height - Constants::headerHeight() - cell * rows -
                          Constants::footerHeight() - Constants::imageToPDFSectionHeaderHeight();
      return left < cell ? cell : left;
    }
    default:
      return MiraBaseUITableViewControllerConstants::zeroHeightForHeaderFooter();
  }
}

double MiraSourcesListViewController::heightForFooterInSection(TableView&, int section) {
  return section == 2 ? Constants::footerHeight() : MiraBaseUITableViewControllerConstants::zeroHeightForHeaderFooter();
}

Ref<mira::ui::TableViewCell> MiraSourcesListViewController::cellForRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  const Ref<MiraFileInfo> entry = tableViewFileInfoForIndexPath(tableView, indexPath);
  Ref<mira::ui::TableViewCell> dequeued = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
  auto* cell = dynamic_cast<MiraSourceListCellView*>(dequeued.get());
  // The identifier is registered for this class in viewDidLoad(), so any other cell here means the
  // registration and this method disagree.
  if (!cell) MIRA_CONSISTENCY_FAILURE();
  cell->adjustLayoutForiOS7();
  const double scale = mira::ui::Screen::mainScreen().scale();
  mira::ui::ImageView* image = cell->sourceImageView();
  mira::ui::ImageView* chevron = cell->sourceChevronView();
  mira::ui::Label* label = cell->sourceTextLabel();
  image->setContentScaleFactor(scale);
  chevron->setContentScaleFactor(scale);
  cell->exclusiveTouch = true;
  cell->setBackgroundColor(MiraSourceListCellViewConstants::cellBackgroundColor());
  if (IsOutbox(entry.get())) {
    MiraOutboxCellStatusView::registerNib();
    // One status view serves the pane: it is loaded the first time the Outbox row is drawn and
    // then kept. If the interface is not registered or yields nothing, the row is shown without
    // it.
    if (!outboxCellStatusView_ && mira::ui::Nib::hasNibNamed(kOutboxStatusNib)) {
      const auto objects = mira::ui::Nib::loadNibNamed(kOutboxStatusNib, this);
      if (!objects.empty()) outboxCellStatusView_ = mira::platform::cast<mira::ui::View>(objects.front());
      if (outboxCellStatusView_) {
        mira::platform::Rect f = outboxCellStatusView_->frame();
        // Aligns the view with the pane's right edge, using the fixed pane width. A 40 point wide
        // view starts at 260 on a tablet and at 190 on a phone.
        f.origin.x = (IsTablet() ? kLeftPaneWidthPad : kLeftPaneWidthPhone) - f.size.width;
        outboxCellStatusView_->setFrame(f);
      }
    }
    if (outboxCellStatusView_) cell->contentView()->addSubview(outboxCellStatusView_.get());
  }
  const mira::platform::Color tint = UIApplication_BuildingBlocks::tintColor();
  // An index path without an entry gives a row with no icon and an empty label instead of a
  // failure.
  image->setImage(entry ? entry->icon() : nullptr);
  label->setText(entry ? entry->name() : std::string());
  // Set on every pass, because prepareForReuse() clears the image. Whether the chevron is visible
  // depends on its position alone.
  chevron->setImage(UIImage_BuildingBlocks::imageNamed("m_triangleselected"));
  cell->userInteractionEnabled = true;
  cell->setFileInfo(entry);
  cell->isAccessibilityElement = true;
  cell->accessibilityLabel = label->text();
  // Both images are drawn as templates in the application's tint.
  for (mira::ui::ImageView* v : {chevron, image}) {
    if (Ref<mira::platform::Image> i = v->image()) v->setImage(i->imageWithRenderingMode(mira::platform::ImageRenderingMode::AlwaysTemplate));
    v->setTintColor(tint);
  }
  return dequeued;
}

void MiraSourcesListViewController::didSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  Ref<MiraSourcesListViewController> keep(this);
  MiraFileListViewController::didSelectRowAtIndexPath(tableView, indexPath);
  // Recorded after the base has handled the tap and before the Outbox check at the end. Deliveries
  // and reloads use this value to find the row again.
  if (MiraBaseSourceRootFileInfo* item = itemAt(indexPath)) lastSelectedItem_ = item->itemName();
  if (logAnalyticsForSelection_) {
    QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
    const QorConst_AnalyticsReader& c = analytics.constants();
    std::string event;
    // Events are chosen by position, not by item, and rely on the order set in generateFileList().
    // A position without an event leaves the string empty, and then neither this event nor the
    // orientation event is sent.
    if (indexPath.section == 0 && indexPath.row == 0) event = c.get_DOCUMENTS_LEFT_PANE_TAB_TAPPED();
    if (indexPath.section == 0 && indexPath.row == 1) event = c.get_SKELDER_DOT_COM_LEFT_PANE_TAB_TAPPED();
    if (indexPath.section == 0 && indexPath.row == 2) event = c.get_RECENTS_LEFT_PANE_TAB_TAPPED();
    if (indexPath.section == 0 && indexPath.row == 3) event = c.get_OUTBOX_LEFT_PANE_TAB_TAPPED();
    if (indexPath.section == 1 && indexPath.row == 0) event = c.get_IMAGE_TO_PDF_LEFT_PANE_TAB_TAPPED();
    if (indexPath.section == 2 && indexPath.row == 0) event = c.get_MY_ACCOUNTS_LEFT_PANE_TAB_TAPPED();
    if (indexPath.section == 2 && indexPath.row == 1) event = c.get_HELP_LEFT_PANE_TAB_TAPPED();
    if (!event.empty()) {
      analytics.track(event);
      const auto o = mira::platform::Application::shared().statusBarOrientation();
      // Whatever is not one of the two portrait values, an unknown orientation included, is
      // counted as landscape.
      const bool portrait = o == mira::platform::InterfaceOrientation::Portrait ||
                            o == mira::platform::InterfaceOrientation::PortraitUpsideDown;
      analytics.track(portrait ? c.get_LEFT_PANE_IN_PORTRAIT_TAPPED() : c.get_LEFT_PANE_IN_LANDSCAPE_TAPPED());
    }
  }
  // An Outbox whose queue has emptied goes away once another item is selected; while it is the
  // selected row, the removal declines. A removal selects the current row again and so re-enters
  // this method, but that pass finds no Outbox and the recursion ends.
  if (!QorServicesManager::shared().shouldContainOutbox()) removeItemIfPresent(MiraSourceItemOutbox);
}

// Returns null when the path has no entry. An entry of another type is a consistency failure,
// because this pane lists root items alone.
MiraBaseSourceRootFileInfo* MiraSourcesListViewController::itemAt(IndexPath indexPath) {
  Ref<MiraFileInfo> entry = tableViewFileInfoForIndexPath(*tableView(), indexPath);
  if (!entry) return nullptr;
  auto* item = dynamic_cast<MiraBaseSourceRootFileInfo*>(entry.get());
  if (!item) MIRA_CONSISTENCY_FAILURE();
  return item;
}

// --- operations ---

void MiraSourcesListViewController::selectDocuments() { selectIndexPath(MiraDocumentsRootFileInfo::indexPathInSourceListOfClass()); }

void MiraSourcesListViewController::selectCobaltfen() { selectIndexPath(MiraCobaltfenRootFileInfo::indexPathInSourceListOfClass()); }

void MiraSourcesListViewController::selectHelp() { selectIndexPath(MiraHelpRootFileInfo::indexPathInSourceListOfClass()); }

void MiraSourcesListViewController::selectOutbox() {
  // The Outbox is not always listed, so its row is looked up, and nothing happens when it is
  // absent. The other select methods use fixed paths and fail in selectIndexPath() if the row does
  // not exist.
  if (auto ip = containsItem(MiraSourceItemOutbox)) selectIndexPath(*ip);
}

void MiraSourcesListViewController::selectIndexPath(IndexPath indexPath) {
  // Declared before the analytics guard and therefore destroyed after it, so the flag is restored
  // while the pane still exists.
  Ref<MiraSourcesListViewController> keep(this);
  TableView* table = tableView();
  // The row must already be in the table. Selecting a fixed item before the first delivery, when
  // the sections are empty, is a consistency failure and not a request that waits.
  if (indexPath.section < 0 || indexPath.section >= table->numberOfSections() || indexPath.row < 0 ||
      indexPath.row >= table->numberOfRowsInSection(indexPath.section)) {
    MIRA_CONSISTENCY_FAILURE();
  }
  table->selectRowAtIndexPath(indexPath, false, mira::ui::TableViewScrollPosition::None);
  SelectionWithoutAnalytics quiet(logAnalyticsForSelection_);
  // Marking a row in code does not run the tap handler, so it is called here to open the item and
  // record it as the last selected one.
  didSelectRowAtIndexPath(*table, indexPath);
}

std::string MiraSourcesListViewController::activeFileBrowserDestination() {
  // Asks the table and not lastSelectedItem_, so the answer is empty whenever no row is marked.
  const auto selected = tableView()->indexPathForSelectedRow();
  if (!selected) return {};
  MiraBaseSourceRootFileInfo* item = itemAt(*selected);
  return item ? item->name() : std::string();
}

// Searches the table's rows in order and returns the first match, or nothing. The path holds just
// until rows are inserted or removed, so callers look it up anew or adjust it.
std::optional<IndexPath> MiraSourcesListViewController::containsItem(uint32_t item) {
  TableView* table = tableView();
  for (int s = 0; s < 3 && s < table->numberOfSections(); ++s) {
    const int rows = table->numberOfRowsInSection(s);
    for (int r = 0; r < rows; ++r) {
      const IndexPath ip = IndexPath::indexPathForRow(r, s);
      MiraBaseSourceRootFileInfo* entry = itemAt(ip);
      if (entry && entry->itemName() == item) return ip;
    }
  }
  return std::nullopt;
}

void MiraSourcesListViewController::insertItemIfAbsent(uint32_t item) {
  // The Outbox is the one item that comes and goes; a request for another item is ignored.
  if (item != MiraSourceItemOutbox) return;
  // Until the pane loads there is no list: its first delivery lists the Outbox from the queue.
  if (!isViewLoaded()) return;
  if (containsItem(item)) return;
  // The new row goes to the end of the first section. After three fixed rows that is row 3, where
  // the tap analytics expects the Outbox.
  const int n = tableView()->numberOfRowsInSection(0);
  insertObjectToLeftPaneAtIndexPath(MiraOutboxFileInfo::shared(), IndexPath::indexPathForRow(n, 0));
}

void MiraSourcesListViewController::insertObjectToLeftPaneAtIndexPath(Ref<MiraBaseSourceRootFileInfo> object, IndexPath indexPath) {
  Ref<MiraSourcesListViewController> keep(this);
  // Read before the insertion, while the path still describes the old rows.
  std::optional<IndexPath> selected = tableView()->indexPathForSelectedRow();
  insertObjectAtIndexPath(std::move(object), indexPath);
  // Nothing selected yet (the list was not delivered): the list changes, the selection waits.
  if (!selected) return;
  // A row inserted at or above the selected one in the same section pushes it down: with row 2
  // selected, inserting at row 1 makes it row 3. Other sections keep their paths.
  if (selected->section == indexPath.section && selected->row >= indexPath.row) ++selected->row;
  // This runs the tap handler, which removes the Outbox again if the services manager says by then
  // that it should not be listed.
  selectIndexPath(*selected);
}

void MiraSourcesListViewController::removeItemIfPresent(uint32_t item) {
  if (item != MiraSourceItemOutbox) return;
  if (!isViewLoaded()) return;
  const std::optional<IndexPath> p = containsItem(item);
  if (!p) return;
  std::optional<IndexPath> selected = tableView()->indexPathForSelectedRow();
  // The path is corrected for the list as it will be after the removal: with row 3 removed, a
  // selected row 4 becomes 3 and a selected row 1 stays. If the Outbox itself is selected the
  // reduced path goes unused, because the next call returns early.
  if (selected && selected->section == p->section && selected->row >= p->row) --selected->row;
  removeObjectFromLeftPaneAtIndexPath(*p, selected);
}

void MiraSourcesListViewController::removeObjectFromLeftPaneAtIndexPath(IndexPath indexPath,
                                                                         std::optional<IndexPath> newSelectedPath) {
  Ref<MiraSourcesListViewController> keep(this);
  // The selected item is never removed.
  if (tableView()->indexPathForSelectedRow() == indexPath) return;
  // Taken out before the row goes, so that the cell does not carry the status view into its next
  // use.
  if (outboxCellStatusView_) outboxCellStatusView_->removeFromSuperview();
  removeObjectAtIndexPath(indexPath, false);
  if (newSelectedPath) selectIndexPath(*newSelectedPath);
}

// --- orientation analytics ---

void MiraSourcesListViewController::applicationDidBecomeActive() { addOrientationChangeNotificationForAnalytics(); }

// Pairs with applicationDidBecomeActive(), so rotations are not tracked in the background.
void MiraSourcesListViewController::applicationDidEnterBackground() { removeOrientationChangeNotificationForAnalytics(); }

void MiraSourcesListViewController::addOrientationChangeNotificationForAnalytics() {
  // Both appearing and becoming active lead here; the check keeps a single observer, so a rotation
  // is not counted twice.
  if (orientationObserver_) return;
  // The notification center keeps the block. A strong reference in it would keep the pane alive,
  // and the destructor that removes the observer would not run.
  Weak<MiraSourcesListViewController> weak(this);
  orientationObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      mira::platform::Application::kDidChangeStatusBarOrientationNotification, nullptr,
      [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->didChangeOrientation(n);
      });
}

void MiraSourcesListViewController::removeOrientationChangeNotificationForAnalytics() {
  if (!orientationObserver_) return;
  mira::platform::NotificationCenter::defaultCenter().removeObserver(orientationObserver_.get());
  // Cleared so that the next add registers again instead of returning early.
  orientationObserver_ = nullptr;
}

void MiraSourcesListViewController::didChangeOrientation(const mira::platform::Notification& notification) {
  if (!NSNotification_BuildingBlocks::orientationEffectivelyChanged(notification)) return;
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  // The status bar already has its new orientation when this notification arrives, so landscape
  // now means the change came from portrait, and the other way round.
  switch (mira::platform::Application::shared().statusBarOrientation()) {
    case mira::platform::InterfaceOrientation::LandscapeRight:
    case mira::platform::InterfaceOrientation::LandscapeLeft:
      analytics.track(analytics.constants().get_FILE_BROWSER_ORIENTATION_FROM_PORTRAIT_CHANGED());
      break;
    case mira::platform::InterfaceOrientation::Portrait:
    case mira::platform::InterfaceOrientation::PortraitUpsideDown:
      analytics.track(analytics.constants().get_FILE_BROWSER_ORIENTATION_FROM_LANDSCAPE_CHANGED());
      break;
    default:
      break;
  }
}

// --- view life cycle ---

void MiraSourcesListViewController::viewDidLoad() {
  // The table controller would otherwise drop the selection each time the pane appears, while this
  // pane always shows which item is open.
  tableViewController()->clearsSelectionOnViewWillAppear = false;
  // This value makes the first delivery select Documents.
  lastSelectedItem_ = MiraSourceItemNone;
  logAnalyticsForSelection_ = true;
  TableView* table = tableViewController()->tableView();
  table->setBackgroundColor(Constants::backgroundColor());
  table->setContentOffset({table->contentInset().left, -table->contentInset().top});
  table->setTintColor(UIApplication_BuildingBlocks::tintColor());
  table->setContentInset({-1, 0, 0, 0});
  if (IsTablet()) table->setScrollEnabled(false);
  MiraSourceListCellView::registerNib();
  // The identifier must be the one cellForRowAtIndexPath() dequeues with. Registration comes
  // before the base's viewDidLoad() at the end, so the table can already produce rows for whatever
  // the base starts.
  table->registerNib(MiraSourceListCellView::kNibName, kCellIdentifier);
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  Weak<MiraSourcesListViewController> weak(this);
  center.addObserver(this, mira::platform::Application::kDidBecomeActiveNotification, nullptr,
                     [weak](const mira::platform::Notification&) {
                       if (auto self = weak.lock()) self->applicationDidBecomeActive();
                     });
  center.addObserver(this, mira::platform::Application::kDidEnterBackgroundNotification, nullptr,
                     [weak](const mira::platform::Notification&) {
                       if (auto self = weak.lock()) self->applicationDidEnterBackground();
                     });
  auto item = mira::platform::make<MiraSourcesListNavigationItem>(this);
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, item.get());
  MiraFileListViewController::viewDidLoad();
}

void MiraSourcesListViewController::viewWillAppear(bool animated) {
  MiraFileListViewController::viewWillAppear(animated);
  addOrientationChangeNotificationForAnalytics();
  // Checked here and again in viewDidAppear(), because the height can still change between the
  // two.
  reloadIfHeightChanged();
}

void MiraSourcesListViewController::viewDidAppear(bool animated) {
  MiraFileListViewController::viewDidAppear(animated);
  reloadIfHeightChanged();
}

void MiraSourcesListViewController::reloadIfHeightChanged() {
  if (!isViewLoaded()) return;
  // Pending layout is finished first; otherwise the comparison could use an outdated frame.
  view()->layoutIfNeeded();
  if (tableView()->frame().size.height != measuredHeight_) reloadKeepingSelection();
}

void MiraSourcesListViewController::reloadKeepingSelection() {
  // A reload clears the table's selection but leaves the file list as it is, so a path found
  // before it is still right afterwards. The row is marked without the tap handler, so the open
  // item is not opened again.
  const std::optional<IndexPath> found = containsItem(lastSelectedItem_);
  TableView* table = tableView();
  measuredHeight_ = table->frame().size.height;
  table->reloadData();
  if (found) table->selectRowAtIndexPath(*found, false, mira::ui::TableViewScrollPosition::None);
}

void MiraSourcesListViewController::viewDidDisappear(bool animated) {
  MiraFileListViewController::viewDidDisappear(animated);
  removeOrientationChangeNotificationForAnalytics();
}

void MiraSourcesListViewController::willAnimateRotationToInterfaceOrientation(mira::platform::InterfaceOrientation orientation,
                                                                               double duration) {
  MiraFileListViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
  // Rotation changes the table's height and with it the last section's header, so the rows are
  // laid out again as part of the turn.
  reloadKeepingSelection();
}
