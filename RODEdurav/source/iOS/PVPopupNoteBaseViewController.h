// The popup note editor: a box over the page holding the note and its replies, with Delete and
// Close in view mode and Cancel and Save in edit mode. It is the text entry of a new sticky note
// and of a free text too. It never closes itself: every button ends in a call to the handler that
// opened it, which takes it away.
//
// A note the user may not change (a document that forbids changing comments, or a free text that
// has replies) opens in view mode with Close as its only way out. The handlers are not owned: the
// editor keeps its comment manager's liveness token and a button pressed after the document went
// does nothing. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "RODEdurav/source/iOS/PVPopupNoteListViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Control.h"


namespace talvoreader {

class PVComment;
class PVCommentPopupHandler;
class PVCommentToolHandler;

class PVPopupNoteBaseViewController : public MiraBaseUIViewController, public PVPopupNoteEditor {
 public:
  static constexpr const char* kNibName = "PVPopupNoteBaseViewController";

  // For a comment's note, or a new sticky note (no comment).
  PVPopupNoteBaseViewController(PVCommentPopupHandler* handler, PVComment* comment,
                                std::optional<mira::platform::Color> outerColor,
                                std::optional<mira::platform::Color> innerColor, bool selectable, bool editable,
                                bool canBeDeleted, int32_t type);
  // In edit mode for a tool handler (free text).
  PVPopupNoteBaseViewController(PVComment* comment, std::optional<mira::platform::Color> outerColor,
                                std::optional<mira::platform::Color> innerColor, PVCommentToolHandler* handler,
                                int32_t type);
  static mira::platform::Ref<PVPopupNoteBaseViewController> initWithPopupHandler(
      PVCommentPopupHandler* handler, PVComment* comment, std::optional<mira::platform::Color> outerColor,
      std::optional<mira::platform::Color> innerColor, bool selectable, bool editable, bool canBeDeleted,
      int32_t type);
  static mira::platform::Ref<PVPopupNoteBaseViewController> initInEditModeWithQorComment(
      PVComment* comment, std::optional<mira::platform::Color> outerColor,
      std::optional<mira::platform::Color> innerColor, PVCommentToolHandler* handler, int32_t type);
  ~PVPopupNoteBaseViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // PVPopupNoteEditor
  mira::ui::ViewController* viewController() override { return this; }
  bool isEditMode() override { return isEditMode_; }
  zq::String content() override;
  mira::platform::Size textBoxSize(const mira::platform::Font& font) override;

  // The buttons' actions.
  void save(mira::ui::Control* sender);
  void cancel(mira::ui::Control* sender);
  void deleteNote(mira::ui::Control* sender);
  void close(mira::ui::Control* sender);

  void enterEditMode();
  void cancelEditMode();
  void setupEditMode();
  void setUpViewMode();
  void handleButtonEnableState();
  void intializeButtons();
  static double buttonWidthForStringWidth(double width);
  void updateBarsVisibility(bool show);

  void keyboardWillShow(const mira::platform::Notification& note);
  void keyboardWillHide(const mira::platform::Notification& note);
  void cellContentChanged(const mira::platform::Notification& note);
  void popupEnteredEditMode(const mira::platform::Notification& note);
  void addObservers();
  void removeObservers();

  // Outlets, set by the interface file's builder.
  void setOutlets(mira::ui::View* outer, mira::ui::View* content, mira::ui::Button* deleteButton,
                  mira::ui::Button* closeButton, mira::ui::Button* cancelButton, mira::ui::Button* saveButton);
  mira::ui::View* outerView() const { return outerView_.lock().get(); }
  mira::ui::View* contentView() const { return contentView_.lock().get(); }
  mira::ui::Button* deleteButton() const { return deleteButton_.lock().get(); }
  mira::ui::Button* closeButton() const { return closeButton_.lock().get(); }
  mira::ui::Button* cancelButton() const { return cancelButton_.lock().get(); }
  mira::ui::Button* saveButton() const { return saveButton_.lock().get(); }

  PVComment* comment() const { return comment_; }
  PVCommentPopupHandler* popupHandler() const { return popupHandler_; }
  PVCommentToolHandler* commentHandler() const { return commentHandler_; }
  PVPopupNoteListViewController* itemsViewController() const { return itemsViewController_.get(); }
  bool selectable() const { return selectable_; }
  bool editable() const { return editable_; }
  bool canBeDeleted() const { return canBeDeleted_; }
  bool startInEditMode() const { return startInEditMode_; }
  // A note the user may only read although it was opened to be typed: Close is its only button.
  bool readOnlyFallback() const { return readOnlyFallback_; }
  int32_t commentType() const { return commentType_; }
  const std::string& contentString() const { return contentString_; }
  mira::platform::Rect originalOuterViewFrame() const { return originalOuterViewFrame_; }

 private:
  // The handlers may still be reached: their document is open.
  bool handlersAlive() const { return alive_ && *alive_; }
  void holdLivenessOf(PVCommentManager* manager);

  mira::platform::Weak<mira::ui::View> outerView_, contentView_;
  mira::platform::Weak<mira::ui::Button> deleteButton_, closeButton_, cancelButton_, saveButton_;
  PVComment* comment_;
  PVCommentPopupHandler* popupHandler_;
  PVCommentToolHandler* commentHandler_;
  PVCommentManager::LivenessToken alive_;
  mira::platform::Ref<PVPopupNoteListViewController> itemsViewController_;
  std::optional<mira::platform::Color> outerColor_, innerColor_;
  bool isEditMode_ = false, selectable_ = false, editable_ = false, canBeDeleted_ = false;
  bool startInEditMode_ = false, readOnlyFallback_ = false;
  int32_t commentType_ = 0;
  std::string contentString_;
  bool hasContent_ = false;
  mira::platform::Rect originalOuterViewFrame_{};
  bool observing_ = false;
};

// The application's note editors for the comment handlers.
std::shared_ptr<PVPopupNoteEditor> createPopupNoteEditor(const PVPopupNoteParameters& parameters);
std::shared_ptr<PVPopupNoteEditor> createEditModeNoteEditor(const PVEditModeEditorParameters& parameters);

}  // namespace talvoreader
