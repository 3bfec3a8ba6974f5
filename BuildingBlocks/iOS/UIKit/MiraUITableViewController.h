// Cookie menus: one level of a tree of opaque cookies whose meaning only the menu's delegate knows.
// A level lists the children of one cookie, one row each, asking the delegate for texts, images,
// check marks, disabled entries, next-level flags and actions. Picking a row closes the whole menu first (through the
// container, a MiraUITableViewDelegate) and then runs the row's action; the accessory of a row with
// children pushes the next level onto the same navigation controller. The attribute bits choose
// the look. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "platform/graphics/Image.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TableViewCell.h"

// A cookie is only ever compared by pointer value; the structure is never defined.
struct MiraUITableViewOpaqueCookie;
using MiraCookie = const MiraUITableViewOpaqueCookie*;
// The children of a cookie; the delegate owns the vector and keeps it at one address while a level
// holds it.
using MiraCookieVector = std::vector<MiraCookie>;
// Called with the delegate (or menu) and the picked cookie.
using MiraCookieAction = std::function<void(mira::platform::Object* delegate, MiraCookie cookie)>;

enum MiraCookieMenuAttribute : int32_t {
  MiraCookieMenuAttributeNavigationBar = 0x02,
  MiraCookieMenuAttributeDetailDisclosure = 0x04,
  MiraCookieMenuAttributeAlternatingRows = 0x08,
  MiraCookieMenuAttributeModal = 0x10,
  MiraCookieMenuAttributeSimpleMenu = 0x40,
  MiraCookieMenuAttributeCustomCell = 0x80,
};

// The object that carries a cookie in the refresh and level-on-top notifications.
class MiraCookieValue : public mira::platform::Object {
 public:
  explicit MiraCookieValue(const void* pointer) : pointer_(pointer) {}
  static mira::platform::Ref<MiraCookieValue> valueWithPointer(const void* pointer);
  const void* pointerValue() const { return pointer_; }

 private:
  const void* pointer_;
};

// The menu's delegate. The implementer is a platform object (the levels hold it weakly). Optional
// messages answer nullopt (or false for the answers* questions) when the delegate does not answer
// them.
class MiraCookieTableViewDelegate {
 public:
  virtual ~MiraCookieTableViewDelegate() = default;
  virtual const MiraCookieVector* childrenOfCookie(MiraCookie cookie) = 0;
  // An empty function: no action.
  virtual MiraCookieAction actionForCookie(MiraCookie cookie) = 0;
  virtual std::optional<std::string> labelForCookie(MiraCookie) { return std::nullopt; }
  virtual std::optional<mira::platform::Ref<mira::platform::Image>> imageForCookie(MiraCookie) { return std::nullopt; }
  virtual std::optional<mira::platform::Ref<mira::platform::Image>> highlightedImageForCookie(MiraCookie) {
    return std::nullopt;
  }
  virtual std::optional<bool> isCheckedForCookie(MiraCookie) { return std::nullopt; }
  // False: the entry is listed but disabled (greyed, cannot be picked). Unanswered: enabled.
  virtual std::optional<bool> isEnabledForCookie(MiraCookie) { return std::nullopt; }
  virtual std::optional<std::string> sectionTitleForCookie(MiraCookie) { return std::nullopt; }
  virtual std::optional<mira::platform::Ref<mira::platform::Image>> sectionImageForCookie(MiraCookie) {
    return std::nullopt;
  }
  virtual std::optional<float> baseWidthForCookie(MiraCookie) { return std::nullopt; }
  virtual std::optional<bool> cookieHasChildren(MiraCookie) { return std::nullopt; }
  virtual bool answersReleaseChildrenForCookie() const { return false; }
  virtual void releaseChildrenForCookie(MiraCookie, const MiraCookieVector*) {}
};

// The container of a menu's levels: closes the whole menu.
class MiraUITableViewDelegate {
 public:
  virtual ~MiraUITableViewDelegate() = default;
  virtual void dismiss() = 0;
};

#define MIRAUITABLEVIEWCONTROLLER_CONSTANTS(X)                              \
  X(color, tableViewAlternatingLightBackground, 0.976, 0.976, 0.976, 1.0)   \
  X(color, tableViewAlternatingDarkBackground, 0.921, 0.921, 0.921, 1.0)    \
  X(notification, notificationMiraUITableViewRefresh)                       \
  X(float, defaultTableViewCellWidth, 320.0f)                               \
  X(float, simpleMenusTableViewCellBaseWidth, 102.0f)                       \
  X(float, maxHeightPercentageOfScreenHeight, 0.666f)                       \
  X(float, fontSize, 18.0f)                                                 \
  X(string, customCellIdentifier, "MiraUITableViewCustomCell")              \
  X(string, defaultCellIdentifier, "MiraUITableViewDefaultCell")            \
  X(float, shortFooterHeight, 0.01f)
BB_DECLARE_CONSTANTS(MiraUITableViewControllerConstants, MIRAUITABLEVIEWCONTROLLER_CONSTANTS);

// The custom row of bit 0x80, from the interface "MiraUITableViewCell": a label and, at the row's
// end, the next-level button.
class MiraUITableViewCell : public mira::ui::TableViewCell {
 public:
  static constexpr const char* kNibName = "MiraUITableViewCell";
  static constexpr const char* kNextLevelImageName = "mp_g_iosbookmarkarrowright_n";
  explicit MiraUITableViewCell(std::string reuseIdentifier = {});
  // Registers the interface with the platform (done once by every level).
  static void registerNib();

  mira::ui::Label* optionLabel() const { return optionLabel_.lock().get(); }
  mira::ui::Button* nextLevelButton() const { return nextLevelButton_.lock().get(); }
  void setOptionLabel(mira::ui::Label* label) { optionLabel_ = label; }
  void setNextLevelButton(mira::ui::Button* button) { nextLevelButton_ = button; }
  // What a tap on the next-level button does (set by the level that shows the cell).
  std::function<void(mira::ui::Button& sender)> nextLevelAction;
  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  mira::platform::Weak<mira::ui::Label> optionLabel_;
  mira::platform::Weak<mira::ui::Button> nextLevelButton_;
};

class MiraUITableViewController : public MiraBaseUITableViewController {
 public:
  // The containers always pass the plain style.
  MiraUITableViewController(MiraCookie cookie, MiraCookieTableViewDelegate* delegate,
                            MiraUITableViewDelegate* tableViewDelegate, mira::ui::NavigationController* navigationController,
                            mira::ui::TableViewStyle style, int32_t attributes);
  static mira::platform::Ref<MiraUITableViewController> initWithCookieAndStyle(
      MiraCookie cookie, MiraCookieTableViewDelegate* delegate, MiraUITableViewDelegate* tableViewDelegate,
      mira::ui::NavigationController* navigationController, mira::ui::TableViewStyle style, int32_t attributes);
  ~MiraUITableViewController() override;

  MiraCookie cookie() const { return cookie_; }
  // Nil once the delegate is gone or was cleared.
  MiraCookieTableViewDelegate* cookieTableViewDelegate() const;
  MiraUITableViewDelegate* tableViewDelegate() const;
  // The controller that shows the levels (next levels are pushed onto it).
  mira::ui::NavigationController* navigationController() const { return navigationController_.lock().get(); }
  void setNavigationController(mira::ui::NavigationController* controller) { navigationController_ = controller; }
  int32_t attributes() const { return attributes_; }
  const MiraCookieVector* cookieVector() const { return cookieVector_; }
  bool emptyTable() const { return emptyTable_; }
  mira::platform::Size preferredContentSize() const { return preferredContentSize_; }

  void dismiss();
  mira::platform::Size resizeTableViewInPopoverAndAdjustBouncing();
  void reload(const mira::platform::Notification& notification);
  void accessoryButtonTapped(int32_t row);
  // A sender that is neither nil nor a button is a consistency stop.
  void touchUpInAccessoryViewAction(mira::platform::Object* sender);
  void clearCookieTableViewDelegate();

  void viewDidLoad() override;
  int numberOfRowsInSection(mira::ui::TableView&, int section) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView&,
                                                                     mira::ui::IndexPath indexPath) override;
  void willDisplayCell(mira::ui::TableView&, mira::ui::TableViewCell& cell, mira::ui::IndexPath indexPath) override;
  bool shouldHighlightRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) override;
  // A disabled entry refuses the selection.
  std::optional<mira::ui::IndexPath> willSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) override;
  void accessoryButtonTappedForRowWithIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) override;
  double heightForFooterInSection(mira::ui::TableView&, int) override;
  mira::platform::Ref<mira::ui::View> viewForFooterInSection(mira::ui::TableView&, int) override;

 private:
  void giveChildrenBack();
  MiraCookie childAt(int row) const;
  bool rowIsDisabled(int row) const;

  MiraCookie cookie_;
  mira::platform::Weak<mira::platform::Object> delegateObject_;
  MiraCookieTableViewDelegate* delegate_ = nullptr;
  mira::platform::Weak<mira::platform::Object> tableViewDelegateObject_;
  MiraUITableViewDelegate* tableViewDelegate_ = nullptr;
  mira::platform::Weak<mira::ui::NavigationController> navigationController_;
  int32_t attributes_;
  const MiraCookieVector* cookieVector_ = nullptr;
  bool emptyTable_ = false;
  mira::platform::Size preferredContentSize_;
};

// The application frame: the main screen's bounds in interface terms less the status bar; systems
// before 8 report it in portrait terms whatever the orientation.
mira::platform::Rect MiraApplicationFrame();
