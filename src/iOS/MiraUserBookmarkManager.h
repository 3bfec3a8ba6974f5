// The user bookmarks of one open document: the ordered list, at most one bookmark per page, with a
// toast and a change notification for every addition and removal. The local-file manager binds the
// list to a file of the Documents folder, the cloud-file manager to a file of the cloud store, whose
// commit also hands the text to the services. Neither store keeps anything between openings: every
// manager starts with the list the stored text gives, which is empty. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Object.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "reader_ios_src/MiraUserBookmark.h"

#define MIRA_USER_BOOKMARK_MANAGER_CONSTANTS(X) X(notification, notificationUserBookmarkStatusChanged)
BB_DECLARE_CONSTANTS(MiraUserBookmarkManagerConstants, MIRA_USER_BOOKMARK_MANAGER_CONSTANTS);

class MiraUserBookmarkManager : public mira::platform::Object {
 public:
  // initWithDocController: — an empty list.
  explicit MiraUserBookmarkManager(talvoreader::MiraWeakDocController docController);
  ~MiraUserBookmarkManager() override = default;

  // Appends a bookmark named after the page (index + 1) unless the page has one; then a toast and
  // the notification.
  void createBookmarkForPageNum(int32_t page, float zoom, float xRatio, float yRatio);
  // Removes every bookmark of the page; a toast with the removed name and the notification. Nothing
  // when the page has none.
  void deleteBookmarkForPageNum(int32_t page);
  // An empty list and the notification; no toast.
  void deleteAllBookmarks();
  bool bookmarkAddedForPageNum(int32_t page) const;
  bool hasBookmarks() const;
  // Whether the bookmark's page is a page of the controller's document: a bookmark read from the
  // stored text may name a page the document does not have, and is then not navigated to.
  bool canNavigateToBookmark(const MiraUserBookmark& bookmark) const;
  // A style-1 toast with the text.
  void showToastWithMessage(const std::string& message);

  // Abstract: the base stops the program.
  virtual void commitBookmarks();
  virtual void fetchUserBookmarksList();

  // nullopt: no list.
  const std::optional<MiraUserBookmarkArray>& userBookmarksList() const { return userBookmarksList_; }
  void setUserBookmarksList(std::optional<MiraUserBookmarkArray> list) { userBookmarksList_ = std::move(list); }
  talvoreader::MiraWeakDocController::Strong docController() const { return docController_.lock(); }

 private:
  std::optional<MiraUserBookmarkArray> userBookmarksList_;
  talvoreader::MiraWeakDocController docController_;
};

class MiraLocalFileUserBookmarkManager : public MiraUserBookmarkManager {
 public:
  // initWithDocController:filePath: — then fetches the stored list.
  MiraLocalFileUserBookmarkManager(talvoreader::MiraWeakDocController docController, std::string filePath);
  // Two-phase creation: the fetch runs once the object is complete.
  static mira::platform::Ref<MiraLocalFileUserBookmarkManager> initWithDocController(
      talvoreader::MiraWeakDocController docController, std::string filePath);

  void fetchUserBookmarksList() override;
  void commitBookmarks() override;
  const std::string& filePath() const { return filePath_; }

 private:
  std::string filePath_;
};

class MiraCobaltfenFileUserBookmarkManager : public MiraUserBookmarkManager {
 public:
  MiraCobaltfenFileUserBookmarkManager(talvoreader::MiraWeakDocController docController, std::string assetID,
                                       std::string filepath);
  // initWithDocController:assetID:filepath: — then fetches the stored list.
  static mira::platform::Ref<MiraCobaltfenFileUserBookmarkManager> initWithDocController(
      talvoreader::MiraWeakDocController docController, std::string assetID, std::string filepath);
  // initWithDocController:assetID:filepath:userBookmarksArray: — a given list replaces the fetched one.
  static mira::platform::Ref<MiraCobaltfenFileUserBookmarkManager> initWithDocController(
      talvoreader::MiraWeakDocController docController, std::string assetID, std::string filepath,
      std::optional<MiraUserBookmarkArray> userBookmarksArray);

  void fetchUserBookmarksList() override;
  void commitBookmarks() override;
  const std::string& assetID() const { return assetID_; }
  const std::string& filepath() const { return filepath_; }

 private:
  std::string assetID_;
  std::string filepath_;
};
