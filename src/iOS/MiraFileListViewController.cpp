// The file list's contents: listing through the provider, sorting and collation sections, the table
// answers for the main and the search results table, search, selection, in-place row changes, the
// view's layout and its life cycle.
#include "reader_ios_src/MiraFileListViewController.h"

#include <algorithm>

#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIViewController+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/SearchBar.h"
#include "reader_ios_src/DirectoryEntryCellView.h"
#include "reader_ios_src/EditEntryCellView.h"
#include "reader_ios_src/FileEntryCellView.h"
#include "reader_ios_src/MiraMoveOrDuplicateFilesMenu.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"

using mira::platform::Ref;
using mira::ui::IndexPath;
using mira::ui::LayoutAttribute;
using mira::ui::LayoutConstraint;
using mira::ui::LayoutRelation;
using mira::ui::TableView;

namespace {

// Separate identifiers keep folder cells and file cells in separate reuse pools, so a dequeued
// cell has the class its row needs.
constexpr const char* kDirectoryCellIdentifier = "directoryEntryCellView";
constexpr const char* kFileCellIdentifier = "fileEntryCellView";

// The interfaces of the two cells: each holds one cell of its class.
void RegisterCellNibs() {
  // The function-local static runs the registration once per process, however many lists are made,
  // and a name that already has a builder keeps it. The names must match the ones cellForFileInfo
  // loads, which takes the first object of the result as the cell.
  static const bool registered = [] {
    if (!mira::ui::Nib::hasNibNamed("DirectoryEntryCellView")) {
      mira::ui::Nib::registerBuilder("DirectoryEntryCellView", [](mira::platform::Object*, mira::platform::UserInterfaceIdiom) {
        return std::vector<Ref<mira::platform::Object>>{mira::platform::make<DirectoryEntryCellView>()};
      });
    }
    if (!mira::ui::Nib::hasNibNamed("FileEntryCellView")) {
      mira::ui::Nib::registerBuilder("FileEntryCellView", [](mira::platform::Object*, mira::platform::UserInterfaceIdiom) {
        return std::vector<Ref<mira::platform::Object>>{mira::platform::make<FileEntryCellView>()};
      });
    }
    return true;
  }();
  (void)registered;
}

Ref<LayoutConstraint> Constrain(mira::ui::View* a, LayoutAttribute aa, mira::ui::View* b, LayoutAttribute ba,
                                double constant = 0) {
  return LayoutConstraint::constraintWithItem(a, aa, LayoutRelation::Equal, b, ba, 1, constant);
}

// The background of the list's rows.
mira::platform::Color RightPaneBackgroundColor() { return mira::platform::Color::whiteColor(); }

}  // namespace

// Collation sections stay in the list even when empty, so the plain section count says nothing
// about the contents. For sections of 2, 0 and 1 entries the result is 2.
size_t countOfNonEmptySubArrays(const std::vector<MiraFileInfoArray>& sections) {
  return static_cast<size_t>(std::count_if(sections.begin(), sections.end(), [](const auto& s) { return !s.empty(); }));
}

MiraFileListViewController::MiraFileListViewController(Ref<MiraFolder> folder, mira::ui::TableViewStyle style)
    : folder_(std::move(folder)),
      tableViewController_(mira::platform::make<MiraBaseUITableViewController>(style)),
      collation_(std::make_unique<mira::platform::IndexedCollation>()) {
  RegisterCellNibs();
  // One empty section stands in until the first contents arrive, so the tables have a section to
  // ask about.
  fileList_.emplace_back();
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // The observers hold the controller weakly: a strong reference in the notification center would
  // keep the list alive and its destructor, which removes them, would never run.
  mira::platform::Weak<MiraFileListViewController> weak(this);
  cellObservers_.push_back(center.addObserverForName(
      EditEntryCellViewConstants::notificationFileEntryCellSelectedForEdit(), nullptr,
      [weak](const mira::platform::Notification& n) {
        auto cell = dynamic_cast<mira::ui::TableViewCell*>(n.object.get());
        if (!cell) MIRA_CONSISTENCY_FAILURE();
        if (auto self = weak.lock()) self->singleFileSelected(cell);
      }));
  cellObservers_.push_back(center.addObserverForName(
      EditEntryCellViewConstants::notificationFileEntryCellUnselectedForEdit(), nullptr,
      [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->singleFileUnselected(dynamic_cast<mira::ui::TableViewCell*>(n.object.get()));
      }));
}

// Tables, search objects and the provider were given a plain pointer to this controller. Each link
// is cut here, because any of them may outlive the list and would otherwise call into a destroyed
// object.
MiraFileListViewController::~MiraFileListViewController() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  for (auto& token : cellObservers_) center.removeObserver(token.get());
  for (auto& token : editObservers_) center.removeObserver(token.get());
  removeBannerObservers();
  if (contentsProvider_) contentsProvider_->detach();
  // Asking an unloaded controller for its table would create the table just to clear its links.
  if (tableViewController_->isViewLoaded()) {
    TableView* table = tableViewController_->tableView();
    table->setDelegate(nullptr);
    table->setDataSource(nullptr);
  }
  if (searchBar_) searchBar_->delegate = nullptr;
  if (searchController_) {
    searchController_->delegate = nullptr;
    searchController_->searchResultsDataSource = nullptr;
    searchController_->searchResultsDelegate = nullptr;
    searchController_->searchBarDelegate = nullptr;
  }
  if (progressController_) progressController_->dismissProgressView();
}

// A concrete list has to override this, because reloadFileList calls the returned maker with the
// folder and the list. Reaching this version is a programming error.
MiraFileListViewController::ContentsProviderClass MiraFileListViewController::contentsProviderClass() const {
  MIRA_CONSISTENCY_FAILURE();
}

void MiraFileListViewController::folderContentsProviderFailedToLoad(MiraFolderContentsProviderBase*,
                                                                    const mira::platform::Error&) {
  MIRA_CONSISTENCY_FAILURE();
}

// Loading the view first guarantees that viewDidLoad has put the table into the hierarchy and
// linked it to this list. The const_cast is needed because that loading changes the controller.
TableView* MiraFileListViewController::tableView() const {
  const_cast<MiraFileListViewController*>(this)->view();
  return tableViewController_->tableView();
}

// --- listing ---

void MiraFileListViewController::reloadFileList() {
  // Contents may be delivered during this call, and a handler could drop the last outside
  // reference to the list; the local reference keeps it alive until the end.
  Ref<MiraFileListViewController> keep(this);
  // The first listing starts when the view loads.
  if (!isViewLoaded()) {
    // Loading the view runs viewDidLoad, which calls this method again with the view loaded. Going
    // on here as well would list the folder twice.
    view();
    return;
  }
  // The old provider is detached before a new one is made, so that its late result cannot replace
  // the newer contents.
  if (contentsProvider_) contentsProvider_->detach();
  // A local provider delivers while it is made, before it is stored here.
  contentsProvider_ = contentsProviderClass()(folder_, this);
}

int MiraFileListViewController::minFilesToShowIndex() const {
  return static_cast<int>(talvoreader::QorApp::Get().isTablet() ? MiraFileListViewControllerConstants::minFilesForIndexPad()
                                                                  : MiraFileListViewControllerConstants::minFilesForIndexPhone());
}

int MiraFileListViewController::minSectionsToShowIndex() const {
  return static_cast<int>(MiraFileListViewControllerConstants::minSectionsForIndex());
}

// Receives each result of the provider and rebuilds the sections from it. Without an index the
// provider's order is kept in one section. With one, the list must pass both limits, enough
// entries and enough sections in use; otherwise it becomes one sorted section. If the limits were
// 10 entries and 3 sections, 12 entries under A and B alone would show no index.
void MiraFileListViewController::folderContentsProvider(MiraFolderContentsProviderBase* provider,
                                                        const MiraFileInfoArray& contents) {
  Ref<MiraFileListViewController> keep(this);
  if (auto* p = dynamic_cast<MiraFolderContentsProvider*>(provider)) folderName_ = p->folderName();
  if (wantsIndex()) {
    showingIndex_ = false;
    if (static_cast<int>(contents.size()) >= minFilesToShowIndex()) {
      fileList_ = indexedFileListFromFlatList(contents);
      if (static_cast<int>(countOfNonEmptySubArrays(fileList_)) >= minSectionsToShowIndex()) showingIndex_ = true;
    }
    if (!showingIndex_) fileList_ = Sections{sortedFileList(contents)};
  } else {
    fileList_ = Sections{contents};
  }
  TableView* table = tableView();
  if (wantsScrollToTopOnContentsChange()) {
    // The top of the content lies at minus the top inset, not at 0: with an inset of 64 the
    // vertical offset must be -64, or the first 64 points would be scrolled away.
    table->setContentOffset({table->contentInset().left, -table->contentInset().top});
  }
  // While a search runs over an indexed list, only the results table is refreshed now. The flag
  // makes willEndSearch reload the main table later.
  if (searchActive() && showingIndex_) {
    reloadDeferredUntilEndSearch_ = true;
  } else {
    table->reloadData();
  }
  if (searchController_) searchController_->searchResultsTableView()->reloadData();
  // This step selects rows in the main table, so it has to wait along with a deferred reload.
  if (!reloadDeferredUntilEndSearch_) updateSelectionAfterReload();
  showEmptyListText(contents.empty());
}

// Both branches set the separator and the background, so a list that fills up after being empty
// loses the text again.
void MiraFileListViewController::showEmptyListText(bool empty) {
  TableView* table = tableView();
  if (!empty) {
    table->separatorStyle = mira::ui::TableViewCellSeparatorStyle::SingleLine;
    table->setBackgroundView(nullptr);
    return;
  }
  table->separatorStyle = mira::ui::TableViewCellSeparatorStyle::None;
  auto holder = mira::platform::make<mira::ui::View>(table->bounds());
  auto label = mira::platform::make<mira::ui::Label>(mira::platform::Rect::make(0, 0, 0, 0));
  label->setNumberOfLines(0);
  label->setLineBreakMode(mira::platform::LineBreakMode::ByWordWrapping);  // a long text wraps
  label->setTextColor(mira::platform::Color::lightGrayColor());
  label->setTextAlignment(mira::platform::TextAlignment::Center);
  label->setFont(mira::platform::Font::boldSystemFontOfSize(MiraFileListViewControllerConstants::fontSize()));
  label->setText(emptyListText().value_or(""));
  // Without this the view's autoresizing mask would be turned into constraints that conflict with
  // the ones below. Those stretch the label over the full height, center it and fix its width,
  // which is what makes a long text wrap.
  label->translatesAutoresizingMaskIntoConstraints = false;
  holder->addSubview(label.get());
  holder->addConstraints({Constrain(label.get(), LayoutAttribute::Top, holder.get(), LayoutAttribute::Top),
                          Constrain(label.get(), LayoutAttribute::Bottom, holder.get(), LayoutAttribute::Bottom),
                          Constrain(label.get(), LayoutAttribute::CenterX, holder.get(), LayoutAttribute::CenterX),
                          LayoutConstraint::constraintWithItem(label.get(), LayoutAttribute::Width, LayoutRelation::Equal,
                                                               nullptr, LayoutAttribute::NotAnAttribute, 1,
                                                               MiraFileListViewControllerConstants::noFilesLabelWidth())});
  table->setBackgroundView(holder);
}

// --- sorting and sections ---

const std::vector<std::string>& MiraFileListViewController::collationSectionTitles() const {
  return collation_->sectionTitles();
}

MiraFileListViewController::Sections MiraFileListViewController::indexedFileListFromFlatList(
    const MiraFileInfoArray& list) const {
  if (!wantsIndex()) return Sections{list};
  // There is one section per collation title, used or not, so a section number is also the index
  // of its title. titleForHeaderInSection and the index strip depend on this match.
  Sections sections(collationSectionTitles().size());
  for (const auto& entry : list) {
    if (!entry) MIRA_CONSISTENCY_FAILURE();
    const size_t s = collation_->sectionForString(entry->name());
    // The clamp puts an entry whose section number is too high into the last section: with 27
    // sections, number 30 becomes 26.
    sections[std::min(s, sections.size() - 1)].push_back(entry);
  }
  for (auto& section : sections) section = sortedFileList(section);
  return sections;
}

// Splits the entries first and sorts each half by the collation's order, so folders come before
// files whatever their names. The files "b" and "a" and the folder "z" come out as "z", "a", "b".
// The sort is stable: entries with equal names keep the order in which they arrived.
MiraFileInfoArray MiraFileListViewController::sortedFileList(const MiraFileInfoArray& list) const {
  MiraFileInfoArray folders, files;
  for (const auto& entry : list) {
    if (!entry) MIRA_CONSISTENCY_FAILURE();
    (entry->isDirectory() ? folders : files).push_back(entry);
  }
  auto byName = [this](const Ref<MiraFileInfo>& a, const Ref<MiraFileInfo>& b) {
    return collation_->compare(a->name(), b->name()) < 0;
  };
  std::stable_sort(folders.begin(), folders.end(), byName);
  std::stable_sort(files.begin(), files.end(), byName);
  folders.insert(folders.end(), files.begin(), files.end());
  return folders;
}

// --- table answers ---

bool MiraFileListViewController::searchActive() const { return searchController_ && searchController_->isActive(); }

// The single source of rows for both tables. The main table gets the whole section, the results
// table only the entries that match the search text. Section numbers therefore agree between the
// tables but row numbers do not: if "al" matches the first and third entries of a section, results
// row 1 is main row 2. A section number out of range gives an empty list, and so does an empty
// search text in the results table.
MiraFileInfoArray MiraFileListViewController::tableViewArrayForSection(TableView& tableView, int section) const {
  if (section < 0 || static_cast<size_t>(section) >= fileList_.size()) return {};
  const MiraFileInfoArray& all = fileList_[static_cast<size_t>(section)];
  // Tables are told apart by address, so a caller must pass the very table its index path belongs
  // to.
  const bool results = searchController_ && &tableView == searchController_->searchResultsTableView();
  if (!results) return all;
  const std::string& text = searchController_->searchBar()->text();
  if (text.empty()) return {};
  MiraFileInfoArray found;
  for (const auto& entry : all) {
    const std::string searchable = entry->searchableText();
    if (!searchable.empty() && mira::platform::containsStringIgnoringCaseAndDiacritics(searchable, text)) {
      found.push_back(entry);
    }
  }
  return found;
}

// Gives nullptr for a row that does not exist, such as one left over from before a reload, so
// callers have to check the result.
Ref<MiraFileInfo> MiraFileListViewController::tableViewFileInfoForIndexPath(TableView& tableView, IndexPath indexPath) const {
  const MiraFileInfoArray array = tableViewArrayForSection(tableView, indexPath.section);
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= array.size()) return nullptr;
  return array[static_cast<size_t>(indexPath.row)];
}

// Finds the table that currently holds the cell and resolves the path against that same table,
// since a row number means different entries in the two. The cell must be in one of them; anything
// else is a consistency failure.
Ref<MiraFileInfo> MiraFileListViewController::fileInfoForCell(mira::ui::TableViewCell* cell) {
  TableView* main = tableView();
  if (auto ip = main->indexPathForCell(cell)) return tableViewFileInfoForIndexPath(*main, *ip);
  if (searchController_) {
    TableView* results = searchController_->searchResultsTableView();
    if (auto ip = results->indexPathForCell(cell)) return tableViewFileInfoForIndexPath(*results, *ip);
  }
  MIRA_CONSISTENCY_FAILURE();
}

// Both tables report the same number of sections. In the results table a section without matches
// simply has no rows.
int MiraFileListViewController::numberOfSectionsInTableView(TableView&) { return static_cast<int>(fileList_.size()); }

int MiraFileListViewController::numberOfRowsInSection(TableView& tableView, int section) {
  return static_cast<int>(tableViewArrayForSection(tableView, section).size());
}

double MiraFileListViewController::heightForRowAtIndexPath(TableView&, IndexPath) {
  return MiraBaseUITableViewControllerConstants::cellHeight();
}

std::optional<std::string> MiraFileListViewController::titleForHeaderInSection(TableView& tableView, int section) {
  if (searchController_ && &tableView == searchController_->searchResultsTableView()) return std::nullopt;
  if (!showingIndex_ || section < 0 || static_cast<size_t>(section) >= fileList_.size()) return std::nullopt;
  // An empty section stays in the table without a header, so unused letters do not show.
  if (fileList_[static_cast<size_t>(section)].empty()) return std::nullopt;
  return collationSectionTitles()[static_cast<size_t>(section)];
}

std::optional<std::vector<std::string>> MiraFileListViewController::sectionIndexTitlesForTableView(TableView& tableView) {
  if (!showingIndex_ || &tableView != tableViewController_->tableView()) return std::nullopt;
  std::vector<std::string> titles;
  // The search symbol takes position 0 and moves each collation title up by one;
  // sectionForSectionIndexTitle takes that shift back. The two must test the same condition.
  if (wantsSearch()) titles.push_back(mira::ui::TableViewIndexSearch);
  const auto& index = collation_->sectionIndexTitles();
  titles.insert(titles.end(), index.begin(), index.end());
  return titles;
}

// Maps a touched index title to a section. With search, position 0 only scrolls up to the search
// bar and returns -1, as there is no section to go to; position 3 becomes collation title 2.
// Calling this without a visible index is a consistency failure.
int MiraFileListViewController::sectionForSectionIndexTitle(TableView& tableView, const std::string&, int index) {
  if (!showingIndex_) MIRA_CONSISTENCY_FAILURE();
  if (wantsSearch()) {
    if (index == 0) {
      // The search bar heads the rows: showing its frame scrolls to the very top.
      if (tableView.tableHeaderView()) {
        tableView.setContentOffset({tableView.contentOffset().x, -tableView.contentInset().top}, false);
      }
      return -1;
    }
    --index;
  }
  return static_cast<int>(collation_->sectionForSectionIndexTitleAtIndex(static_cast<size_t>(index)));
}

Ref<mira::ui::TableViewCell> MiraFileListViewController::cellForRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  return cellForFileInfo(tableView, tableViewFileInfoForIndexPath(tableView, indexPath));
}

// Reuses a cell of the matching class or loads a new one from the registered nib. A null info is
// treated as a file, so a missing row still gets a file cell.
Ref<mira::ui::TableViewCell> MiraFileListViewController::cellForFileInfo(TableView& tableView, Ref<MiraFileInfo> info) {
  const bool folder = info && info->isDirectory();
  const char* identifier = folder ? kDirectoryCellIdentifier : kFileCellIdentifier;
  Ref<mira::ui::TableViewCell> cell = tableView.dequeueReusableCellWithIdentifier(identifier);
  if (!cell) {
    const auto objects = mira::ui::Nib::loadNibNamed(folder ? "DirectoryEntryCellView" : "FileEntryCellView", this);
    if (!objects.empty()) cell = mira::platform::cast<mira::ui::TableViewCell>(objects.front());
  }
  // The info is set on reused cells as well, replacing the entry of the row that used the cell
  // before.
  if (auto* dir = dynamic_cast<DirectoryEntryCellView*>(cell.get())) {
    dir->setFileInfo(info);
  } else if (auto* file = dynamic_cast<FileEntryCellView*>(cell.get())) {
    file->setFileInfo(info);
  }
  // Exclusive touch keeps two rows from being tapped at the same time, which could open two
  // entries.
  cell->exclusiveTouch = true;
  cell->setBackgroundColor(RightPaneBackgroundColor());
  cell->setSelectedBackgroundView(
      UIView_BuildingBlocks::viewWithBackgroundColor(MiraBaseUITableViewControllerConstants::cellSelectedColor()));
  return cell;
}

// --- selection ---

void MiraFileListViewController::didSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  // In edit mode a tap marks the row and does not open it. The table that was tapped is passed on,
  // since it may be the results table.
  if (tableView.isEditing()) {
    editSelectionChanged(tableView);
    return;
  }
  if (Ref<MiraFileInfo> entry = tableViewFileInfoForIndexPath(tableView, indexPath)) {
    entry->selectWithDestination(navigationController());
  }
}

void MiraFileListViewController::didDeselectRowAtIndexPath(TableView& tableView, IndexPath) {
  if (tableView.isEditing()) editSelectionChanged(tableView);
}

// Runs after the main table has reloaded, which drops its selection. Observers are told of that
// first; then the initial row is selected where the list wants one, and a running pull-to-refresh
// is ended in either case.
void MiraFileListViewController::updateSelectionAfterReload() {
  TableView* table = tableView();
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.postNotificationName(TableView::kSelectionDidChangeNotification, table);
  if (wantsInitialSelection()) {
    // Otherwise the table controller would clear the initial selection as soon as the list
    // appears.
    tableViewController_->clearsSelectionOnViewWillAppear = false;
    if (table->numberOfSections() > 0 && numberOfRowsInSection(*table, 0) > 0) {
      const IndexPath ip = IndexPath::indexPathForRow(intialSelectionIndex(), 0);
      // Selecting a row from code does not call the delegate or post the notification, so the will
      // and did handlers are called by hand around it and the notification is posted after them.
      // The did handler is what opens the entry.
      if (implementsWillSelectRow()) willSelectRowAtIndexPath(*table, ip);
      table->selectRowAtIndexPath(ip, false, mira::ui::TableViewScrollPosition::None);
      if (implementsDidSelectRow()) didSelectRowAtIndexPath(*table, ip);
      center.postNotificationName(TableView::kSelectionDidChangeNotification, table);
    }
  }
  if (mira::ui::RefreshControl* refresh = tableViewController_->refreshControl()) refresh->endRefreshing();
}

// --- rows in place ---

void MiraFileListViewController::insertObjectAtIndex(Ref<MiraFileInfo> object, size_t index) {
  // Builds the new list from the first section alone, as removeObjectAtIndex does, so both fit a
  // list without collation sections. An index past the end appends: 9 in a list of 3 becomes 3.
  // Only the data changes here; the table is not told.
  MiraFileInfoArray first = fileList_.empty() ? MiraFileInfoArray{} : fileList_.front();
  first.insert(first.begin() + static_cast<std::ptrdiff_t>(std::min(index, first.size())), std::move(object));
  fileList_ = Sections{std::move(first)};
}

void MiraFileListViewController::removeObjectAtIndex(size_t index) {
  MiraFileInfoArray first = fileList_.empty() ? MiraFileInfoArray{} : fileList_.front();
  if (index < first.size()) first.erase(first.begin() + static_cast<std::ptrdiff_t>(index));
  fileList_ = Sections{std::move(first)};
}

void MiraFileListViewController::insertObjectAtIndexPath(Ref<MiraFileInfo> object, IndexPath indexPath) {
  Sections list = fileList_;
  TableView* table = tableView();
  const int section = indexPath.section >= 0 && static_cast<size_t>(indexPath.section) < list.size() ? indexPath.section : 0;
  MiraFileInfoArray array = tableViewArrayForSection(*table, section);
  const size_t row = std::min(static_cast<size_t>(std::max(indexPath.row, 0)), array.size());
  array.insert(array.begin() + static_cast<std::ptrdiff_t>(row), std::move(object));
  const size_t target = static_cast<size_t>(std::max(indexPath.section, 0));
  if (target < list.size()) {
    list[target] = std::move(array);
  } else {
    list.push_back(std::move(array));
  }
  fileList_ = std::move(list);
  table->reloadData();
}

// Removes one row with an animation, leaving list and table alone when the path is out of range.
// Passing false for removeSectionIfEmpty keeps an emptied section in its place, so the later
// sections keep their numbers.
void MiraFileListViewController::removeObjectAtIndexPath(IndexPath indexPath, bool removeSectionIfEmpty) {
  if (indexPath.section < 0 || static_cast<size_t>(indexPath.section) >= fileList_.size()) return;
  Sections list = fileList_;
  const auto s = static_cast<size_t>(indexPath.section);
  MiraFileInfoArray array = list[s];
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= array.size()) return;
  array.erase(array.begin() + indexPath.row);
  const bool removeSection = array.empty() && removeSectionIfEmpty;
  if (removeSection) {
    list.erase(list.begin() + indexPath.section);
  } else {
    list[s] = std::move(array);
  }
  // The data has to change before the update block: on endUpdates the table asks for the new
  // counts and compares them with the announced deletions. A section of 3 rows must report 2 by
  // then.
  fileList_ = std::move(list);
  TableView* table = tableView();
  table->beginUpdates();
  // Exactly one deletion is announced. When the section goes, its last row goes with it and needs
  // no deletion of its own.
  if (removeSection) {
    table->deleteSections({indexPath.section}, mira::ui::TableViewRowAnimation::Top);
  } else {
    table->deleteRowsAtIndexPaths({indexPath}, mira::ui::TableViewRowAnimation::Top);
  }
  table->endUpdates();
}

void MiraFileListViewController::pushNavigationItem(MiraBaseNavigationItem* item) {
  // A list without a navigation item stack ignores the call.
  if (MiraBaseNavigationItemStack* stack = navigationItemStack()) stack->pushNavigationItem(item);
}

void MiraFileListViewController::popNavigationItem(MiraBaseNavigationItem* item) {
  if (MiraBaseNavigationItemStack* stack = navigationItemStack()) stack->popNavigationItem(item);
}

// --- search ---

void MiraFileListViewController::setUpSearchDisplayController() {
  TableView* table = tableViewController_->tableView();
  double barHeight = mira::ui::NavigationBar::kHeight;
  // The search bar is made as high as the navigation bar it replaces during a search; the standard
  // height serves when the list is not inside a navigation controller.
  if (mira::ui::NavigationController* nav = navigationController()) barHeight = nav->navigationBar()->frame().size.height;
  searchBar_ = mira::platform::make<mira::ui::SearchBar>(mira::platform::Rect::make(0, 0, table->bounds().size.width, barHeight));
  searchBar_->setAutoresizingMask(mira::ui::FlexibleWidth);
  searchBar_->delegate = this;
  searchBar_->searchField()->accessibilityLabel = talvoreader::QorGetLocalizedString("IDS_SEARCH_ACCESSIBILITY_LABEL");
  table->setTableHeaderView(searchBar_);
  searchController_ = mira::platform::make<mira::ui::SearchDisplayController>(searchBar_.get(), this);
  searchController_->delegate = this;
  // The results table is served by this same object, which is why the table answers above compare
  // the table they are given.
  searchController_->searchResultsDataSource = this;
  searchController_->searchResultsDelegate = this;
}

void MiraFileListViewController::willBeginSearch(mira::ui::SearchDisplayController&) {
  if (mira::ui::NavigationController* nav = navigationController()) nav->setNavigationBarHidden(true, true);
  // The banner gives up its space for the whole search; didEndSearch brings it back.
  collapseBanner();
}

void MiraFileListViewController::willEndSearch(mira::ui::SearchDisplayController&) {
  if (mira::ui::NavigationController* nav = navigationController()) nav->setNavigationBarHidden(false, true);
  // Makes up for the reload that folderContentsProvider put off. The flag is cleared first, so
  // that contents arriving from here on are judged anew.
  if (reloadDeferredUntilEndSearch_) {
    reloadDeferredUntilEndSearch_ = false;
    tableView()->reloadData();
    updateSelectionAfterReload();
  }
}

void MiraFileListViewController::didEndSearch(mira::ui::SearchDisplayController&) { restoreBanner(false); }

// The height of the status bar and the navigation bar together, for example 20 + 44 = 64. Showing
// and hiding the results both use it, so the second undoes the first.
double MiraFileListViewController::searchResultsInset() const {
  double barHeight = mira::ui::NavigationBar::kHeight;
  if (mira::ui::NavigationController* nav = navigationController()) barHeight = nav->navigationBar()->frame().size.height;
  return MiraFileListViewControllerConstants::statusBarHeight() + barHeight;
}

// Moves the results below the bars by frame and not by inset. With a height of 64, a frame at 0
// that is 480 high becomes one at 64 that is 416 high; the bottom edge stays at 480, and the inset
// is cleared so the space is not counted twice.
void MiraFileListViewController::willShowSearchResultsTableView(mira::ui::SearchDisplayController&, TableView& results) {
  const double h = searchResultsInset();
  mira::platform::Rect f = results.frame();
  f.origin.y = h;
  f.size.height -= h;
  results.setFrame(f);
  results.setContentInset({});
}

void MiraFileListViewController::willHideSearchResultsTableView(mira::ui::SearchDisplayController&, TableView& results) {
  const double h = searchResultsInset();
  mira::platform::Rect f = results.frame();
  f.origin.y = 0;
  f.size.height += h;
  results.setFrame(f);
  // The frame starts at 0 again, and the top inset now leaves free the space that the smaller
  // frame left free before.
  results.setContentInset({h, 0, 0, 0});
}

// --- layout and life cycle ---

void MiraFileListViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  mira::ui::View* root = view();
  bannerContainerView_ = mira::platform::make<mira::ui::View>(mira::platform::Rect::make(0, 0, 0, 0));
  tableContainerView_ = mira::platform::make<mira::ui::View>(mira::platform::Rect::make(0, 0, 0, 0));
  for (mira::ui::View* v : {bannerContainerView_.get(), tableContainerView_.get()}) {
    // Clipping matters for the banner container: at height 0 its contents would otherwise still be
    // drawn over the rows.
    v->setClipsToBounds(true);
    v->translatesAutoresizingMaskIntoConstraints = false;
    root->addSubview(v);
  }
  auto height = [this] {
    return LayoutConstraint::constraintWithItem(bannerContainerView_.get(), LayoutAttribute::Height, LayoutRelation::Equal,
                                                nullptr, LayoutAttribute::NotAnAttribute, 1, 0);
  };
  // Two separate constraints are made, but only bannerHeight_ is installed below. The other stays
  // at 0 and takes its place while the banner is collapsed, so the regular height is not lost.
  bannerHeight_ = height();
  bannerHeightZero_ = height();
  mira::ui::View* banner = bannerContainerView_.get();
  mira::ui::View* table = tableContainerView_.get();
  // The table container's top hangs on the banner's bottom and its own bottom on the root view, so
  // a change of the banner's height moves and resizes the table without further code.
  root->addConstraints({Constrain(banner, LayoutAttribute::Top, root, LayoutAttribute::Top),
                        Constrain(banner, LayoutAttribute::Leading, root, LayoutAttribute::Leading),
                        Constrain(banner, LayoutAttribute::Trailing, root, LayoutAttribute::Trailing), bannerHeight_,
                        Constrain(table, LayoutAttribute::Top, banner, LayoutAttribute::Bottom),
                        Constrain(table, LayoutAttribute::Leading, root, LayoutAttribute::Leading),
                        Constrain(table, LayoutAttribute::Trailing, root, LayoutAttribute::Trailing),
                        Constrain(table, LayoutAttribute::Bottom, root, LayoutAttribute::Bottom)});
  UIViewController_BuildingBlocks::addChildViewAndController(*this, tableViewController_.get(), table);
  TableView* tv = tableViewController_->tableView();
  tv->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  updateMarketingBanner();
  // Delegate and data source are set before reloadFileList below, because a local provider
  // delivers during that call and the table then asks for its rows at once.
  tv->setDelegate(this);
  tv->setDataSource(this);
  root->exclusiveTouch = true;
  tv->rowHeight = MiraBaseUITableViewControllerConstants::cellHeight();
  // Search is set up before the first listing too, since the delivery also reloads the results
  // table when there is one.
  if (wantsSearch()) setUpSearchDisplayController();
  setupPullToRefresh();
  reloadFileList();
  registerBannerObservers();
}

// Does nothing before the view has loaded or when already collapsed, so repeated calls are
// harmless. The old height is removed before the other is added, as two different required heights
// on one view would conflict.
void MiraFileListViewController::collapseBanner() {
  if (!bannerHeight_ || bannerCollapsed_) return;
  view()->removeConstraint(bannerHeight_.get());
  view()->addConstraint(bannerHeightZero_);
  bannerCollapsed_ = true;
  // Applies the new height now, so the table already has its final frame when the search begins.
  view()->layoutIfNeeded();
}

void MiraFileListViewController::restoreBanner(bool layout) {
  if (!bannerHeight_ || !bannerCollapsed_) return;
  view()->removeConstraint(bannerHeightZero_.get());
  view()->addConstraint(bannerHeight_);
  bannerCollapsed_ = false;
  // Callers that pass false leave the new height to the next layout pass.
  if (layout) view()->layoutIfNeeded();
}

// Keeps the rows at the same place on the screen after the table's container has moved. It must be
// called after layout, with the container's top from before. If the banner grew from 0 to 50, the
// offset rises by 50. If it shrank from 50 to 0 with the list at offset 0, the offset becomes -50,
// and a temporary top inset of 50, kept in rowsGap_, holds the rows there.
void MiraFileListViewController::keepRowsInPlace(double containerTopBefore) {
  TableView* table = tableView();
  const double shift = tableContainerView_->frame().origin.y - containerTopBefore;
  if (shift == 0 || !table) return;
  mira::ui::EdgeInsets inset = table->contentInset();
  // The inset without the gap of an earlier call; otherwise gaps would add up from call to call.
  inset.top -= rowsGap_;
  mira::platform::Point offset = table->contentOffset();
  offset.y += shift;
  // Only the part of the offset above the regular top needs a gap: with an inset of 0, an offset
  // of -50 gives 50 and an offset of 30 gives 0.
  rowsGap_ = std::max(0.0, -inset.top - offset.y);
  inset.top += rowsGap_;
  table->setContentInset(inset);
  // The highest offset is limited from below by the top offset. A list shorter than the table, say
  // 100 in 400, would otherwise give -300, and clamp requires its lower bound not to exceed the
  // upper one.
  const double highest = std::max(table->contentSize().height + inset.bottom - table->bounds().size.height, -inset.top);
  offset.y = std::clamp(offset.y, -inset.top, highest);
  table->setContentOffset(offset);
}

// Takes back the gap left by keepRowsInPlace as the user scrolls it out of view. With a gap of 50
// and a regular inset of 0, scrolling from -50 to -30 leaves 30 and reaching 0 leaves none.
// Scrolls of other views, such as the results table, are ignored.
void MiraFileListViewController::scrollViewDidScroll(mira::ui::ScrollView* scrollView) {
  if (rowsGap_ <= 0 || !tableViewController_->isViewLoaded() || scrollView != tableViewController_->tableView()) return;
  mira::ui::EdgeInsets inset = scrollView->contentInset();
  const double top = inset.top - rowsGap_;
  const double shown = std::max(0.0, -top - scrollView->contentOffset().y);
  // The gap may only shrink. Pulling the list further down shows more blank space but must not
  // enlarge the inset.
  if (shown >= rowsGap_) return;
  // The new gap is stored before the inset is set, so that a scroll callback caused by that change
  // already finds the matching value.
  rowsGap_ = shown;
  inset.top = top + shown;
  scrollView->setContentInset(inset);
}

void MiraFileListViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  if (MiraBaseNavigationItemStack* stack = navigationItemStack()) stack->willAppear();
  // viewWillDisappear showed the navigation bar for the next screen although the search went on,
  // so it is hidden again here, without animation because the list is only just appearing.
  if (searchActive()) {
    if (mira::ui::NavigationController* nav = navigationController()) nav->setNavigationBarHidden(true, false);
  }
}

void MiraFileListViewController::viewWillDisappear(bool animated) {
  MiraBaseUIViewController::viewWillDisappear(animated);
  // An active search survives leaving the screen; only the keyboard and the hidden navigation bar
  // must not carry over to the next one. The search bar exists whenever a search is active, as the
  // two are made together.
  if (searchActive()) {
    searchBar_->resignFirstResponder();
    if (mira::ui::NavigationController* nav = navigationController()) nav->setNavigationBarHidden(false, false);
  }
}

void MiraFileListViewController::viewDidDisappear(bool animated) {
  MiraBaseUIViewController::viewDidDisappear(animated);
  // On a tablet, edit mode ends once the list is out of sight. The loaded check comes before the
  // table is asked, so that leaving the screen never creates a table.
  if (talvoreader::QorApp::Get().isTablet() && wantsEditMode() && tableViewController_->isViewLoaded() &&
      tableViewController_->tableView()->isEditing()) {
    exitEditMode();
  }
}
