/*
 * Edits a document's bookmark list in memory and moves it to and from stored JSON text. Creating
 * and deleting each build a new array, swap it in, then show a toast and post the status
 * notification. None of these edits writes anything: the list reaches the store only when
 * commitBookmarks is called. The two derived managers read and write the text by file path, and
 * the cloud one also passes it on under its asset ID. Their factories fetch the list right after
 * construction.
 */
#include "reader_ios_src/MiraUserBookmarkManager.h"

#include <algorithm>

#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "Services/SVServices.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/QorBookmarkUtils.h"
#include "strings/QorString.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/QorDocViewManager.h"

BB_DEFINE_CONSTANTS_CLASS(MiraUserBookmarkManagerConstants)
#define BB_CONSTANTS_CLASS MiraUserBookmarkManagerConstants
MIRA_USER_BOOKMARK_MANAGER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Ref;

namespace {

void postStatusChanged() {
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraUserBookmarkManagerConstants::notificationUserBookmarkStatusChanged());
}

}  // namespace

MiraUserBookmarkManager::MiraUserBookmarkManager(talvoreader::MiraWeakDocController docController)
    : userBookmarksList_(MiraUserBookmarkArray{}), docController_(std::move(docController)) {}

void MiraUserBookmarkManager::createBookmarkForPageNum(int32_t page, float zoom, float xRatio, float yRatio) {
  // Page indexes start at 0 and names at 1, so page 0 is named with "1". The sum is made in 64
  // bits, so that even the largest int32_t index does not overflow.
  const std::string name = talvoreader::ReplaceStringToken(QorString::IDS_BOOKMARK_NAME_STR(), "$PAGE_NUM$",
                                                           std::to_string(static_cast<int64_t>(page) + 1));
  auto bookmark = MiraUserBookmark::initWithName(name, zoom, page, xRatio, yRatio);
  if (!userBookmarksList_) return;
  const auto& list = *userBookmarksList_;
  // Equality looks at the page only, so marking a page again at another zoom or position leaves
  // the first bookmark as it was, with no toast and no notification. Null entries are skipped.
  if (std::any_of(list.begin(), list.end(), [&](const Ref<MiraUserBookmark>& b) { return b && b->isEqual(*bookmark); }))
    return;
  MiraUserBookmarkArray next = list;
  next.push_back(bookmark);
  userBookmarksList_ = std::move(next);
  showToastWithMessage(talvoreader::ReplaceStringToken(QorString::IDS_USER_BOOKMARK_CREATED_TOAST_MESSAGE(),
                                                       "$BOOKMARK_NAME$", name));
  // Posted after the new list is in place, so an observer that asks bookmarkAddedForPageNum gets
  // the new answer.
  postStatusChanged();
}

void MiraUserBookmarkManager::deleteBookmarkForPageNum(int32_t page) {
  if (!userBookmarksList_) return;
  const auto& list = *userBookmarksList_;
  const auto found =
      std::find_if(list.begin(), list.end(), [&](const Ref<MiraUserBookmark>& b) { return b && b->pageNum() == page; });
  if (found == list.end()) return;
  // Holds its own reference: replacing the list below destroys the array that the iterator points
  // into, and the name is still needed for the toast.
  const Ref<MiraUserBookmark> removed = *found;
  MiraUserBookmarkArray next;
  // Drops every entry of the page, not just the one found: deleting page 5 from pages 2, 5, 5
  // leaves 2. Null entries are carried over.
  for (const auto& b : list)
    if (!b || !b->isEqual(*removed)) next.push_back(b);
  userBookmarksList_ = std::move(next);
  showToastWithMessage(talvoreader::ReplaceStringToken(QorString::IDS_USER_BOOKMARK_DELETED_TOAST_MESSAGE(),
                                                       "$BOOKMARK_NAME$", removed->name()));
  postStatusChanged();
}

void MiraUserBookmarkManager::deleteAllBookmarks() {
  // Sets an empty list rather than nullopt, so bookmarks can still be created and a later commit
  // writes the empty list. The notification goes out even if the list was already empty.
  userBookmarksList_ = MiraUserBookmarkArray{};
  postStatusChanged();
}

bool MiraUserBookmarkManager::bookmarkAddedForPageNum(int32_t page) const {
  if (!userBookmarksList_) return false;
  return std::any_of(userBookmarksList_->begin(), userBookmarksList_->end(),
                     [&](const Ref<MiraUserBookmark>& b) { return b && b->pageNum() == page; });
}

bool MiraUserBookmarkManager::hasBookmarks() const { return userBookmarksList_ && !userBookmarksList_->empty(); }

bool MiraUserBookmarkManager::canNavigateToBookmark(const MiraUserBookmark& bookmark) const {
  // The controller is held weakly; without it or its document manager the answer is false. In a
  // document of 10 pages, index 9 passes and 10 does not.
  talvoreader::QorDocViewManager* manager = talvoreader::MiraDocViewManagerOf(docController_.lock());
  return manager && bookmark.pageNum() >= 0 && bookmark.pageNum() < manager->getNumPages();
}

void MiraUserBookmarkManager::showToastWithMessage(const std::string& message) {
  auto toast = MiraToast::initWithText(message);
  toast->style = MiraToast::kStyleInstructional;
  toast->show();
}

void MiraUserBookmarkManager::commitBookmarks() { MIRA_CONSISTENCY_FAILURE(); }
void MiraUserBookmarkManager::fetchUserBookmarksList() { MIRA_CONSISTENCY_FAILURE(); }

// ---- Local files ----

MiraLocalFileUserBookmarkManager::MiraLocalFileUserBookmarkManager(talvoreader::MiraWeakDocController docController,
                                                                   std::string filePath)
    : MiraUserBookmarkManager(std::move(docController)), filePath_(std::move(filePath)) {}

Ref<MiraLocalFileUserBookmarkManager> MiraLocalFileUserBookmarkManager::initWithDocController(
    talvoreader::MiraWeakDocController docController, std::string filePath) {
  auto manager = mira::platform::make<MiraLocalFileUserBookmarkManager>(std::move(docController), std::move(filePath));
  // Cannot move into the base constructor: a virtual call there would run the base version, which
  // stops the program.
  manager->fetchUserBookmarksList();
  return manager;
}

void MiraLocalFileUserBookmarkManager::fetchUserBookmarksList() {
  const std::string text = QorBookmarkUtils::shared().userBookmarksJSONStringForFile(filePath_);
  // With no stored text the list stays as the constructor left it, empty but present.
  if (!text.empty()) setUserBookmarksList(QorBookmarkUtils::shared().bookmarksArrayFromJSONString(text));
}

void MiraLocalFileUserBookmarkManager::commitBookmarks() {
  // Without a list the stored text is left untouched; an empty list is still written.
  if (!userBookmarksList()) return;
  const std::string text = QorBookmarkUtils::shared().jsonStringFromBookmarksArray(*userBookmarksList());
  if (FileOpenUtils* utils = FileOpenUtils::shared()) utils->setUserBookmarksJSONString(text, filePath_);
}

// ---- Cloud files ----

MiraCobaltfenFileUserBookmarkManager::MiraCobaltfenFileUserBookmarkManager(
    talvoreader::MiraWeakDocController docController, std::string assetID, std::string filepath)
    : MiraUserBookmarkManager(std::move(docController)), assetID_(std::move(assetID)), filepath_(std::move(filepath)) {}

Ref<MiraCobaltfenFileUserBookmarkManager> MiraCobaltfenFileUserBookmarkManager::initWithDocController(
    talvoreader::MiraWeakDocController docController, std::string assetID, std::string filepath) {
  auto manager = mira::platform::make<MiraCobaltfenFileUserBookmarkManager>(std::move(docController), std::move(assetID),
                                                                           std::move(filepath));
  manager->fetchUserBookmarksList();
  return manager;
}

Ref<MiraCobaltfenFileUserBookmarkManager> MiraCobaltfenFileUserBookmarkManager::initWithDocController(
    talvoreader::MiraWeakDocController docController, std::string assetID, std::string filepath,
    std::optional<MiraUserBookmarkArray> userBookmarksArray) {
  auto manager = initWithDocController(std::move(docController), std::move(assetID), std::move(filepath));
  // The given list wins over the one just fetched, even when it is empty; nullopt keeps the
  // fetched one. Nothing is committed here.
  if (userBookmarksArray) manager->setUserBookmarksList(std::move(userBookmarksArray));
  return manager;
}

void MiraCobaltfenFileUserBookmarkManager::fetchUserBookmarksList() {
  const std::string text = QorBookmarkUtils::shared().userBookmarksJSONStringForFile(filepath_);
  if (!text.empty()) setUserBookmarksList(QorBookmarkUtils::shared().bookmarksArrayFromJSONString(text));
}

void MiraCobaltfenFileUserBookmarkManager::commitBookmarks() {
  if (!userBookmarksList()) return;
  const std::string text = QorBookmarkUtils::shared().jsonStringFromBookmarksArray(*userBookmarksList());
  if (FileOpenUtils* utils = FileOpenUtils::shared()) utils->setUserBookmarksJSONString(text, filepath_);
  // Runs whether or not the file utilities were available above. The services know the document by
  // asset ID, the local write by path.
  SVServicesManager::shared().saveBookmarksJSONString(text, assetID_);
}
