/*
 * Lays out a table of sections and rows inside a scroll view and keeps cells only for the rows in
 * sight. measure() asks the data source and delegate for counts, titles and heights and stores
 * them in sections_; the geometry methods answer from that record. layoutSubviews() compares the
 * visible rows with visible_, retires the cells that left into the reuse pool and asks the data
 * source for new ones. Touches end in a selection, an editing control or a delete confirmation.
 * Row and section changes collect in batch_ and are applied together by applyBatch(), which needs
 * the data source to hold the new contents already while sections_ still holds the old.
 */
#include "platform/uikit/TableView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Touch.h"

namespace mira::ui {

namespace {

constexpr double kAnimationDuration = 0.3;
// Used when there is no delegate or the delegate answers an empty title.
constexpr const char* kDefaultDeleteTitle = "Delete";

// The table's own header or footer for a title.
class HeaderFooterView : public View {
 public:
  HeaderFooterView(const std::string& title, TableViewStyle style, bool header) {
    label_ = platform::make<Label>();
    label_->userInteractionEnabled = false;
    label_->setBackgroundColor(Color::clearColor());
    label_->opaque = false;
    if (style == TableViewStyle::Plain) {
      setBackgroundColor(Color::rgba(0.97, 0.97, 0.97, 1));
      label_->setFont(platform::Font::boldSystemFontOfSize(15));
      label_->setText(title);
    } else {
      setBackgroundColor(Color::clearColor());
      opaque = false;
      label_->setFont(platform::Font::systemFontOfSize(header ? 14 : 13));
      label_->setTextColor(Color::rgba(0.43, 0.43, 0.45, 1));
      label_->setNumberOfLines(header ? 1 : 0);
      std::string text = title;
      // The parameter is unsigned char because toupper is undefined for negative values, which a
      // plain char holding a non-ASCII byte can be.
      if (header) std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
      label_->setText(text);
    }
    header_ = header;
    grouped_ = style == TableViewStyle::Grouped;
    addSubview(label_.get());
  }
  void layoutSubviews() override {
    View::layoutSubviews();
    const Rect b = bounds();
    // The label sits against the bottom of a grouped header with 6 points below it: at the titled
    // height of 38 it starts at 10 and ends at 32. The max calls keep sizes from going negative in
    // a table that is very narrow or not yet sized.
    if (grouped_ && header_) label_->setFrame(Rect::make(15, std::max(0.0, b.size.height - 28), std::max(0.0, b.size.width - 30), 22));
    else if (grouped_) label_->setFrame(Rect::make(15, 6, std::max(0.0, b.size.width - 30), std::max(0.0, b.size.height - 6)));
    else label_->setFrame(Rect::make(15, 0, std::max(0.0, b.size.width - 30), b.size.height));
  }

 private:
  Ref<Label> label_;
  bool header_ = true, grouped_ = false;
};

}  // namespace

// The column of index titles along the trailing edge; a touch or a drag on it jumps to the
// section of the title under the finger.
class TableView::SectionIndexView : public View {
 public:
  explicit SectionIndexView(TableView* table) : table_(table) {
    setBackgroundColor(Color::clearColor());
    opaque = false;
  }
  void drawRect(const Rect&) override {
    platform::GraphicsContext* ctx = platform::GraphicsContext::current();
    if (!ctx || !table_) return;
    const auto& titles = table_->indexTitles_;
    const double lh = lineHeight();
    // Centres the column of titles vertically. track() repeats this sum, so a change here must be
    // made there too, or a touch would pick a different title from the one drawn under it.
    const double top = (bounds().size.height - lh * double(titles.size())) / 2;
    platform::TextStyle st;
    st.font = platform::Font::boldSystemFontOfSize(11);
    st.color = table_->sectionIndexColor;
    st.alignment = platform::TextAlignment::Center;
    st.numberOfLines = 1;
    for (size_t i = 0; i < titles.size(); ++i) {
      const Rect line = Rect::make(0, top + lh * double(i), bounds().size.width, lh);
      if (titles[i] == TableViewIndexSearch) {
        // A magnifying glass: a ring and its handle.
        const double r = std::min(line.size.width, line.size.height) * 0.25;
        // The ring is shifted up and left so that ring and handle together look centred on the
        // line. The handle starts at 0.7 r on both axes, about where the diagonal meets the ring
        // (cos 45° is 0.707), and runs out to 1.6 r.
        const Point c{line.midX() - r * 0.3, line.midY() - r * 0.3};
        platform::BezierPath glass = platform::BezierPath::bezierPathWithOvalInRect(Rect::make(c.x - r, c.y - r, 2 * r, 2 * r));
        glass.moveToPoint({c.x + r * 0.7, c.y + r * 0.7});
        glass.addLineToPoint({c.x + r * 1.6, c.y + r * 1.6});
        ctx->setStrokeColor(table_->sectionIndexColor);
        ctx->setLineWidth(1.5);
        ctx->addPath(glass);
        ctx->strokePath();
        continue;
      }
      platform::drawText(*ctx, titles[i], line, st);
    }
  }
  // Lines are 14 points high until the titles no longer fit, then shrink to share the height less
  // a margin of 16. With 26 titles, a height of 400 gives 384 / 26 = 14.8, capped to 14, and a
  // height of 300 gives 284 / 26 = 10.9. The floor of 1 keeps the result above zero, since track()
  // divides by it.
  double lineHeight() const {
    const size_t n = table_ ? table_->indexTitles_.size() : 0;
    return n ? std::min(14.0, std::max(1.0, bounds().size.height - 16) / double(n)) : 14;
  }
  void touchesBegan(const TouchSet& t, const Event&) override { track(t); }
  void touchesMoved(const TouchSet& t, const Event&) override { track(t); }
  void touchesEnded(const TouchSet&, const Event&) override {}
  void touchesCancelled(const TouchSet&, const Event&) override {}
  // A plain pointer, not an owning one: the table owns this view. The table's destructor clears
  // it, which is why the methods here test it before use.
  TableView* table_;

 private:
  void track(const TouchSet& t) {
    if (t.empty() || !table_) return;
    const size_t n = table_->indexTitles_.size();
    if (n == 0) return;
    const double lh = lineHeight();
    const double top = (bounds().size.height - lh * double(n)) / 2;
    const double y = t.front()->locationInView(this).y;
    // Touches above or below the column count as the first or last title. With a height of 400 and
    // 26 titles of 14 points the column starts at 18, so a touch at y = 100 gives 82 / 14 = 5.86
    // and picks index 5.
    const int i = std::clamp(int(std::floor((y - top) / lh)), 0, int(n) - 1);
    table_->jumpToSectionIndexTitle(i);
  }
};

// Lets the row swipe recognize together with the scroll view's pan.
// A recognizer of a row's own (a cell's swipe-edit pan) takes the stroke for itself: swipe to
// delete does not start under it.
struct TableView::SwipeDelegate : GestureRecognizerDelegate {
  bool shouldRecognizeSimultaneouslyWith(GestureRecognizer* swipe, GestureRecognizer* other) override {
    // True for a recognizer attached to the same view as the swipe, as the scroll view's pan is,
    // and also when either pointer is null. A recognizer on a subview such as a cell gets false.
    return !other || !swipe || other->view() == swipe->view();
  }
};

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
  alwaysBounceVertical = true;
  setBackgroundColor(style == TableViewStyle::Grouped ? Color::groupTableViewBackgroundColor() : Color::whiteColor());
  swipeDelegate_ = std::make_unique<SwipeDelegate>();
  // The table holds the recognizer and the recognizer holds this closure, so a strong reference
  // here would form a cycle that keeps the table alive for good.
  Weak<TableView> self(this);
  swipe_ = platform::make<SwipeGestureRecognizer>(nullptr, [self](GestureRecognizer* g) {
    Ref<TableView> t = self.lock();
    if (!t || g->state() != GestureRecognizerStateRecognized) return;
    if (auto ip = t->indexPathForRowAtPoint(g->locationInView(t.get()))) t->beginSwipeToDelete(*ip);
  });
  swipe_->direction = SwipeDirectionLeft;
  swipe_->cancelsTouchesInView = false;
  swipe_->delegate = swipeDelegate_.get();
  addGestureRecognizer(swipe_.get());
}

TableView::~TableView() {
  // Something else may still hold a reference to the index view after the table is gone, so its
  // pointer back is cleared here.
  if (indexView_) indexView_->table_ = nullptr;
}

void TableView::setDataSource(TableViewDataSource* ds) {
  dataSource_ = ds;
  // Clearing loaded_ makes the next layout measure everything again. Nothing is asked of the new
  // data source inside this call.
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* d) {
  delegate_ = d;
  // The scroll view keeps its own delegate pointer, so both must be set together for scrolling
  // callbacks to reach the same object.
  ScrollView::delegate = d;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setTableHeaderView(Ref<View> view) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_.get());
  // The header's height is where the first section starts, so a new header moves the top of every
  // section. Before the first load there is nothing to move, and layout will measure anyway.
  if (loaded_) measure();
  setNeedsLayout();
}

void TableView::setBackgroundView(Ref<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) {
    backgroundView_->setFrame(bounds());
    insertSubviewAtIndex(backgroundView_.get(), 0);
  }
  setNeedsLayout();
}

void TableView::setTableFooterView(Ref<View> view) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_.get());
  if (loaded_) measure();
  setNeedsLayout();
}

// ---- reuse ----

void TableView::registerCellFactory(const std::string& identifier, CellFactory factory) {
  factories_[identifier] = std::move(factory);
}

void TableView::registerDefaultCellClass(const std::string& identifier) {
  registerCellFactory(identifier, [](const std::string& id) {
    return platform::make<TableViewCell>(TableViewCellStyle::Default, id);
  });
}

void TableView::registerNib(const std::string& nibName, const std::string& identifier) {
  registerCellFactory(identifier, [nibName](const std::string&) -> Ref<TableViewCell> {
    // The nib is loaded again for every cell made, and the first table cell among its objects is
    // used. The identifier is not passed to that cell: retire() files cells under their own
    // reuseIdentifier(), so the nib's cell has to carry the same identifier to be found again.
    // With no cell in the nib the result is null, which the dequeue with an index path treats as a
    // consistency failure.
    for (const auto& o : Nib::loadNibNamed(nibName, nullptr)) {
      if (auto cell = platform::cast<TableViewCell>(o)) return cell;
    }
    return nullptr;
  });
}

// Takes the cell put back last from the pool and lets it reset itself before it is handed out.
// Answers null when the pool has none; this form does not turn to the registered factories.
Ref<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto it = reuse_.find(identifier);
  if (it == reuse_.end() || it->second.empty()) return nullptr;
  Ref<TableViewCell> cell = std::move(it->second.back());
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

Ref<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier, IndexPath) {
  // The pool comes first and the factory is only the fallback, so scrolling settles into reusing
  // cells. This form does not answer null: an identifier that was not registered, or a factory
  // that makes nothing, is a consistency failure.
  if (Ref<TableViewCell> cell = dequeueReusableCellWithIdentifier(identifier)) return cell;
  auto f = factories_.find(identifier);
  if (f == factories_.end()) MIRA_CONSISTENCY_FAILURE();
  Ref<TableViewCell> cell = f->second(identifier);
  if (!cell) MIRA_CONSISTENCY_FAILURE();
  // Counts cells built by a factory; cells taken from the pool do not add to it.
  ++cellsMade_;
  return cell;
}

// ---- geometry ----

double TableView::effectiveRowHeight(IndexPath ip) {
  double h = delegate_ ? delegate_->heightForRowAtIndexPath(*this, ip) : TableViewAutomaticDimension;
  // Written as !(h >= 0) rather than h < 0 so that NaN is rejected along with negative heights.
  // The order is the delegate's height, then rowHeight, then the default; a bad value let through
  // would spoil the tops of all the rows after it.
  if (!(h >= 0) || !std::isfinite(h)) h = rowHeight >= 0 && std::isfinite(rowHeight) ? rowHeight : kDefaultRowHeight;
  return h;
}

TableView::Section TableView::measureSection(int s, double top) {
  Section sec;
  sec.top = top;
  sec.rows = std::max(0, dataSource_->numberOfRowsInSection(*this, s));
  sec.headerTitle = dataSource_->titleForHeaderInSection(*this, s);
  sec.footerTitle = dataSource_->titleForFooterInSection(*this, s);
  auto supplementaryHeight = [&](bool header) {
    double h = delegate_ ? (header ? delegate_->heightForHeaderInSection(*this, s) : delegate_->heightForFooterInSection(*this, s))
                         : TableViewAutomaticDimension;
    // A usable height from the delegate wins, zero included, which hides the header or footer.
    if (h >= 0 && std::isfinite(h)) return h;
    const double own = header ? sectionHeaderHeight : sectionFooterHeight;
    const bool titled = header ? sec.headerTitle.has_value() : sec.footerTitle.has_value();
    // In a plain table the table-wide height applies only to titled sections; otherwise untitled
    // sections would gain empty bands. Grouped tables use it for every section, as the space
    // between groups.
    if (own >= 0 && std::isfinite(own) && (titled || style_ == TableViewStyle::Grouped)) return own;
    // Without any height set, a grouped section gets 38 with a title, 35 above the very first
    // section without one, and 18 for the other untitled headers and footers.
    if (style_ == TableViewStyle::Grouped) return titled ? 38.0 : (header && s == 0 ? 35.0 : 18.0);
    if (titled) return 22.0;
    // A view of the delegate's without a height gets the plain default.
    if (delegate_ && (header ? delegate_->viewForHeaderInSection(*this, s) : delegate_->viewForFooterInSection(*this, s))) return 22.0;
    return 0.0;
  };
  sec.headerHeight = supplementaryHeight(true);
  sec.footerHeight = supplementaryHeight(false);
  // rowTops holds running sums measured from the bottom of the section's header, with one entry
  // more than there are rows. Heights 44, 44 and 60 give 0, 44, 88, 148: row 2 spans 88 to 148 and
  // the last entry is the height of all rows together. An empty section still has the single entry
  // 0, so back() is valid.
  sec.rowTops.resize(size_t(sec.rows) + 1);
  sec.rowTops[0] = 0;
  for (int r = 0; r < sec.rows; ++r) sec.rowTops[size_t(r) + 1] = sec.rowTops[size_t(r)] + effectiveRowHeight({s, r});
  return sec;
}

void TableView::measure() {
  sections_.clear();
  if (!dataSource_) {
    updateContentSize();
    return;
  }
  const int n = std::max(0, dataSource_->numberOfSectionsInTableView(*this));
  contentTop_ = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
  double y = contentTop_;
  sections_.reserve(size_t(n));
  for (int s = 0; s < n; ++s) {
    // Each section starts where the one before it ends, so sections_ is ordered by position, which
    // indexPathsForRowsInRect() relies on to stop early.
    sections_.push_back(measureSection(s, y));
    y += sections_.back().height();
  }
  updateContentSize();
}

void TableView::updateContentSize() {
  double h = contentTop_;
  if (!sections_.empty()) h = sections_.back().top + sections_.back().height();
  // The table's header and footer keep the height they came with and are stretched to the table's
  // width. The footer goes right below the last section and adds its height to the content.
  if (tableHeaderView_) tableHeaderView_->setFrame(Rect::make(0, 0, bounds().size.width, tableHeaderView_->frame().size.height));
  if (tableFooterView_) {
    tableFooterView_->setFrame(Rect::make(0, h, bounds().size.width, tableFooterView_->frame().size.height));
    h += tableFooterView_->frame().size.height;
  }
  setContentSize({bounds().size.width, h});
}

// Answers from the last measurement, not from the data source, so during an update it still gives
// the old count until measure() runs. An unknown section has zero rows.
int TableView::numberOfRowsInSection(int section) const {
  return section >= 0 && section < numberOfSections() ? sections_[size_t(section)].rows : 0;
}

Rect TableView::rectForSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return Rect{};
  const Section& s = sections_[size_t(section)];
  return Rect::make(0, s.top, bounds().size.width, s.height());
}

Rect TableView::rectForRowAtIndexPath(IndexPath ip) const {
  if (ip.section < 0 || ip.section >= numberOfSections()) return Rect{};
  const Section& s = sections_[size_t(ip.section)];
  if (ip.row < 0 || ip.row >= s.rows) return Rect{};
  const double y = s.top + s.headerHeight + s.rowTops[size_t(ip.row)];
  // The height is the difference of two neighbouring row tops, which is why rowTops needs its
  // extra last entry.
  return Rect::make(0, y, bounds().size.width, s.rowTops[size_t(ip.row) + 1] - s.rowTops[size_t(ip.row)]);
}

Rect TableView::rectForHeaderInSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return Rect{};
  const Section& s = sections_[size_t(section)];
  return Rect::make(0, s.top, bounds().size.width, s.headerHeight);
}

Rect TableView::rectForFooterInSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return Rect{};
  const Section& s = sections_[size_t(section)];
  return Rect::make(0, s.top + s.headerHeight + s.rowTops.back(), bounds().size.width, s.footerHeight);
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& r) const {
  std::vector<IndexPath> out;
  const double y0 = r.minY(), y1 = r.maxY();
  for (size_t si = 0; si < sections_.size(); ++si) {
    const Section& s = sections_[si];
    const double rowsTop = s.top + s.headerHeight;
    // A section that ends exactly at the upper edge, or starts exactly at the lower one, is
    // outside the rectangle.
    if (s.top + s.height() <= y0) continue;
    if (s.top >= y1) break;
    // The first row ending below y0, then rows while they start above y1.
    auto first = std::upper_bound(s.rowTops.begin() + 1, s.rowTops.end(), y0 - rowsTop);
    // The search runs over the bottoms of the rows, so its position is the row number. With row
    // tops 0, 44, 88, 148 and y0 lying 50 below the first row's top, the first bottom beyond 50 is
    // 88, hence row 1. A bottom equal to y0 does not count, so a row that just touches the edge is
    // left out.
    for (size_t row = size_t(first - (s.rowTops.begin() + 1)); row < size_t(s.rows); ++row) {
      if (rowsTop + s.rowTops[row] >= y1) break;
      // Rows of zero height are skipped, so no cell is made for them and they cannot be hit by a
      // touch.
      if (s.rowTops[row + 1] > s.rowTops[row]) out.push_back({int(si), int(row)});
    }
  }
  return out;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  if (p.x < 0 || p.x >= bounds().size.width) return std::nullopt;
  // A sliver 0.001 high stands in for the point, so at most the row beneath it matters, and the
  // first match is taken. A point on a header, on a footer or beyond the content finds no row.
  auto ips = indexPathsForRowsInRect(Rect::make(p.x, p.y, 1, 0.001));
  if (ips.empty()) return std::nullopt;
  return ips.front();
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  // Searches the cells on screen only; a cell that has been retired has no index path any more.
  for (const auto& [ip, c] : visible_)
    if (c.get() == cell) return ip;
  return std::nullopt;
}

TableViewCell* TableView::cellForRowAtIndexPath(IndexPath ip) const {
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
  std::vector<TableViewCell*> out;
  for (const auto& [ip, c] : visible_) out.push_back(c.get());
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (const auto& [ip, c] : visible_) out.push_back(ip);
  return out;
}

View* TableView::headerViewForSection(int section) const {
  auto it = headers_.find(section);
  return it == headers_.end() ? nullptr : it->second.get();
}

View* TableView::footerViewForSection(int section) const {
  auto it = footers_.find(section);
  return it == footers_.end() ? nullptr : it->second.get();
}

void TableView::scrollToRowAtIndexPath(IndexPath ip, TableViewScrollPosition position, bool animated) {
  // Without a measurement every row rectangle is empty and the call would do nothing, so a first
  // layout is forced here.
  if (!loaded_) layoutIfNeeded();
  const Rect r = rectForRowAtIndexPath(ip);
  if (r.size.height <= 0) return;
  const EdgeInsets in = contentInset();
  // The insets cover part of the bounds, so positions are worked out for the uncovered part. To
  // show a row ending at 900 at the bottom, with 400 uncovered and a top inset of 64, the offset
  // becomes 900 - 64 - 400 = 436.
  const double visibleH = bounds().size.height - in.top - in.bottom;
  const double cur = contentOffset().y;
  double y = cur;
  switch (position) {
    case TableViewScrollPosition::Top: y = r.minY() - in.top; break;
    case TableViewScrollPosition::Middle: y = r.midY() - in.top - visibleH / 2; break;
    case TableViewScrollPosition::Bottom: y = r.maxY() - in.top - visibleH; break;
    // Scrolls by the least distance needed, and not at all when the row is already fully in view.
    case TableViewScrollPosition::None:
      if (r.minY() < cur + in.top) y = r.minY() - in.top;
      else if (r.maxY() > cur + in.top + visibleH) y = r.maxY() - in.top - visibleH;
      break;
  }
  // Content shorter than the table can put the maximum offset below the minimum, and std::clamp is
  // undefined when its bounds are reversed, hence the inner max.
  y = std::clamp(y, minimumContentOffset().y, std::max(minimumContentOffset().y, maximumContentOffset().y));
  setContentOffset({contentOffset().x, y}, animated);
}

// ---- cells on screen ----

void TableView::configureCell(TableViewCell& cell, IndexPath ip) {
  const bool editable = dataSource_->canEditRowAtIndexPath(*this, ip);
  // The data source decides whether a row can be edited at all and the delegate then chooses how.
  // Without a delegate an editable row offers Delete.
  const TableViewCellEditingStyle es =
      editable && delegate_ ? delegate_->editingStyleForRowAtIndexPath(*this, ip)
                            : editable ? TableViewCellEditingStyle::Delete : TableViewCellEditingStyle::None;
  const bool indent = delegate_ ? delegate_->shouldIndentWhileEditingRowAtIndexPath(*this, ip) : true;
  cell.setEditingControl(es, editing_ && allowsMultipleSelectionDuringEditing && editable, indent);
  cell.setEditing(editing_, false);
  cell.setSelected(selected_.count(ip) > 0, false);
  const bool lastInGroup = style_ == TableViewStyle::Grouped && ip.row + 1 == numberOfRowsInSection(ip.section);
  cell.separatorColor_ = separatorStyle == TableViewCellSeparatorStyle::SingleLine ? std::optional<Color>(separatorColor) : std::nullopt;
  // The cell's own inset wins. Otherwise the line starts at 15, except under the last row of a
  // group, where it runs from the very edge to close the group.
  cell.separatorLeft_ = cell.separatorInset ? cell.separatorInset->left : lastInGroup ? 0 : 15;
  Weak<TableView> self(this);
  cell.onAccessoryButtonTapped = [self](TableViewCell& c) {
    Ref<TableView> t = self.lock();
    if (!t || !t->delegate_) return;
    // The row is looked up when the button is tapped, not captured when the cell is set up,
    // because inserts and deletes can move the cell to another row in between.
    if (auto ip = t->indexPathForCell(&c)) t->delegate_->accessoryButtonTappedForRowWithIndexPath(*t, *ip);
  };
}

Ref<TableViewCell> TableView::makeCell(IndexPath ip) {
  Ref<TableViewCell> cell = dataSource_->cellForRowAtIndexPath(*this, ip);
  // The data source must answer a cell for every row it counts.
  if (!cell) MIRA_CONSISTENCY_FAILURE();
  configureCell(*cell, ip);
  return cell;
}

void TableView::retire(IndexPath ip, Ref<TableViewCell> cell, bool animatedOut, TableViewRowAnimation animation) {
  if (delegate_) delegate_->didEndDisplayingCell(*this, *cell, ip);
  cell->onAccessoryButtonTapped = nullptr;
  Weak<TableView> self(this);
  // Returns the cell to the pool under its own identifier; a cell with an empty identifier is just
  // let go. The closure holds the cell itself, keeping it alive through an animation, but the
  // table only weakly.
  auto enqueue = [self, cell] {
    cell->removeFromSuperview();
    Ref<TableView> t = self.lock();
    if (t && !cell->reuseIdentifier().empty()) t->reuse_[cell->reuseIdentifier()].push_back(cell);
  };
  // With an animation, the cell joins the pool only once it has finished. Were it queued at once,
  // a dequeue could hand it out for another row while it is still moving away.
  if (!animatedOut || animation == TableViewRowAnimation::None) {
    enqueue();
    return;
  }
  const Rect f = cell->frame();
  View::animateWithDuration(kAnimationDuration, [&] {
    switch (animation) {
      case TableViewRowAnimation::Left: cell->setFrame(Rect::make(f.minX() - f.size.width, f.minY(), f.size.width, f.size.height)); break;
      case TableViewRowAnimation::Right: cell->setFrame(Rect::make(f.maxX(), f.minY(), f.size.width, f.size.height)); break;
      default: cell->setAlpha(0); break;
    }
  }, [enqueue](bool) { enqueue(); });
}

Ref<View> TableView::makeSupplementary(int section, bool header) {
  Ref<View> v = delegate_ ? (header ? delegate_->viewForHeaderInSection(*this, section) : delegate_->viewForFooterInSection(*this, section))
                          : nullptr;
  if (v) return v;
  const Section& s = sections_[size_t(section)];
  const auto& title = header ? s.headerTitle : s.footerTitle;
  // An untitled header or footer in a plain table has no view. In a grouped table it gets an empty
  // one, which fills the gap between groups.
  if (!title && style_ == TableViewStyle::Plain) return nullptr;
  return platform::make<HeaderFooterView>(title.value_or(""), style_, header);
}

void TableView::layoutSupplementary(int section, bool header, const Rect& visible) {
  auto& map = header ? headers_ : footers_;
  const Section& s = sections_[size_t(section)];
  const double h = header ? s.headerHeight : s.footerHeight;
  Rect r = header ? rectForHeaderInSection(section) : rectForFooterInSection(section);
  // Plain headers stay at the top of the visible rows while their section scrolls under them.
  if (header && style_ == TableViewStyle::Plain && h > 0) {
    const double top = visible.minY() + contentInset().top;
    // The lowest place for a pinned header: just above its section's footer, so that the section
    // pushes it out. For a section at 100 with a height of 500, a footer of 20 and a header of 22
    // the limit is 558. Scrolled to 300 the header sits at 300, scrolled to 570 it stays at 558,
    // and before the section reaches the top it rests at 100.
    const double limit = s.top + s.height() - s.footerHeight - h;
    r.origin.y = std::max(s.top, std::min(top, limit));
  }
  auto it = map.find(section);
  const bool wanted = h > 0 && r.maxY() > visible.minY() && r.minY() < visible.maxY();
  if (!wanted) {
    if (it != map.end()) {
      it->second->removeFromSuperview();
      map.erase(it);
    }
    return;
  }
  if (it == map.end()) {
    Ref<View> v = makeSupplementary(section, header);
    if (!v) return;
    addSubview(v.get());
    it = map.emplace(section, v).first;
  }
  it->second->setFrame(r);
  // Keeps headers and footers above the cells, so that rows pass beneath a pinned header.
  bringSubviewToFront(it->second.get());
}

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  if (backgroundView_) {
    backgroundView_->setFrame(bounds());
    backgroundView_->layoutIfNeeded();
  }
  if (!dataSource_) return;
  if (!loaded_ || measuredWidth_ != bounds().size.width) {
    // A change of width alone stretches the content, header and footer but keeps the measured
    // heights; the delegate is not asked for them again.
    if (!loaded_) measure();
    else updateContentSize();
    loaded_ = true;
    measuredWidth_ = bounds().size.width;
  }
  // The origin of a scroll view's bounds is its content offset, so the bounds are the visible part
  // of the content.
  const Rect visible = bounds();
  const std::vector<IndexPath> want = indexPathsForRowsInRect(visible);
  const std::set<IndexPath> wanted(want.begin(), want.end());
  // Rows that left are retired before any new cell is requested, so the data source can reuse
  // their cells within the same pass. Each is taken out of visible_ first, so the delegate called
  // from retire() no longer finds it there.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    Ref<TableViewCell> cell = it->second;
    const IndexPath ip = it->first;
    it = visible_.erase(it);
    retire(ip, cell, false, TableViewRowAnimation::None);
  }
  for (const IndexPath& ip : want) {
    auto it = visible_.find(ip);
    const double inset = indexTitles_.empty() ? 0 : kSectionIndexWidth;
    if (it != visible_.end()) {
      // Set again even for a cell that stays, since its row may have moved or changed height in a
      // new measurement.
      it->second->setFrame(rectForRowAtIndexPath(ip));
      if (it->second->indexInset_ != inset) {
        it->second->indexInset_ = inset;
        it->second->setNeedsLayout();
        it->second->setNeedsDisplay();
      }
      continue;
    }
    Ref<TableViewCell> cell = makeCell(ip);
    cell->indexInset_ = inset;
    cell->setFrame(rectForRowAtIndexPath(ip));
    insertSubviewAtIndex(cell.get(), 0);
    // Recorded before the delegate hears of it, so that looking up the cell by its row already
    // works inside willDisplayCell.
    visible_.emplace(ip, cell);
    if (delegate_) delegate_->willDisplayCell(*this, *cell, ip);
  }
  // Headers and footers of sections gone from the table or from view.
  for (auto* map : {&headers_, &footers_}) {
    for (auto it = map->begin(); it != map->end();) {
      // Views kept for section numbers past the new end are not reached by the loop below, so they
      // are removed here.
      if (it->first >= numberOfSections()) {
        it->second->removeFromSuperview();
        it = map->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (int s = 0; s < numberOfSections(); ++s) {
    layoutSupplementary(s, true, visible);
    layoutSupplementary(s, false, visible);
  }
  if (tableHeaderView_) tableHeaderView_->setFrame(Rect::make(0, 0, visible.size.width, tableHeaderView_->frame().size.height));
  updateSectionIndex();
}

void TableView::updateSectionIndex() {
  if (indexTitles_.empty()) {
    if (indexView_) indexView_->setHidden(true);
    return;
  }
  if (!indexView_) {
    indexView_ = platform::make<SectionIndexView>(this);
    addSubview(indexView_.get());
  }
  indexView_->setHidden(false);
  const Rect b = bounds();
  const EdgeInsets in = contentInset();
  // Placed in content coordinates from the visible bounds, so each layout moves it along with the
  // scrolling and it appears fixed at the trailing edge.
  indexView_->setFrame(Rect::make(b.maxX() - kSectionIndexWidth, b.minY() + in.top, kSectionIndexWidth,
                                  std::max(0.0, b.size.height - in.top - in.bottom)));
  indexView_->setNeedsDisplay();
  bringSubviewToFront(indexView_.get());
}

void TableView::jumpToSectionIndexTitle(int index) {
  if (!dataSource_ || index < 0 || index >= int(indexTitles_.size())) return;
  // Titles and sections need not match one to one, so the data source does the mapping; an answer
  // out of range leaves the table where it is.
  const int section = dataSource_->sectionForSectionIndexTitle(*this, indexTitles_[size_t(index)], index);
  if (section < 0 || section >= numberOfSections()) return;
  double y = sections_[size_t(section)].top - contentInset().top;
  y = std::clamp(y, minimumContentOffset().y, std::max(minimumContentOffset().y, maximumContentOffset().y));
  // Without animation, so the table keeps up with a finger dragged along the index. The layout
  // that follows brings in the rows of the new place at once.
  setContentOffset({contentOffset().x, y}, false);
  layoutIfNeeded();
}

void TableView::reloadData() {
  // Loops over a copy because the body erases from visible_. All the cells go back to the pool, so
  // the layout below can take them out again for the new contents.
  for (auto& [ip, cell] : std::map<IndexPath, Ref<TableViewCell>>(visible_)) {
    visible_.erase(ip);
    retire(ip, cell, false, TableViewRowAnimation::None);
  }
  for (auto* map : {&headers_, &footers_}) {
    for (auto& [s, v] : *map) v->removeFromSuperview();
    map->clear();
  }
  swipedRow_.reset();
  indexTitles_.clear();
  if (dataSource_) {
    if (auto titles = dataSource_->sectionIndexTitlesForTableView(*this)) indexTitles_ = *titles;
  }
  measure();
  // Selections of rows that no longer exist go.
  for (auto it = selected_.begin(); it != selected_.end();) {
    if (it->section >= numberOfSections() || it->row >= numberOfRowsInSection(it->section)) it = selected_.erase(it);
    else ++it;
  }
  loaded_ = dataSource_ != nullptr;
  measuredWidth_ = bounds().size.width;
  // A press on a row outlives a reload that came in meanwhile (a list refreshed from the network
  // under the pointer): the release still taps the row, if it is still the row under the pointer.
  if (touchedRow_ && (touchedRow_->section >= numberOfSections() || touchedRow_->row >= numberOfRowsInSection(touchedRow_->section)))
    touchedRow_.reset();
  // Tells touchesEnded() that the contents may have changed under the press, so it compares the
  // row under the finger with the pressed one before it counts as a tap.
  touchedRowReloaded_ = touchedRow_.has_value();
  setNeedsLayout();
  layoutIfNeeded();
  // The cells were all replaced above, so the highlight of the press has to be put on the new
  // cell.
  if (touchedRow_)
    if (TableViewCell* c = cellForRowAtIndexPath(*touchedRow_)) c->setHighlighted(true);
}

// ---- selection ----

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  return *selected_.begin();
}

// Selection by code: neither the delegate nor the selection notification is called, unlike in
// userTappedRow(). No index path clears the whole selection. The loops run over a copy because
// deselecting erases from selected_.
void TableView::selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position) {
  const bool multiple = editing_ ? allowsMultipleSelectionDuringEditing : allowsMultipleSelection;
  if (!ip) {
    for (IndexPath old : std::set<IndexPath>(selected_)) deselectRowAtIndexPath(old, animated);
    return;
  }
  if (ip->section < 0 || ip->section >= numberOfSections() || ip->row < 0 || ip->row >= numberOfRowsInSection(ip->section)) return;
  if (!multiple) {
    for (IndexPath old : std::set<IndexPath>(selected_))
      if (old != *ip) deselectRowAtIndexPath(old, animated);
  }
  selected_.insert(*ip);
  if (TableViewCell* c = cellForRowAtIndexPath(*ip)) c->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath ip, bool animated) {
  if (!selected_.erase(ip)) return;
  if (TableViewCell* c = cellForRowAtIndexPath(ip)) c->setSelected(false, animated);
}

void TableView::postSelectionChange() {
  platform::NotificationCenter::defaultCenter().postNotificationName(kSelectionDidChangeNotification, this);
}

void TableView::userDeselect(IndexPath ip) {
  // The delegate may refuse by answering nothing or name another row, which is then deselected
  // only if it is really selected.
  std::optional<IndexPath> target = delegate_ ? delegate_->willDeselectRowAtIndexPath(*this, ip) : ip;
  if (!target || !selected_.count(*target)) return;
  deselectRowAtIndexPath(*target, false);
  if (delegate_) delegate_->didDeselectRowAtIndexPath(*this, *target);
  postSelectionChange();
}

void TableView::userTappedRow(IndexPath ip) {
  const bool allowed = editing_ ? (allowsSelectionDuringEditing || allowsMultipleSelectionDuringEditing) : allowsSelection;
  if (!allowed) return;
  const bool multiple = editing_ ? allowsMultipleSelectionDuringEditing : allowsMultipleSelection;
  if (multiple && selected_.count(ip)) {
    userDeselect(ip);
    return;
  }
  // The delegate is asked before anything changes, so a refusal leaves the old selection intact.
  // It may also name a different row, which is why the range is checked again.
  std::optional<IndexPath> target = delegate_ ? delegate_->willSelectRowAtIndexPath(*this, ip) : ip;
  if (!target || target->section < 0 || target->section >= numberOfSections() || target->row < 0 ||
      target->row >= numberOfRowsInSection(target->section))
    return;
  if (!multiple) {
    for (IndexPath old : std::set<IndexPath>(selected_)) {
      if (old == *target) continue;
      std::optional<IndexPath> d = delegate_ ? delegate_->willDeselectRowAtIndexPath(*this, old) : old;
      // The delegate can refuse to let go of an old row; that row then stays selected beside the
      // new one.
      if (!d || !selected_.count(*d)) continue;
      deselectRowAtIndexPath(*d, false);
      if (delegate_) delegate_->didDeselectRowAtIndexPath(*this, *d);
    }
  }
  selected_.insert(*target);
  if (TableViewCell* c = cellForRowAtIndexPath(*target)) c->setSelected(true, false);
  // Called after the old rows are gone and the new one is in selected_, so the delegate sees the
  // finished state; the notification comes last. In single selection, tapping a row that is
  // already selected gets here as well and reports it again.
  if (delegate_) delegate_->didSelectRowAtIndexPath(*this, *target);
  postSelectionChange();
}

void TableView::touchesBegan(const TouchSet& touches, const Event&) {
  touchedRow_.reset();
  touchedRowReloaded_ = false;
  touchEndsSwipe_ = false;
  if (touches.empty()) return;
  if (swipedRow_) {
    // A touch outside the confirmation only puts it away.
    touchEndsSwipe_ = true;
    return;
  }
  touchedRow_ = indexPathForRowAtPoint(touches.front()->locationInView(this));
  if (!touchedRow_) return;
  if (!editing_ && delegate_ && !delegate_->shouldHighlightRowAtIndexPath(*this, *touchedRow_)) {
    // Forgetting the row makes touchesEnded() return early, so a row that may not be highlighted
    // cannot be tapped either.
    touchedRow_.reset();
    return;
  }
  // A press on the editing control keeps the row for touchesEnded() but does not highlight it,
  // since it will not select the row.
  if (editing_ && !allowsMultipleSelectionDuringEditing && touches.front()->locationInView(this).x < TableViewCell::kEditingControlWidth) return;
  const bool allowed = editing_ ? (allowsSelectionDuringEditing || allowsMultipleSelectionDuringEditing) : allowsSelection;
  if (TableViewCell* c = cellForRowAtIndexPath(*touchedRow_); c && allowed && !(editing_ && allowsMultipleSelectionDuringEditing))
    c->setHighlighted(true);
}

// The press stays with the row it began on, wherever the finger goes.
void TableView::touchesMoved(const TouchSet&, const Event&) {}

void TableView::touchesEnded(const TouchSet& touches, const Event&) {
  if (touchEndsSwipe_) {
    touchEndsSwipe_ = false;
    endSwipe();
    return;
  }
  if (!touchedRow_) return;
  const IndexPath ip = *touchedRow_;
  touchedRow_.reset();
  if (TableViewCell* c = cellForRowAtIndexPath(ip)) c->setHighlighted(false);
  const Point p = touches.empty() ? Point{} : touches.front()->locationInView(this);
  // The exchange reads the flag and clears it for the next touch. A point over no row gives
  // nullopt, which differs from any row, so such a release does nothing after a reload.
  if (std::exchange(touchedRowReloaded_, false) && indexPathForRowAtPoint(p) != ip) return;
  if (editing_ && !allowsMultipleSelectionDuringEditing && p.x < TableViewCell::kEditingControlWidth) {
    // The editing control of the row.
    if (!dataSource_ || !dataSource_->canEditRowAtIndexPath(*this, ip)) return;
    const auto style = delegate_ ? delegate_->editingStyleForRowAtIndexPath(*this, ip) : TableViewCellEditingStyle::Delete;
    // Insert takes effect at once, while Delete first shows the confirmation button and commits
    // only when that is tapped.
    if (style == TableViewCellEditingStyle::Insert) dataSource_->commitEditingStyle(*this, style, ip);
    else if (style == TableViewCellEditingStyle::Delete) beginSwipeToDelete(ip);
    return;
  }
  userTappedRow(ip);
}

void TableView::touchesCancelled(const TouchSet&, const Event&) {
  touchEndsSwipe_ = false;
  touchedRowReloaded_ = false;
  if (touchedRow_)
    if (TableViewCell* c = cellForRowAtIndexPath(*touchedRow_)) c->setHighlighted(false);
  touchedRow_.reset();
}

// ---- editing ----

void TableView::setEditing(bool editing, bool animated) {
  if (editing == editing_) return;
  // Must run before editing_ changes: endSwipe() looks at the old mode to decide whether the
  // delegate is owed didEndEditingRow.
  endSwipe();
  editing_ = editing;
  // Selections made in one mode do not carry into the other.
  for (IndexPath ip : std::set<IndexPath>(selected_)) deselectRowAtIndexPath(ip, false);
  for (auto& [ip, cell] : visible_) {
    configureCell(*cell, ip);
    cell->setEditing(editing, animated);
  }
}

// Reached by a swipe on a row and by its delete control in editing mode. One confirmation is open
// at a time, so a second request is ignored while swipedRow_ is set.
void TableView::beginSwipeToDelete(IndexPath ip) {
  if (!dataSource_ || swipedRow_ || ip.section >= numberOfSections() || ip.row >= numberOfRowsInSection(ip.section)) return;
  if (editing_ && allowsMultipleSelectionDuringEditing) return;
  if (!dataSource_->canEditRowAtIndexPath(*this, ip)) return;
  const auto style = delegate_ ? delegate_->editingStyleForRowAtIndexPath(*this, ip) : TableViewCellEditingStyle::Delete;
  if (style != TableViewCellEditingStyle::Delete) return;
  // Only a swipe outside editing mode counts as editing a single row. The matching
  // didEndEditingRow comes from endSwipe() or from the confirmation's closure, under the same
  // condition.
  if (!editing_ && delegate_) delegate_->willBeginEditingRowAtIndexPath(*this, ip);
  swipedRow_ = ip;
  std::string title = delegate_ ? delegate_->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip) : std::string();
  if (title.empty()) title = kDefaultDeleteTitle;
  TableViewCell* cell = cellForRowAtIndexPath(ip);
  if (!cell) return;
  Weak<TableView> self(this);
  Weak<TableViewCell> weakCell(cell);
  cell->showDeleteConfirmation(title, [self, weakCell] {
    Ref<TableView> t = self.lock();
    Ref<TableViewCell> c = weakCell.lock();
    if (!t || !c || !t->dataSource_) return;
    // Rows may have been inserted or deleted above while the confirmation was open, so the cell is
    // asked for its present row instead of using the one swiped.
    auto row = t->indexPathForCell(c.get());
    if (!row) return;
    // Read before the commit, because the data source may switch the editing mode inside it.
    // swipedRow_ is cleared beforehand too, so an endSwipe() set off by the commit finds nothing
    // and the delegate is not told twice.
    const bool swipe = !t->editing_;
    t->swipedRow_.reset();
    c->hideDeleteConfirmation();
    t->dataSource_->commitEditingStyle(*t, TableViewCellEditingStyle::Delete, *row);
    if (swipe && t->delegate_) t->delegate_->didEndEditingRowAtIndexPath(*t, *row);
  });
}

void TableView::endSwipe() {
  if (!swipedRow_) return;
  const IndexPath ip = *swipedRow_;
  swipedRow_.reset();
  if (TableViewCell* c = cellForRowAtIndexPath(ip)) c->hideDeleteConfirmation();
  if (!editing_ && delegate_) delegate_->didEndEditingRowAtIndexPath(*this, ip);
}

// ---- row changes ----

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
  // An endUpdates() without a matching begin is ignored. In nested pairs only the outermost one
  // applies the changes.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ > 0) return;
  // The batch is taken out and replaced with an empty one before it is applied, so changes
  // requested by callbacks during applyBatch() start a batch of their own.
  Batch b = std::move(batch_);
  batch_ = Batch{};
  applyBatch(std::move(b));
}

// Lets one change work alone or inside an update pair: on its own, its endUpdates() brings the
// depth back to zero and applies it at once. The animation is stored per batch, so the last change
// made sets it for all of them. The macro reads the parameter named animation of the method it is
// used in.
#define MIRA_TABLE_BATCH(body)                       \
  do {                                               \
    beginUpdates();                                  \
    batch_.animation = animation;                    \
    body;                                            \
    endUpdates();                                    \
  } while (0)

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation animation) {
  MIRA_TABLE_BATCH(batch_.insertedRows.insert(ips.begin(), ips.end()));
}
// Deleted and reloaded rows are numbered as before the batch, inserted ones as after it, whatever
// the order of the calls. Deleting row 0 and inserting row 0 in one batch therefore replaces the
// first row. Sections follow the same rule.
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation animation) {
  MIRA_TABLE_BATCH(batch_.deletedRows.insert(ips.begin(), ips.end()));
}
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation animation) {
  MIRA_TABLE_BATCH(batch_.reloadedRows.insert(ips.begin(), ips.end()));
}
void TableView::insertSections(const std::set<int>& sections, TableViewRowAnimation animation) {
  MIRA_TABLE_BATCH(batch_.insertedSections.insert(sections.begin(), sections.end()));
}
void TableView::deleteSections(const std::set<int>& sections, TableViewRowAnimation animation) {
  MIRA_TABLE_BATCH(batch_.deletedSections.insert(sections.begin(), sections.end()));
}
void TableView::reloadSections(const std::set<int>& sections, TableViewRowAnimation animation) {
  MIRA_TABLE_BATCH(batch_.reloadedSections.insert(sections.begin(), sections.end()));
}

#undef MIRA_TABLE_BATCH

namespace {

// Where an old index lands after `removed` (old indices) go and `added` (new indices) come.
int MapIndex(int old, const std::set<int>& removed, const std::set<int>& added) {
  // Answers -1 for a removed index. Otherwise it steps back once per removal before it, then
  // forward once per insertion at or before its place; this needs the insertions in ascending
  // order, which the set gives. For old 5, removed {1, 3} and added {0, 4}: 5 - 2 = 3, insertion 0
  // makes it 4, insertion 4 makes it 5.
  if (removed.count(old)) return -1;
  int n = old - int(std::distance(removed.begin(), removed.lower_bound(old)));
  for (int a : added) {
    if (a <= n) ++n;
    else break;
  }
  return n;
}

}  // namespace

void TableView::applyBatch(Batch b) {
  if (!dataSource_) return;
  if (!loaded_) {
    // Nothing shown yet: the new counts are all there is.
    reloadData();
    return;
  }
  // sections_ still describes the table before the change here, and the data source the one after.
  // All the checks below depend on that, so measure() must not run before them.
  const int oldSections = numberOfSections();
  const int newSections = std::max(0, dataSource_->numberOfSectionsInTableView(*this));
  for (int s : b.deletedSections)
    if (s < 0 || s >= oldSections) MIRA_CONSISTENCY_FAILURE();
  for (int s : b.insertedSections)
    if (s < 0 || s >= newSections) MIRA_CONSISTENCY_FAILURE();
  // The data source's count has to agree with the changes announced: 3 sections with 1 deleted and
  // 2 inserted must now be 4. A mismatch would leave cells assigned to the wrong rows.
  if (newSections != oldSections - int(b.deletedSections.size()) + int(b.insertedSections.size())) MIRA_CONSISTENCY_FAILURE();

  // Rows per old section: removed (old indices) and added (new indices, in the new section).
  std::vector<std::set<int>> removed(static_cast<size_t>(oldSections)), added(static_cast<size_t>(newSections));
  for (const IndexPath& ip : b.deletedRows) {
    if (ip.section < 0 || ip.section >= oldSections || ip.row < 0 || ip.row >= sections_[size_t(ip.section)].rows) MIRA_CONSISTENCY_FAILURE();
    removed[size_t(ip.section)].insert(ip.row);
  }
  for (const IndexPath& ip : b.insertedRows) {
    if (ip.section < 0 || ip.section >= newSections || ip.row < 0) MIRA_CONSISTENCY_FAILURE();
    added[size_t(ip.section)].insert(ip.row);
  }
  for (const IndexPath& ip : b.reloadedRows)
    if (ip.section < 0 || ip.section >= oldSections || ip.row < 0 || ip.row >= sections_[size_t(ip.section)].rows) MIRA_CONSISTENCY_FAILURE();
  for (int os = 0; os < oldSections; ++os) {
    const int ns = MapIndex(os, b.deletedSections, b.insertedSections);
    // Deleted sections have no new count to compare, and a reloaded section may change its rows
    // freely.
    if (ns < 0 || b.reloadedSections.count(os)) continue;
    const int rows = std::max(0, dataSource_->numberOfRowsInSection(*this, ns));
    // The same balance for rows: 10 rows with 2 deleted and 1 inserted must now be 9. Removals are
    // looked up under the old section number and insertions under the new one.
    if (rows != sections_[size_t(os)].rows - int(removed[size_t(os)].size()) + int(added[size_t(ns)].size())) MIRA_CONSISTENCY_FAILURE();
    for (int r : added[size_t(ns)])
      if (r >= rows) MIRA_CONSISTENCY_FAILURE();
  }

  // Gives the new place of an old row, or nothing when its cell cannot be kept. Reloaded rows
  // count as gone so that a new cell is made for them, which also means they lose their selection
  // below.
  auto mapRow = [&](IndexPath ip) -> std::optional<IndexPath> {
    if (b.reloadedSections.count(ip.section) || b.reloadedRows.count(ip)) return std::nullopt;
    const int ns = MapIndex(ip.section, b.deletedSections, b.insertedSections);
    if (ns < 0) return std::nullopt;
    const int nr = MapIndex(ip.row, removed[size_t(ip.section)], added[size_t(ns)]);
    if (nr < 0) return std::nullopt;
    return IndexPath{ns, nr};
  };

  const bool animate = b.animation != TableViewRowAnimation::None;
  std::map<IndexPath, Ref<TableViewCell>> kept;
  for (auto& [ip, cell] : std::map<IndexPath, Ref<TableViewCell>>(visible_)) {
    if (auto to = mapRow(ip)) {
      kept.emplace(*to, cell);
    } else {
      // A reloaded row stays in its place, so its old cell is removed at once; only deleted rows
      // play the animation out.
      const bool reload = b.reloadedRows.count(ip) || b.reloadedSections.count(ip.section);
      retire(ip, cell, animate && !reload, b.animation);
    }
  }
  visible_ = std::move(kept);
  std::set<IndexPath> sel;
  for (const IndexPath& ip : selected_)
    if (auto to = mapRow(ip)) sel.insert(*to);
  selected_ = std::move(sel);
  if (swipedRow_) {
    swipedRow_ = mapRow(*swipedRow_);
  }
  // Headers and footers are made again for the new sections.
  for (auto* map : {&headers_, &footers_}) {
    for (auto& [s, v] : *map) v->removeFromSuperview();
    map->clear();
  }
  // From here on the geometry methods answer for the new contents.
  measure();

  // The cells that stay slide to their new rows; the new rows fade in.
  std::set<IndexPath> before;
  for (const auto& [ip, c] : visible_) before.insert(ip);
  // Settings that depend on the position, such as the separator of a group's last row, the editing
  // style and the selection, may differ in the new place.
  for (auto& [ip, cell] : visible_) configureCell(*cell, ip);
  std::map<IndexPath, Rect> targets;
  for (const auto& [ip, c] : visible_) targets[ip] = rectForRowAtIndexPath(ip);
  // Creating the newly visible cells sets every frame; the old ones are put back to animate from.
  std::map<IndexPath, Rect> from;
  // Must be taken before the layout below, which moves the cells straight to their final frames.
  for (const auto& [ip, c] : visible_) from[ip] = c->frame();
  layoutSubviews();
  if (!animate) return;
  std::vector<Ref<TableViewCell>> fresh;
  for (auto& [ip, cell] : visible_) {
    // Besides inserted rows this takes in rows that were out of sight and moved into view, for
    // instance when a deletion above pulls them up; they had no earlier frame to slide from, so
    // they fade in too.
    if (!before.count(ip)) {
      fresh.push_back(cell);
      cell->setAlpha(0);
    } else if (auto f = from.find(ip); f != from.end()) {
      cell->setFrame(f->second);
    }
  }
  View::animateWithDuration(kAnimationDuration, [&] {
    for (auto& [ip, cell] : visible_) {
      if (before.count(ip)) cell->setFrame(rectForRowAtIndexPath(ip));
    }
    for (auto& cell : fresh) cell->setAlpha(1);
  });
}

}  // namespace mira::ui
