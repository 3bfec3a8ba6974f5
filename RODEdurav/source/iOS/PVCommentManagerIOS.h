// The reader's comment manager: entering comment authoring shows the comments toolbar when the
// document lets comments be made, or tells the user why not; creating a comment first makes sure
// an author name exists, asking for one in the author dialog.
#pragma once

#include <memory>
#include <string>

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"

namespace talvoreader {

// The user asked to comment on a document whose permissions forbid it; the object wraps the
// refusing document-view manager (PVDocViewManagerValue), so only that document's screen answers.
#define PV_COMMENT_MANAGER_IOS_NOTIFICATIONS(X) X(notification, notificationAlertUserCannotEdit)
BB_DECLARE_CONSTANTS(PVCommentManagerIOSNotifications, PV_COMMENT_MANAGER_IOS_NOTIFICATIONS);

class PVCommentManagerIOS : public PVCommentManager {
 public:
  // The document view manager owns the result.
  static PVCommentManagerIOS* create(QorDocViewManager* docViewManager);
  explicit PVCommentManagerIOS(QorDocViewManager* docViewManager) : PVCommentManager(docViewManager) {}
  ~PVCommentManagerIOS() override;

  void enterCommentAuthoring() override;
  void exitCommentAuthoring() override;
  void verifyAuthorName(PVCommentToolHandler* handler) override;

  PVCommentsToolbarViewController* toolbarController() const { return toolbar_.get(); }

 private:
  std::unique_ptr<PVCommentsToolbarViewController> toolbar_;
};

}  // namespace talvoreader
