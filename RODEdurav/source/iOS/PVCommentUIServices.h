// The comment screens the comment handlers open, reached through this interface so the handlers
// do not depend on the screens' layer: the comments toolbar of a document view, the author
// dialog, the view of a document's pages (where toasts go), the popup note editor, the edit menu
// of a selected comment and its selection box. The application registers the real screens at
// start-up; tests register stand-ins.
#pragma once

#include <functional>
#include <cstdint>
#include <memory>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "RODEdurav/source/iOS/PVCommentsToolbarViewController.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "talvoreader/QorGeometry.h"
#include "zq/Handles.h"

namespace mira::platform {
class Font;
}
namespace mira::ui {
class View;
class ViewController;
}  // namespace mira::ui

namespace talvoreader {

class PVComment;
class PVCommentEditHandler;
class PVCommentPopupHandler;
class PVCommentToolHandler;
class PVInkToolbarViewController;
class QorDocViewManager;

// The author dialog: its done action stores the name and continues the handler's creation.
class PVCommentAuthorDialog {
 public:
  virtual ~PVCommentAuthorDialog() = default;
  virtual mira::ui::ViewController* viewController() = 0;
  virtual void assignFirstResponder() = 0;
};

// The popup note editor as the handlers hold it (the application's is PVPopupNoteBaseViewController,
// made by initWithPopupHandler:comment:outerColor:innerColor:selectable:editable:canBeDeleted:type:).
// Its buttons call the popup handler's actions; entering and leaving edit mode call enteredEditMode
// and exitedEditMode.
class PVPopupNoteEditor {
 public:
  virtual ~PVPopupNoteEditor() = default;
  virtual mira::ui::ViewController* viewController() = 0;
  virtual bool isEditMode() = 0;
  // An editor opened for a free text: the typed text, and the box it takes in `font` (the widest
  // line and the summed line heights, in points).
  virtual zq::String content() { return zq::String(""); }
  virtual mira::platform::Size textBoxSize(const mira::platform::Font& /*font*/) { return {}; }
};
struct PVPopupNoteParameters {
  PVCommentPopupHandler* handler = nullptr;
  PVComment* comment = nullptr;  // null: a new note, opened in edit mode
  mira::platform::Color outerColor, innerColor;
  bool selectable = false, editable = false, canBeDeleted = false;
  int32_t type = 0;
};

// initInEditModeWithQorComment:outerColor:innerColor:handler:type: the note editor opened in edit
// mode for a tool handler (free text, type 5): its Save stores the typed text and calls the
// handler's donePressedOnPopup, its Cancel the handler's cancelPressedOnPopup.
struct PVEditModeEditorParameters {
  PVComment* comment = nullptr;  // null: a new comment
  mira::platform::Color outerColor, innerColor;
  PVCommentToolHandler* handler = nullptr;
  int32_t type = 0;
};

// The edit menu of a selected comment (operation bits of PVCommentOperation). Its commands call
// the edit handler; dismissing its popover calls the edit handler's deActivateComment.
class PVCommentEditContextMenu {
 public:
  virtual ~PVCommentEditContextMenu() = default;
  virtual void buildMenuItemsWithProperties(uint32_t operations) = 0;
  virtual void dismissContextualMenu() = 0;
  virtual void hideContextualMenu() = 0;
  // Tablet: at a point in view pixels with an arrow.
  virtual void showContextualMenuAtLocation(QorPoint location, QorPageNum page, int32_t arrowDirection) = 0;
  // Phone: beside a rectangle in view pixels.
  virtual void showContextualMenuAtRect(const QorRect& rect, QorPageNum page) = 0;
  virtual bool commentResizeable() = 0;
  virtual bool commentMoveable() = 0;
};

// The selection box around a comment: a platform view over the page (frame in points).
class PVGenericSelectionView {
 public:
  virtual ~PVGenericSelectionView() = default;
  virtual mira::ui::View* view() = 0;
  // Fills `frame` with the box's frame in view pixels; true when it was moved or resized.
  virtual bool hasMoved(QorRect& frame) = 0;
  // Grabber 6 is the whole box; locations in points.
  virtual void moveResizeBeganWithGrabber(int32_t grabber, mira::platform::Point location) = 0;
  virtual void moveResize(mira::platform::Point location) = 0;
  virtual void moveResizeEnded() = 0;
};
struct PVSelectionViewParameters {
  mira::platform::Rect frame;  // points
  mira::ui::View* contentView = nullptr;
  PVCommentEditHandler* handler = nullptr;
  QorDocViewManager* docViewManager = nullptr;
  QorPageNum page = -1;
  mira::platform::Point contentViewInnerOffset;
  int32_t resizeType = 0;  // 0 resizeable, 2 not
  bool moveable = false, rulersEnabled = false;
};

// A note editor appeared over the page / went away: the comments bar gives it the navigation bar's
// room while it is up.
#define PV_COMMENTS_NOTIFICATIONS(X) \
  X(notification, popUpShown)        \
  X(notification, popUpDismissed)
BB_DECLARE_CONSTANTS(PVCommentsNotifications, PV_COMMENTS_NOTIFICATIONS);

// Between the note row of the reply list and the note editor: the row began editing; the row's text
// became different from the stored note (and not empty), or came back to it. The change carries
// 1 or 0 under `popUpContentChangedKey`, a user-info key rather than a notification name. Then the
// editor's box (border, shadow, sizes per device), its buttons' metrics and its fade times.
#define PV_POPUP_NOTE_BASE_VIEW_CONTROLLER_CONSTANTS(X)       \
  X(notification, notificationPopUpEnteredEditMode)           \
  X(notification, notificationPopUpContentChanged)            \
  X(string, popUpContentChangedKey, "popUpContentChangedKey") \
  X(float, shadowWidth, 1.0f)                                 \
  X(float, shadowHeight, 1.0f)                                \
  X(float, shadowOpacity, 0.45f)                              \
  X(float, borderWidth, 1.0f)                                 \
  X(color, borderColor, 0.6, 0.6, 0.6, 1.0)                   \
  X(color, contentViewBorderColor, 0.77, 0.76, 0.65, 1.0)     \
  X(float, width_iPad, 354.0f)                                \
  X(float, height_iPad, 326.0f)                               \
  X(float, width_iPhone, 260.0f)                              \
  X(float, height_iPhone, 230.0f)                             \
  X(float, buttonMinWidth, 50.0f)                             \
  X(float, buttonMaxWidth, 100.0f)                            \
  X(float, buttonHeight, 24.0f)                               \
  X(float, buttonLabelFontSize, 12.0f)                        \
  X(float, buttonLabelTextInset, 15.0f)                       \
  X(float, disabledButtonTextColorAlpha, 0.5f)                \
  X(float, tapViewAlphaForEditMode, 0.5f)                     \
  X(double, backgroundFadeAnimationDuration, 0.5)             \
  X(double, foregroundFadeInDuration, 0.45)
BB_DECLARE_CONSTANTS(PVPopupNoteBaseViewControllerConstants, PV_POPUP_NOTE_BASE_VIEW_CONTROLLER_CONSTANTS);

struct PVCommentUIServices {
  // createCommentsToolbarController for the document view controller showing the manager.
  std::function<std::unique_ptr<PVCommentsToolbarViewController>(QorDocViewManager*)> createCommentsToolbarController;
  // initWithHandler:; the result stays alive while it is shown (its view controller holds it).
  std::function<std::shared_ptr<PVCommentAuthorDialog>(PVCommentToolHandler*)> createAuthorViewController;
  // The pages view of the document view controller showing the manager; null when none.
  std::function<mira::ui::View*(QorDocViewManager*)> pagesView;
  // The popup note editor; null when none can be made.
  std::function<std::shared_ptr<PVPopupNoteEditor>(const PVPopupNoteParameters&)>
      createPopupNoteViewController;
  // The note editor in edit mode for a tool handler; null when none can be made.
  std::function<std::shared_ptr<PVPopupNoteEditor>(const PVEditModeEditorParameters&)>
      createEditModeEditor;
  // initWithProperties:andEditHandler:.
  std::function<std::shared_ptr<PVCommentEditContextMenu>(uint32_t operations, PVCommentEditHandler*)>
      createEditContextMenu;
  std::function<std::shared_ptr<PVGenericSelectionView>(const PVSelectionViewParameters&)> createSelectionView;
  // calculateContextMenuLocation:touchPoint:docViewManager: of the document context menu: may move
  // the touch point; answers the arrow direction. Without it the point stays and the arrow is 0.
  std::function<int32_t(const QorRect& rect, QorPoint& touchPoint, QorDocViewManager*)> calculateContextMenuLocation;

  // createInkToolbarController for the document view controller showing the manager: the ink
  // navigation item with Cancel, Done, Undo and Redo.
  std::function<std::unique_ptr<PVInkToolbarViewController>(QorDocViewManager*)> createInkToolbarController;
};

void setCommentUIServices(PVCommentUIServices services);
const PVCommentUIServices& commentUIServices();

// The object of the cannot-edit notification: the document view manager it is about.
class PVDocViewManagerValue : public mira::platform::Object {
 public:
  explicit PVDocViewManagerValue(QorDocViewManager* manager) : docViewManager(manager) {}
  QorDocViewManager* const docViewManager;
};

}  // namespace talvoreader
