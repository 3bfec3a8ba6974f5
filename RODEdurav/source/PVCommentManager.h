// The one coordinator of comment work on a document view: the comment the last gesture hit and
// whether it is active, the active tool and the interaction state, one tool handler per comment
// kind with the edit and popup handlers, and the hit test asked of the engine on the document
// thread while the UI thread waits.
//
// Threads: everything runs on the UI thread except hitTestForCommentsImpl (document thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "RODEdurav/source/PVComment.h"
#include "talvoreader/QorDocViewHandler.h"
#include "vellodoc/CommentInterface.h"

namespace talvoreader {

class PVCommentEditHandler;
class PVCommentPopupHandler;
class PVCommentToolHandler;
class QorDocViewManager;

using QorDocPoint = zq::DocPoint;

// Tool and comment type codes (the value of property 31).
enum PVCommentToolType : int32_t {
  kCommentToolStickyNote = 0,
  kCommentToolPopup = 1,
  kCommentToolHighlight = 2,
  kCommentToolStrikeOut = 3,
  kCommentToolUnderline = 4,
  kCommentToolFreeText = 5,
  kCommentToolInk = 6,
  kCommentTool3D = 7,
  kCommentToolNone = 8,
};

// What the comment manager is doing.
enum PVInteractionState : int32_t {
  kInteractionIdle = 0,
  kInteractionToolActive = 1,
  kInteractionCommentSelected = 2,
  kInteractionCommentOpen = 3,
};

class PVCommentManager {
 public:
  // The handlers initToolHandlers makes, in its order. Each kind's create function is registered
  // by the handler's own code; a kind without one has no handler (null).
  enum HandlerKind : int32_t {
    kHandlerStickyNote = 0,
    kHandlerInk = 1,
    kHandlerTextMarkup = 2,
    kHandlerFreeText = 3,
    kHandlerEdit = 4,
    kHandlerPopup = 5,
    kHandler3D = 6,
  };
  static constexpr int32_t kHandlerKindCount = 7;
  using ToolHandlerFactory = std::function<PVCommentToolHandler*(PVCommentManager*)>;
  using EditHandlerFactory = std::function<PVCommentEditHandler*(PVCommentManager*)>;
  using PopupHandlerFactory = std::function<PVCommentPopupHandler*(PVCommentManager*)>;
  // Kinds 0 to 3 and 6; an empty function removes the registration.
  static void registerToolHandlerFactory(HandlerKind kind, ToolHandlerFactory factory);
  static void registerEditHandlerFactory(EditHandlerFactory factory);
  static void registerPopupHandlerFactory(PopupHandlerFactory factory);
  // Forgets every registration.
  static void clearHandlerFactories();

  // No hit comment, gesture id -1, inactive, tool 8, no handlers, state 0.
  explicit PVCommentManager(QorDocViewManager* docViewManager);
  // Deletes the hit comment, then the handlers: sticky note, ink, free text, text markup, edit,
  // 3D, popup.
  virtual ~PVCommentManager();
  PVCommentManager(const PVCommentManager&) = delete;
  PVCommentManager& operator=(const PVCommentManager&) = delete;

  // --- Overridable ---
  // Stops the program: every concrete manager overrides it.
  virtual void enterCommentAuthoring();
  // Tool 8, state 0.
  virtual void exitCommentAuthoring();
  // Called by activateComment.
  virtual void commentActivated() {}
  // Continues the handler's creation at once.
  virtual void verifyAuthorName(PVCommentToolHandler* handler);

  void initToolHandlers();

  // The comment under the page point for the gesture: the same gesture always gets the answer of
  // its first question. Null when nothing is hit. The manager keeps the result.
  PVComment* hitTestForComments(GestureID gesture, const QorDocPoint& point, double zoom);
  // Document thread: the engine's answer, with properties 16 (page) and 31 (type) added.
  PVEngineComment hitTestForCommentsImpl(const QorDocPoint& point, double zoom, vqt::Dict& properties);

  PVCommentToolHandler* getToolHandlerForComment(PVComment* comment) const;
  PVCommentToolHandler* getActiveToolHandler() const;
  PVCommentToolHandler* getToolHandlerForType(int32_t type) const;
  PVComment* getActiveComment() const { return active_ ? hitComment_ : nullptr; }
  bool isCommentActive() const { return active_ && hitComment_; }
  QorDocViewManager* getDocViewManager() const { return docViewManager_; }
  // Points at this manager until its destruction begins, then at null: work that outlives a call
  // (a dialog waiting for the user) keeps a copy and checks it before reaching the manager or its
  // handlers.
  using LivenessToken = std::shared_ptr<PVCommentManager*>;
  const LivenessToken& getLivenessToken() const { return alive_; }
  PVCommentEditHandler* getEditHandler() const { return editHandler_; }
  PVCommentPopupHandler* getPopupHandler() const { return popupHandler_; }
  PVComment* getHitComment() const { return hitComment_; }
  GestureID getHitTestGestureID() const { return gestureID_; }

  void activateComment(QorDocViewHandler* handler);
  void clearActiveHandler();
  void releaseHitComment();
  void deActivateCommentAndTool();
  // By interaction state: 1 exits the tool, 3 the open comment's handler, 2 the edit handler.
  // In state 2 or 3 without a hit comment (a late event after the comment went) the state is
  // reset with a warning.
  bool deActivateComment();
  bool setActiveTool(int32_t type);
  void resetActiveTool();
  void setActiveToolType(int32_t type) { toolType_ = type; }
  int32_t getActiveToolType() const { return toolType_; }
  bool hasActiveToolType() const { return toolType_ != kCommentToolNone; }
  void setInteractionState(int32_t state) { state_ = state; }
  int32_t getInteractionState() const { return state_; }

 private:
  LivenessToken alive_;
  QorDocViewManager* docViewManager_;
  PVComment* hitComment_ = nullptr;
  GestureID gestureID_ = -1;
  bool active_ = false;
  int32_t toolType_ = kCommentToolNone;
  PVCommentToolHandler* stickyNoteHandler_ = nullptr;
  PVCommentToolHandler* freeTextHandler_ = nullptr;
  PVCommentToolHandler* inkHandler_ = nullptr;
  PVCommentToolHandler* textMarkupHandler_ = nullptr;
  PVCommentEditHandler* editHandler_ = nullptr;
  PVCommentToolHandler* handler3D_ = nullptr;
  PVCommentPopupHandler* popupHandler_ = nullptr;
  int32_t state_ = kInteractionIdle;
};

// The comment manager of a document view manager, or null. A document view manager with comments
// answers its PVCommentManager (as that base-class pointer) from getCommentManager.
PVCommentManager* commentManagerOf(QorDocViewManager* docViewManager);

}  // namespace talvoreader
