#include "app/MiraBookmarkMenu.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIPopoverController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationController.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"

using mira::platform::NotificationCenter;
using mira::platform::Ref;
using talvoreader::PVBookmark;

namespace {
// Navigation bar and custom cells.
constexpr int32_t kMenuAttributes = MiraCookieMenuAttributeNavigationBar | MiraCookieMenuAttributeCustomCell;
}  // namespace

void MiraBookmarkMenu::attach(talvoreader::MiraWeakDocController controller) {
  docController_ = std::move(controller);
  talvoreader::QorDocViewManager* vm = talvoreader::MiraDocViewManagerOf(docController_.lock());
  void* companion = vm ? vm->getBookmarkManager() : nullptr;
  // The reader's document view makes the platform bookmark manager and lets it go as its document
  // closes: a menu made after that lists nothing.
  if (!companion) return;
  bookmarkManager_ = static_cast<talvoreader::PVBookmarkManagerIOS*>(companion);
  bookmarkManager_->setDelegate(this);
  currentParentCookie_ = nullptr;
  mira::platform::Weak<MiraBookmarkMenu> weak(this);
  NotificationCenter::defaultCenter().addObserver(
      this, MiraUIPopoverControllerConstants::notificationDidDisplayTableViewWithCookie(), nullptr,
      [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->didDisplayTable(n.object.get());
      });
}

MiraBookmarkMenu::~MiraBookmarkMenu() {
  NotificationCenter::defaultCenter().removeObserver(this);
  tearDown();
}

void MiraBookmarkMenu::tearDown() {
  // The levels still on screen forget the menu first: they give their vectors back, and no row
  // asks for a bookmark's title again.
  auto forget = [](mira::ui::NavigationController* nav) {
    if (!nav) return;
    for (mira::ui::ViewController* c : nav->viewControllers())
      if (auto* level = dynamic_cast<MiraUITableViewController*>(c)) level->clearCookieTableViewDelegate();
  };
  forget(dynamic_cast<mira::ui::NavigationController*>(restoreStateObject_.get()));
  if (bookmarkManager_ && bookmarkManager_->delegate() == this) bookmarkManager_->setDelegate(nullptr);
  bookmarkManager_ = nullptr;
  bookmarkMap_.clear();
  currentParentCookie_ = nullptr;
  restoreStateObject_ = nullptr;
}

MiraUIPopoverController* MiraBookmarkMenu::popoverController() const {
  return dynamic_cast<MiraUIPopoverController*>(popoverController_.get());
}

const MiraCookieVector* MiraBookmarkMenu::heldChildren(MiraCookie cookie) const {
  auto it = bookmarkMap_.find(cookie);
  return it == bookmarkMap_.end() ? nullptr : it->second.get();
}

void MiraBookmarkMenu::presentAt(mira::platform::Point point, mira::ui::View* view) {
  if (!bookmarkManager_) return;
  if (restoreStateObject_) {
    popoverController_ = MiraUIPopoverController::presentAt(point, view, restoreStateObject_.get());
    getChildBookmarks();
    return;
  }
  Ref<mira::platform::Object> restore;
  popoverController_ = MiraUIPopoverController::presentAt(point, view, nullptr, this, kMenuAttributes, &restore);
  restoreStateObject_ = restore;
  // The toolkit announces the levels it pushes and pops, not the first one: the top level is shown
  // now and starts its fetch here (its table reads the same vector).
  if (!restoreStateObject_) return;
  childrenOfCookie(nullptr);
  currentParentCookie_ = nullptr;
  getChildBookmarks();
}

const MiraCookieVector* MiraBookmarkMenu::childrenOfCookie(MiraCookie cookie) {
  std::unique_ptr<MiraCookieVector>& children = bookmarkMap_[cookie];
  if (!children) children = std::make_unique<MiraCookieVector>();
  return children.get();
}

void MiraBookmarkMenu::didDisplayTable(const mira::platform::Object* object) {
  const auto* value = dynamic_cast<const MiraCookieValue*>(object);
  if (!value) return;
  const auto cookie = static_cast<MiraCookie>(value->pointerValue());
  if (!heldChildren(cookie)) return;
  currentParentCookie_ = cookie;
  getChildBookmarks();
}

void MiraBookmarkMenu::getChildBookmarks() {
  const MiraCookieVector* children = heldChildren(currentParentCookie_);
  if (!children || !bookmarkManager_) return;
  MiraUIPopoverController::refresh(currentParentCookie_);
  bookmarkManager_->getChildBookmarksFromNthPosition(bookmarkFor(currentParentCookie_),
                                                     static_cast<unsigned>(children->size()));
}

void MiraBookmarkMenu::addBookmark(PVBookmark* bookmark, int bookmarkIndex) {
  if (!bookmark || !bookmarkManager_) return;
  const MiraCookie parent = cookieFor(bookmark->parent);
  auto it = bookmarkMap_.find(parent);
  if (it == bookmarkMap_.end() || !it->second) return;
  if (bookmarkIndex < 0 || static_cast<size_t>(bookmarkIndex) != it->second->size()) return;
  it->second->push_back(cookieFor(bookmark));
  if (parent == currentParentCookie_) MiraUIPopoverController::refresh(parent);
}

MiraCookieAction MiraBookmarkMenu::actionForCookie(MiraCookie) {
  static const MiraCookieAction action = [](mira::platform::Object* delegate, MiraCookie cookie) {
    if (auto* menu = dynamic_cast<MiraBookmarkMenu*>(delegate)) menu->navigateToBookmark(cookie);
  };
  return action;
}

void MiraBookmarkMenu::navigateToBookmark(MiraCookie cookie) {
  if (!bookmarkManager_) return;
  if (talvoreader::QorDocViewManager* vm = talvoreader::MiraDocViewManagerOf(docController_.lock()))
    vm->setAnalyticsFlagStatus(3, true);
  bookmarkManager_->navigateToBookmark(bookmarkFor(cookie));
}

std::optional<std::string> MiraBookmarkMenu::labelForCookie(MiraCookie cookie) {
  if (!cookie) return talvoreader::QorGetLocalizedString("IDS_BOOKMARK_HEADING_TEXT_STR");
  if (!bookmarkManager_) return std::string();
  return std::string(bookmarkFor(cookie)->title.view());
}

std::optional<std::string> MiraBookmarkMenu::sectionTitleForCookie(MiraCookie cookie) {
  if (!cookie) return talvoreader::QorGetLocalizedString("IDS_BOOKMARK_HEADING_TEXT_STR");
  return std::string();
}

std::optional<Ref<mira::platform::Image>> MiraBookmarkMenu::sectionImageForCookie(MiraCookie) {
  return UIImage_BuildingBlocks::imageNamed("d_bookmarks");
}

std::optional<bool> MiraBookmarkMenu::cookieHasChildren(MiraCookie cookie) {
  if (!cookie || !bookmarkManager_) return false;
  return bookmarkFor(cookie)->hasChildren;
}

void MiraBookmarkMenu::releaseChildrenForCookie(MiraCookie cookie, const MiraCookieVector* children) {
  auto it = bookmarkMap_.find(cookie);
  if (it == bookmarkMap_.end() || it->second.get() != children) return;
  bookmarkMap_.erase(it);
}
