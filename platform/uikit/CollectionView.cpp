/*
 * Lays out the items of a sectioned grid all at once and, after a load, keeps a cell for each of
 * them. Setting a data source only marks the view as not loaded; the next layout pass reads the
 * counts, turns them into frames and a content size, then requests the cells. A new frame or
 * layout recomputes the geometry from the stored counts without asking the data source again. Taps
 * are matched against the same stored frames.
 */
#include "platform/uikit/CollectionView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Touch.h"

namespace mira::ui {

namespace {
// Items laid out in one collection at most (a grid of this size is already far past a screen).
constexpr int kMaxItems = 1 << 20;
}  // namespace

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier) : reuseIdentifier_(std::move(reuseIdentifier)) {
  contentView_ = platform::make<View>(bounds());
  contentView_->setBackgroundColor(Color::clearColor());
  contentView_->opaque = false;
  addSubview(contentView_.get());
}

void CollectionViewCell::layoutSubviews() {
  View::layoutSubviews();
  contentView_->setFrame(bounds());
}

CollectionView::CollectionView(const Rect& frame, CollectionViewFlowLayout layout) : ScrollView(frame), layout_(layout) {
  alwaysBounceVertical = false;
}

CollectionView::~CollectionView() = default;

void CollectionView::setCollectionViewLayout(CollectionViewFlowLayout layout) {
  layout_ = layout;
  place();
}

void CollectionView::setDataSource(CollectionViewDataSource* ds) {
  dataSource_ = ds;
  loaded_ = false;
  setNeedsLayout();
}

void CollectionView::setDelegate(CollectionViewDelegate* d) {
  delegate_ = d;
  // The base class holds its own delegate pointer, so the same object is stored there too for the
  // scroll callbacks.
  ScrollView::delegate = d;
}

void CollectionView::registerCellFactory(const std::string& identifier, CellFactory factory) {
  factories_[identifier] = std::move(factory);
}

Ref<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& identifier, IndexPath) {
  auto it = reuse_.find(identifier);
  if (it != reuse_.end() && !it->second.empty()) {
    // The cell leaves the queue here, so it cannot be handed out twice; reloadData puts it back
    // under the identifier it carries.
    Ref<CollectionViewCell> cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  auto f = factories_.find(identifier);
  if (f == factories_.end()) MIRA_CONSISTENCY_FAILURE();
  Ref<CollectionViewCell> cell = f->second(identifier);
  if (!cell) MIRA_CONSISTENCY_FAILURE();
  return cell;
}

int CollectionView::numberOfItemsInSection(int section) const {
  return section >= 0 && section < numberOfSections() ? counts_[size_t(section)] : 0;
}

Rect CollectionView::frameForItemAtIndexPath(IndexPath ip) const {
  if (ip.section < 0 || ip.section >= int(frames_.size()) || ip.row < 0 || ip.row >= int(frames_[size_t(ip.section)].size()))
    return Rect{};
  return frames_[size_t(ip.section)][size_t(ip.row)];
}

CollectionViewCell* CollectionView::cellForItemAtIndexPath(IndexPath ip) const {
  auto it = cells_.find(ip);
  return it == cells_.end() ? nullptr : it->second.get();
}

std::vector<CollectionViewCell*> CollectionView::visibleCells() const {
  std::vector<CollectionViewCell*> out;
  // Cells are kept for all loaded items, so this includes those scrolled out of sight.
  for (const auto& [ip, c] : cells_) out.push_back(c.get());
  return out;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
  for (size_t s = 0; s < frames_.size(); ++s)
    for (size_t i = 0; i < frames_[s].size(); ++i)
      if (frames_[s][i].containsPoint(p)) return IndexPath{int(s), int(i)};
  return std::nullopt;
}

void CollectionView::reloadData() {
  // Old cells are queued before the data source is asked for new ones, so this same reload can
  // already reuse them. A cell with an empty identifier is not queued.
  for (auto& [ip, cell] : cells_) {
    cell->removeFromSuperview();
    if (!cell->reuseIdentifier().empty()) reuse_[cell->reuseIdentifier()].push_back(cell);
  }
  cells_.clear();
  counts_.clear();
  selected_.clear();
  if (dataSource_) {
    const int sections = std::clamp(dataSource_->numberOfSectionsInCollectionView(*this), 0, kMaxItems);
    int total = 0;
    for (int s = 0; s < sections; ++s) {
      // The limit is shared by all sections: if the first holds 1,048,000 items, the second gets
      // 576 at most. A negative count becomes 0.
      const int n = std::clamp(dataSource_->numberOfItemsInSection(*this, s), 0, kMaxItems - total);
      total += n;
      counts_.push_back(n);
    }
  }
  loaded_ = dataSource_ != nullptr;
  // Frames must exist before the loop below, which gives each cell its frame from them.
  place();
  for (int s = 0; s < numberOfSections(); ++s) {
    for (int i = 0; i < counts_[size_t(s)]; ++i) {
      Ref<CollectionViewCell> cell = dataSource_->cellForItemAtIndexPath(*this, {s, i});
      if (!cell) MIRA_CONSISTENCY_FAILURE();
      cell->setFrame(frameForItemAtIndexPath({s, i}));
      addSubview(cell.get());
      cells_.emplace(IndexPath{s, i}, cell);
    }
  }
}

void CollectionView::place() {
  frames_.assign(counts_.size(), {});
  const double width = bounds().size.width;
  const Size item{std::max(0.0, layout_.itemSize.width), std::max(0.0, layout_.itemSize.height)};
  double y = 0;
  for (size_t s = 0; s < counts_.size(); ++s) {
    const EdgeInsets in = layout_.sectionInset;
    const double avail = std::max(0.0, width - in.left - in.right);
    // A row of k items has k - 1 gaps, hence the one spacing added to the available width. With
    // 320 available, items 50 wide and spacing 10, floor(330 / 60) gives 5 per row, and the gap
    // widens to (320 - 250) / 4 = 17.5. An item wider than the space still gets a row of its own,
    // and the inner max prevents a division by zero.
    const int perRow = std::max(1, int(std::floor((avail + layout_.minimumInteritemSpacing) /
                                                  std::max(1.0, item.width + layout_.minimumInteritemSpacing))));
    // The items of a full row spread over the width; the last row keeps the same spacing.
    const double gap = perRow > 1 ? std::max(layout_.minimumInteritemSpacing, (avail - perRow * item.width) / (perRow - 1)) : 0;
    y += in.top;
    const int n = counts_[s];
    frames_[s].reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
      const int row = i / perRow, col = i % perRow;
      frames_[s].push_back(Rect::make(in.left + col * (item.width + gap), y + row * (item.height + layout_.minimumLineSpacing),
                                      item.width, item.height));
    }
    // Rounds up: 7 items at 5 per row take 2 rows, while an empty section takes none and adds only
    // its insets.
    const int rows = (n + perRow - 1) / perRow;
    if (rows > 0) y += rows * item.height + (rows - 1) * layout_.minimumLineSpacing;
    y += in.bottom;
  }
  setContentSize({width, y});
  for (auto& [ip, cell] : cells_) cell->setFrame(frameForItemAtIndexPath(ip));
}

void CollectionView::setFrame(const Rect& frame) {
  ScrollView::setFrame(frame);
  if (!loaded_) return;
  place();
  // The offset stays within the new content.
  const Point o = contentOffset();
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // std::clamp needs its upper bound not below the lower one, so a maximum offset under the
  // minimum is raised to it.
  const Point clamped{std::clamp(o.x, lo.x, std::max(lo.x, hi.x)), std::clamp(o.y, lo.y, std::max(lo.y, hi.y))};
  if (clamped != o) setContentOffset(clamped);
}

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  if (!loaded_ && dataSource_) reloadData();
}

void CollectionView::touchesEnded(const TouchSet& touches, const Event&) {
  if (touches.empty() || !allowsSelection) return;
  auto ip = indexPathForItemAtPoint(touches.front()->locationInView(this));
  if (!ip) return;
  if (delegate_ && !delegate_->shouldSelectItemAtIndexPath(*this, *ip)) return;
  // Iterates over a copy because deselecting erases from selected_. Tapping an item that is
  // already selected deselects it and selects it again, with both delegate calls.
  for (IndexPath old : std::set<IndexPath>(selected_)) {
    deselectItemAtIndexPath(old);
    if (delegate_) delegate_->didDeselectItemAtIndexPath(*this, old);
  }
  selectItemAtIndexPath(*ip);
  if (delegate_) delegate_->didSelectItemAtIndexPath(*this, *ip);
}

// Adds to the selection without clearing other items or calling the delegate; touchesEnded does
// both itself.
void CollectionView::selectItemAtIndexPath(IndexPath ip) {
  if (ip.row < 0 || ip.row >= numberOfItemsInSection(ip.section)) return;
  selected_.insert(ip);
  if (CollectionViewCell* c = cellForItemAtIndexPath(ip)) c->setSelected(true);
}

void CollectionView::deselectItemAtIndexPath(IndexPath ip) {
  if (!selected_.erase(ip)) return;
  if (CollectionViewCell* c = cellForItemAtIndexPath(ip)) c->setSelected(false);
}

}  // namespace mira::ui
