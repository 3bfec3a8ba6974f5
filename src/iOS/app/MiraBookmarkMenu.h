// The outline menu of a document: a drill-down list of the document's bookmarks whose cookies are
// the bookmark manager's entries (none for the top level). Children of the level shown are asked
// for from the first missing position and arrive one at a time; an entry for a level not shown, or
// out of order, is dropped. A tap closes the menu and goes to the entry. The menu lets go of every
// entry before the bookmark manager frees them (when the document closes). Main thread only.
#pragma once

#include <map>
#include <memory>

#include "BuildingBlocks/iOS/UIKit/MiraUITableViewController.h"
#include "RODEdurav/source/iOS/PVBookmarkManagerIOS.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"

class MiraUIPopoverController;

class MiraBookmarkMenu : public mira::platform::Object,
                         public MiraCookieTableViewDelegate,
                         public talvoreader::PVBookmarkManagerDelegate {
 public:
  // The controller's manager must be the reader's bookmark manager (else the consistency stop).
  template <class Controller>
  static mira::platform::Ref<MiraBookmarkMenu> initWithDocController(Controller* controller) {
    auto menu = mira::platform::make<MiraBookmarkMenu>();
    menu->attach(talvoreader::MiraWeakDocController(controller));
    return menu;
  }
  MiraBookmarkMenu() = default;
  ~MiraBookmarkMenu() override;

  void presentAt(mira::platform::Point point, mira::ui::View* view);
  void getChildBookmarks();
  void didDisplayTable(const mira::platform::Object* cookieValue);
  void navigateToBookmark(MiraCookie cookie);
  // Lets go of the manager and every entry: the levels forget the menu, the map is emptied.
  void tearDown();

  // ---- Cookie delegate ----
  const MiraCookieVector* childrenOfCookie(MiraCookie cookie) override;
  MiraCookieAction actionForCookie(MiraCookie cookie) override;
  std::optional<std::string> labelForCookie(MiraCookie cookie) override;
  std::optional<std::string> sectionTitleForCookie(MiraCookie cookie) override;
  std::optional<mira::platform::Ref<mira::platform::Image>> sectionImageForCookie(MiraCookie cookie) override;
  std::optional<bool> cookieHasChildren(MiraCookie cookie) override;
  bool answersReleaseChildrenForCookie() const override { return true; }
  void releaseChildrenForCookie(MiraCookie cookie, const MiraCookieVector* children) override;

  // ---- Bookmark-manager delegate ----
  void addBookmark(talvoreader::PVBookmark* bookmark, int bookmarkIndex) override;
  void bookmarkManagerWillGo() override { tearDown(); }

  talvoreader::PVBookmarkManagerIOS* bookmarkManager() const { return bookmarkManager_; }
  MiraCookie currentParentCookie() const { return currentParentCookie_; }
  mira::platform::Object* restoreStateObject() const { return restoreStateObject_.get(); }
  MiraUIPopoverController* popoverController() const;
  // The children held for a level, or null when the level is not shown.
  const MiraCookieVector* heldChildren(MiraCookie cookie) const;

  static MiraCookie cookieFor(const talvoreader::PVBookmark* b) { return reinterpret_cast<MiraCookie>(b); }
  static talvoreader::PVBookmark* bookmarkFor(MiraCookie c) {
    return reinterpret_cast<talvoreader::PVBookmark*>(const_cast<MiraUITableViewOpaqueCookie*>(c));
  }

 private:
  void attach(talvoreader::MiraWeakDocController controller);

  talvoreader::MiraWeakDocController docController_;
  talvoreader::PVBookmarkManagerIOS* bookmarkManager_ = nullptr;  // not owned; null once it went
  std::map<MiraCookie, std::unique_ptr<MiraCookieVector>> bookmarkMap_;
  MiraCookie currentParentCookie_ = nullptr;
  mira::platform::Ref<mira::platform::Object> restoreStateObject_;
  mira::platform::Ref<mira::platform::Object> popoverController_;
};
