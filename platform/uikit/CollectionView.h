// The collection view with its one flow layout: items of one size in rows across the width,
// sections one under another with their insets, every item laid out at once (the grids it serves
// are small). Cells come from the data source and are reused by identifier after a reload.
// A change of the frame lays the items out again and keeps the content offset within the new
// content, through setContentOffset, which a subclass may override.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TableView.h"

namespace mira::ui {

class CollectionView;

class CollectionViewCell : public View {
 public:
  explicit CollectionViewCell(std::string reuseIdentifier = {});
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  View* contentView() const { return contentView_.get(); }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s) { selected_ = s; }
  virtual void prepareForReuse() { selected_ = false; }
  void layoutSubviews() override;

 private:
  std::string reuseIdentifier_;
  Ref<View> contentView_;
  bool selected_ = false;
};

class CollectionViewFlowLayout {
 public:
  Size itemSize{50, 50};
  double minimumLineSpacing = 10;
  double minimumInteritemSpacing = 10;
  EdgeInsets sectionInset{0, 0, 0, 0};
};

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
  virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
  virtual Ref<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, IndexPath indexPath) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool shouldSelectItemAtIndexPath(CollectionView&, IndexPath) { return true; }
  virtual void didSelectItemAtIndexPath(CollectionView&, IndexPath) {}
  virtual void didDeselectItemAtIndexPath(CollectionView&, IndexPath) {}
};

class CollectionView : public ScrollView {
 public:
  CollectionView(const Rect& frame, CollectionViewFlowLayout layout);
  ~CollectionView() override;

  CollectionViewFlowLayout& collectionViewLayout() { return layout_; }
  void setCollectionViewLayout(CollectionViewFlowLayout layout);
  CollectionViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(CollectionViewDataSource* ds);
  CollectionViewDelegate* delegate() const { return delegate_; }
  void setDelegate(CollectionViewDelegate* d);

  using CellFactory = std::function<Ref<CollectionViewCell>(const std::string& identifier)>;
  void registerCellFactory(const std::string& identifier, CellFactory factory);
  // A queued cell, else one made by the registration (none registered: a consistency stop).
  Ref<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& identifier, IndexPath ip);

  void reloadData();
  int numberOfSections() const { return int(counts_.size()); }
  int numberOfItemsInSection(int section) const;
  Rect frameForItemAtIndexPath(IndexPath ip) const;
  CollectionViewCell* cellForItemAtIndexPath(IndexPath ip) const;
  std::vector<CollectionViewCell*> visibleCells() const;
  std::optional<IndexPath> indexPathForItemAtPoint(Point p) const;
  std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
  void selectItemAtIndexPath(IndexPath ip);
  void deselectItemAtIndexPath(IndexPath ip);
  bool allowsSelection = true;

  void setFrame(const Rect& frame) override;
  void layoutSubviews() override;
  void touchesBegan(const TouchSet&, const Event&) override {}
  void touchesMoved(const TouchSet&, const Event&) override {}
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet&, const Event&) override {}

 private:
  void place();
  CollectionViewFlowLayout layout_;
  CollectionViewDataSource* dataSource_ = nullptr;
  CollectionViewDelegate* delegate_ = nullptr;
  std::vector<int> counts_;
  std::vector<std::vector<Rect>> frames_;
  std::map<IndexPath, Ref<CollectionViewCell>> cells_;
  std::unordered_map<std::string, std::vector<Ref<CollectionViewCell>>> reuse_;
  std::unordered_map<std::string, CellFactory> factories_;
  std::set<IndexPath> selected_;
  bool loaded_ = false;
};

}  // namespace mira::ui
