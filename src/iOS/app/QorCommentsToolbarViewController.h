// Comment mode of the document screen: while the user annotates, the comments navigation item takes
// the document toolbar's place with Done, the comment tool buttons and the toolbar's title, and
// holds the bars in. The comment manager makes the controller once per document view and pushes it
// when authoring begins; Done pops it. A popup note hides the navigation bar while it is up.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "RODEdurav/source/iOS/PVCommentsToolbarButtons.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "platform/uikit/Control.h"

#define MIRA_COMMENTS_NAVIGATION_ITEM_CONSTANTS(X) X(float, doneButtonFontSize, 17.0f)
BB_DECLARE_CONSTANTS(MiraCommentsNavigationItemConstants, MIRA_COMMENTS_NAVIGATION_ITEM_CONSTANTS);

namespace talvoreader {

class QorCommentsToolbarViewController;

class MiraCommentsNavigationItem : public MiraBaseNavigationItem, public MiraUINavigationItemSuppressProtocol {
 public:
  static constexpr const char* kDone = "done:";

  // initWithToolbarController:docViewController:
  MiraCommentsNavigationItem(QorCommentsToolbarViewController* toolbarController,
                             MiraDocumentViewControllerReader* docViewController);
  ~MiraCommentsNavigationItem() override;

  // The toolbar controller's pop; nothing once the controller is gone.
  void done(mira::platform::Object* sender);
  void popupShown();
  void popupDismissed();

  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  mira::platform::Color tintColor() const override { return mira::platform::Color::whiteColor(); }
  std::optional<mira::platform::Color> barTintColor() const override;
  bool toolbarIsTranslucent() const override { return false; }
  bool fadeSuppressed() const override { return true; }

  QorCommentsToolbarViewController* toolbarController() const { return toolbarController_; }
  // Cleared by the controller when it goes.
  void setToolbarController(QorCommentsToolbarViewController* controller) { toolbarController_ = controller; }
  MiraDocumentViewControllerReader* docViewController() const;
  MiraBaseUIBarButtonItem* doneButton() const { return doneButton_.get(); }
  mira::ui::Button* doneControl() const { return doneControl_.get(); }
  bool wasVisible() const { return wasVisible_; }

 private:
  QorCommentsToolbarViewController* toolbarController_;
  mira::platform::Weak<MiraDocumentViewControllerReader> docViewController_;
  mira::platform::Ref<mira::ui::Button> doneControl_;
  mira::platform::Ref<MiraBaseUIBarButtonItem> doneButton_;
  bool wasVisible_ = false;
};

class QorCommentsToolbarViewController : public PVCommentsToolbarViewController {
 public:
  explicit QorCommentsToolbarViewController(mira::ui::ViewController* docViewController);
  ~QorCommentsToolbarViewController() override;

  // Makes the item when there is none, then pushes it.
  void push() override;
  // Resets the tool buttons and removes the item; the next push makes a new one.
  void pop() override;

  // The tool buttons' items, made on the first request.
  const MiraBaseNavigationItem::BarItems& toolbarItems() { return getToolbarItems(); }
  const std::string& title() const { return currentTitle(); }
  MiraCommentsNavigationItem* navigationItem() const { return item_.get(); }

 protected:
  // The shown item takes the new title at once.
  void titleDidChange() override;

 private:
  // The view controller as the reader's document view controller: anything else is fatal. Null once
  // the screen has gone.
  MiraDocumentViewControllerReader* reader() const;

  mira::platform::Ref<MiraCommentsNavigationItem> item_;
};

// The createCommentsToolbarController hook: a controller without an item for the document view
// controller showing the manager; null without a manager or a view controller.
std::unique_ptr<PVCommentsToolbarViewController> createCommentsToolbarController(QorDocViewManager* docViewManager);

// Gives the comment handlers the screens the application has: the comments and ink toolbars and
// the document's pages view, and the author dialog. The others stay empty until they exist; their
// tools show disabled.
void installReaderCommentUIServices();

}  // namespace talvoreader
