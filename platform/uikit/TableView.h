// The table view: a scroll view of rows in sections, plain or grouped. Rows come from the data
// source as cells, made once per identifier and reused as they scroll out; only the rows in the
// visible rectangle have cells. Heights come from the delegate or the table's defaults.
//
// Call orders the screens rely on:
//  - a cell coming on screen: cellForRowAtIndexPath, then willDisplayCell; going off:
//    didEndDisplayingCell, then the cell waits in its identifier's reuse queue;
//  - a tap on a row: willSelectRowAtIndexPath (nullopt refuses), for a single-selection table
//    willDeselectRowAtIndexPath and didDeselectRowAtIndexPath of the row selected before, then
//    didSelectRowAtIndexPath, then "UITableViewSelectionDidChangeNotification"; a tap on a selected
//    row of a multiple-selection table deselects it (willDeselect, didDeselect, the notification).
//    Selection changes made by code (selectRowAtIndexPath, deselectRowAtIndexPath) call no delegate
//    method and post nothing;
//  - swipe to delete: willBeginEditingRowAtIndexPath, the confirmation button titled by
//    titleForDeleteConfirmationButtonForRowAtIndexPath; its tap calls commitEditingStyle (Delete) and
//    then didEndEditingRowAtIndexPath; a tap elsewhere hides it and calls didEndEditingRowAtIndexPath;
//  - in edit mode the editing control of a row asks editingStyleForRowAtIndexPath; the delete control
//    shows the same confirmation, the insert control commits Insert at once;
//  - a touch on the section index: sectionForSectionIndexTitle, then a jump to that section's top.
// Row changes (insert, delete, reload of rows and sections) between beginUpdates and endUpdates
// run as one batch: deletions and reloads are given in the old index paths, insertions in the new
// ones; the data source's new counts must agree with the batch (else a consistency stop), and the
// cells that stay slide to their new places.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TableViewCell.h"

namespace mira::ui {

class TableView;
class SwipeGestureRecognizer;

struct IndexPath {
  int section = 0;
  int row = 0;
  static IndexPath indexPathForRow(int row, int section) { return {section, row}; }
  auto operator<=>(const IndexPath&) const = default;
};

// The section index title that stands for the search bar (a magnifying glass).
inline constexpr const char* TableViewIndexSearch = "{search}";

// The height that asks the table for its own value.
constexpr double TableViewAutomaticDimension = -1;

enum class TableViewStyle : uint8_t { Plain, Grouped };
enum class TableViewRowAnimation : uint8_t { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition : uint8_t { None, Top, Middle, Bottom };
enum class TableViewCellSeparatorStyle : uint8_t { None, SingleLine };

// Every method but the two counts and the cell has the answer of a data source without it.
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSectionsInTableView(TableView&) { return 1; }
  virtual int numberOfRowsInSection(TableView&, int section) = 0;
  virtual Ref<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) = 0;
  virtual std::optional<std::string> titleForHeaderInSection(TableView&, int) { return std::nullopt; }
  virtual std::optional<std::string> titleForFooterInSection(TableView&, int) { return std::nullopt; }
  virtual bool canEditRowAtIndexPath(TableView&, IndexPath) { return true; }
  virtual bool canMoveRowAtIndexPath(TableView&, IndexPath) { return true; }
  virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
  virtual void moveRowAtIndexPath(TableView&, IndexPath, IndexPath) {}
  // nullopt: no section index.
  virtual std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(TableView&) { return std::nullopt; }
  virtual int sectionForSectionIndexTitle(TableView&, const std::string&, int index) { return index; }
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // TableViewAutomaticDimension: the table's own height.
  virtual double heightForRowAtIndexPath(TableView&, IndexPath) { return TableViewAutomaticDimension; }
  virtual double heightForHeaderInSection(TableView&, int) { return TableViewAutomaticDimension; }
  virtual double heightForFooterInSection(TableView&, int) { return TableViewAutomaticDimension; }
  // nullptr: the table's own header or footer (for a title).
  virtual Ref<View> viewForHeaderInSection(TableView&, int) { return nullptr; }
  virtual Ref<View> viewForFooterInSection(TableView&, int) { return nullptr; }
  virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
  virtual void didEndDisplayingCell(TableView&, TableViewCell&, IndexPath) {}
  // A row that answers NO neither highlights under the finger nor is selected by a tap.
  virtual bool shouldHighlightRowAtIndexPath(TableView&, IndexPath) { return true; }
  virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath ip) { return ip; }
  virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
  virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, IndexPath ip) { return ip; }
  virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
  virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath) {}
  virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, IndexPath) {
    return TableViewCellEditingStyle::Delete;
  }
  // Empty: the table's own title ("Delete").
  virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, IndexPath) { return {}; }
  virtual bool shouldIndentWhileEditingRowAtIndexPath(TableView&, IndexPath) { return true; }
  virtual void willBeginEditingRowAtIndexPath(TableView&, IndexPath) {}
  virtual void didEndEditingRowAtIndexPath(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
 public:
  static constexpr const char* kSelectionDidChangeNotification = "UITableViewSelectionDidChangeNotification";
  static constexpr double kDefaultRowHeight = 44;
  static constexpr double kSectionIndexWidth = 16;

  explicit TableView(const Rect& frame, TableViewStyle style = TableViewStyle::Plain);
  ~TableView() override;

  TableViewStyle style() const { return style_; }

  // Neither is owned (a controller is commonly both).
  TableViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(TableViewDataSource* ds);
  TableViewDelegate* delegate() const { return delegate_; }
  void setDelegate(TableViewDelegate* d);

  // TableViewAutomaticDimension answers kDefaultRowHeight.
  double rowHeight = TableViewAutomaticDimension;
  double sectionHeaderHeight = TableViewAutomaticDimension;
  double sectionFooterHeight = TableViewAutomaticDimension;
  TableViewCellSeparatorStyle separatorStyle = TableViewCellSeparatorStyle::SingleLine;
  Color separatorColor = Color::rgba(200 / 255.0, 199 / 255.0, 204 / 255.0, 1);
  View* tableHeaderView() const { return tableHeaderView_.get(); }
  void setTableHeaderView(Ref<View> view);
  View* tableFooterView() const { return tableFooterView_.get(); }
  void setTableFooterView(Ref<View> view);
  // A view behind every row, filling the visible bounds (it does not scroll with the rows).
  View* backgroundView() const { return backgroundView_.get(); }
  void setBackgroundView(Ref<View> view);

  // Reuse.
  using CellFactory = std::function<Ref<TableViewCell>(const std::string& identifier)>;
  // Cells of `identifier` are made by `factory` when the queue is empty.
  void registerCellFactory(const std::string& identifier, CellFactory factory);
  // The plain cell class (default style).
  void registerDefaultCellClass(const std::string& identifier);
  // Cells of `identifier` come from the interface `nibName` (its first top-level cell).
  void registerNib(const std::string& nibName, const std::string& identifier);
  // A queued cell (after prepareForReuse), else nullptr.
  Ref<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
  // A queued or registered cell; an identifier without a registration is a consistency stop.
  Ref<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier, IndexPath indexPath);
  // Cells made by registrations since the table was created (for measuring reuse).
  size_t cellsMade() const { return cellsMade_; }

  // Data.
  void reloadData();
  int numberOfSections() const { return int(sections_.size()); }
  int numberOfRowsInSection(int section) const;
  Rect rectForSection(int section) const;
  Rect rectForRowAtIndexPath(IndexPath ip) const;
  Rect rectForHeaderInSection(int section) const;
  Rect rectForFooterInSection(int section) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  std::vector<IndexPath> indexPathsForRowsInRect(const Rect& r) const;
  // The cell shown for the row, or nullptr when the row is off screen.
  TableViewCell* cellForRowAtIndexPath(IndexPath ip) const;
  std::vector<TableViewCell*> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  View* headerViewForSection(int section) const;
  View* footerViewForSection(int section) const;
  void scrollToRowAtIndexPath(IndexPath ip, TableViewScrollPosition position, bool animated);

  // Selection.
  bool allowsSelection = true;
  bool allowsMultipleSelection = false;
  bool allowsSelectionDuringEditing = false;
  bool allowsMultipleSelectionDuringEditing = false;
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }
  void selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position);
  void deselectRowAtIndexPath(IndexPath ip, bool animated);

  // Editing.
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);
  // The row showing its delete confirmation.
  std::optional<IndexPath> rowShowingDeleteConfirmation() const { return swipedRow_; }
  // Swipe to delete on the row (what the left swipe on it does).
  void beginSwipeToDelete(IndexPath ip);

  // Row changes.
  void beginUpdates();
  void endUpdates();
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation animation);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation animation);
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation animation);
  void insertSections(const std::set<int>& sections, TableViewRowAnimation animation);
  void deleteSections(const std::set<int>& sections, TableViewRowAnimation animation);
  void reloadSections(const std::set<int>& sections, TableViewRowAnimation animation);

  // The section index (from the data source at reloadData).
  const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
  // What a touch on the index title at `index` does.
  void jumpToSectionIndexTitle(int index);
  Color sectionIndexColor = Color::rgba(0.0, 0.48, 1.0, 1);

  void layoutSubviews() override;
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

 private:
  class SectionIndexView;
  struct SwipeDelegate;
  struct Section {
    int rows = 0;
    double top = 0;  // of the header
    double headerHeight = 0, footerHeight = 0;
    std::vector<double> rowTops;  // rows + 1 entries, relative to the end of the header
    std::optional<std::string> headerTitle, footerTitle;
    double height() const { return headerHeight + rowTops.back() + footerHeight; }
  };
  struct Batch {
    std::set<int> insertedSections, deletedSections, reloadedSections;
    std::set<IndexPath> insertedRows, deletedRows, reloadedRows;
    TableViewRowAnimation animation = TableViewRowAnimation::Automatic;
  };

  double effectiveRowHeight(IndexPath ip);
  Section measureSection(int s, double top);
  void measure();
  void updateContentSize();
  // Puts a cell from the visible set back in its reuse queue.
  void retire(IndexPath ip, Ref<TableViewCell> cell, bool animatedOut, TableViewRowAnimation animation);
  Ref<TableViewCell> makeCell(IndexPath ip);
  void configureCell(TableViewCell& cell, IndexPath ip);
  Ref<View> makeSupplementary(int section, bool header);
  void layoutSupplementary(int section, bool header, const Rect& visible);
  void applyBatch(Batch batch);
  void userTappedRow(IndexPath ip);
  void userDeselect(IndexPath ip);
  void endSwipe();
  void postSelectionChange();
  void updateSectionIndex();

  TableViewStyle style_;
  TableViewDataSource* dataSource_ = nullptr;
  TableViewDelegate* delegate_ = nullptr;
  std::vector<Section> sections_;
  bool loaded_ = false;
  double contentTop_ = 0;  // below the table header view
  std::map<IndexPath, Ref<TableViewCell>> visible_;
  std::map<int, Ref<View>> headers_, footers_;
  std::unordered_map<std::string, std::vector<Ref<TableViewCell>>> reuse_;
  std::unordered_map<std::string, CellFactory> factories_;
  size_t cellsMade_ = 0;
  std::set<IndexPath> selected_;
  bool editing_ = false;
  std::optional<IndexPath> swipedRow_;
  std::optional<IndexPath> touchedRow_;
  bool touchedRowReloaded_ = false;  // the list was reloaded while the row was pressed
  bool touchEndsSwipe_ = false;
  int updateDepth_ = 0;
  Batch batch_;
  Ref<View> tableHeaderView_, tableFooterView_, backgroundView_;
  std::vector<std::string> indexTitles_;
  Ref<SectionIndexView> indexView_;
  Ref<SwipeGestureRecognizer> swipe_;
  std::unique_ptr<SwipeDelegate> swipeDelegate_;
  double measuredWidth_ = -1;
};

}  // namespace mira::ui
