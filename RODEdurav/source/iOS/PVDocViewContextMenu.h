// A context menu anchored on a page: the anchor is kept in galley pixels and in the page's own
// space, the show happens on the next pass of the run loop from the page-space anchor (so a zoom or
// scroll in between still points at the same spot), and the anchor can be refreshed after a pan,
// zoom or turn. The menu view lives in the active page scroll view's content.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "RODEdurav/source/iOS/PVContextMenu.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "zq/Geometry.h"

class PVDocViewContextMenu : public PVContextMenu {
 public:
  // A pending show: one entry, a rectangle under rectValueKey() or a point under pointValueKey(),
  // page-space values divided by the screen scale.
  using PendingShow = std::map<std::string, std::variant<mira::platform::Rect, mira::platform::Point>>;

  explicit PVDocViewContextMenu(talvoreader::MiraWeakDocController docController);
  ~PVDocViewContextMenu() override;

  talvoreader::MiraWeakDocController docController() const { return docController_; }
  int32_t pageNum() const { return pageNum_; }
  zq::IntegralPoint location() const { return location_; }
  zq::IntegralPoint locationInDocSpace() const { return locationInDocSpace_; }

  // Anchors at a galley point of `page`; false (nothing scheduled) without a document-view manager
  // or when the point is off screen.
  virtual bool showContextualMenuAtLocation(zq::IntegralPoint location, int32_t page);
  // Anchors at a rectangle in view coordinates; false when it misses the screen.
  virtual bool showContextualMenuAtRect(zq::IntegralRect rect, int32_t page);
  void showMenuWithItemsAfterDelay(const PendingShow& pending);
  // A page-space rectangle of pageNum() in galley pixels, normalized. Without a document-view
  // manager (the document view is being torn down) an empty rectangle.
  zq::IntegralRect rectInScrollSpace(zq::IntegralRect rect) const;
  // location() from locationInDocSpace() on pageNum(); nothing changes without a document-view
  // manager.
  void updateLocation();
  virtual void handlePanBegin() {}
  // Both refresh the anchor; once the document view is gone they dismiss the menu instead, so that
  // nothing is shown over a view that no longer exists.
  virtual void handlePanEnd();
  virtual void handleOrientationChange();
  void attachToView() override;
  // Also cancels a show still pending and ends every observation the menu made.
  void dismissContextualMenu() override;

  static const char* rectValueKey() { return "Rect"; }
  static const char* pointValueKey() { return "Point"; }

  // Where a menu for `rect` (view coordinates) should stand: writes the point in galley coordinates
  // to `touchPoint` and answers the arrow direction (2 above the rectangle, 1 below it), or 0 with
  // `touchPoint` untouched when no place fits.
  static int32_t calculateContextMenuLocation(zq::IntegralRect rect, zq::IntegralPoint* touchPoint,
                                              talvoreader::QorDocViewManager* docViewManager);

 protected:
  talvoreader::QorDocViewManager* docViewManager() const;
  // Observes the notification `name` from any sender until the menu is dismissed or destroyed;
  // `handler` gets the menu, and is not called once the menu is gone.
  void observe(const std::string& name, std::function<void(PVDocViewContextMenu&)> handler);
  bool observing() const { return !observers_.empty(); }
  void removeObservers();

 private:
  talvoreader::MiraWeakDocController docController_;
  int32_t pageNum_ = -1;
  zq::IntegralPoint location_;
  zq::IntegralPoint locationInDocSpace_;
  std::vector<mira::platform::Ref<mira::platform::Object>> observers_;
};
