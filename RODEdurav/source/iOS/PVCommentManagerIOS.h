// The reader's comment manager: entering comment authoring shows the comments toolbar when the
// document lets comments be made, or tells the user why not; creating a comment first makes sure
// an author name exists, asking for one in the author dialog.
#pragma once

#include <memory>
#include <string>

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"

namespace talvoreader {

struct PVCommentManagerIOSNotifications {
  static const std::string& notificationAlertUserCannotEdit();
};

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
