/*
 * Connects the comment manager to the iOS handlers by registering a factory for each tool kind,
 * one for editing and one for the popup note. Nothing is built here: a handler is created when the
 * manager invokes its factory, and it receives that manager as its argument.
 */
#include "RODEdurav/source/iOS/PVCommentHandlersIOS.h"

#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PVCommentEditHandlerIOS.h"
#include "RODEdurav/source/iOS/PVCommentPopupHandlerIOS.h"
#include "RODEdurav/source/iOS/MiraTextMarkupCommentHandlerIOS.h"
#include "RODEdurav/source/iOS/PVFreeTextCommentHandlerIOS.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "RODEdurav/source/iOS/PVStickyNoteCommentHandlerIOS.h"

namespace talvoreader {

void registerCommentHandlersIOS() {
  // The lambdas capture nothing, so they hold no state that could expire after this function
  // returns. The explicit return type converts the concrete pointer to the base handler type.
  PVCommentManager::registerToolHandlerFactory(
      PVCommentManager::kHandlerStickyNote,
      [](PVCommentManager* m) -> PVCommentToolHandler* { return PVStickyNoteCommentHandlerIOS::create(m); });
  PVCommentManager::registerToolHandlerFactory(
      PVCommentManager::kHandlerTextMarkup,
      [](PVCommentManager* m) -> PVCommentToolHandler* { return MiraTextMarkupCommentHandlerIOS::create(m); });
  PVCommentManager::registerToolHandlerFactory(
      PVCommentManager::kHandlerInk,
      [](PVCommentManager* m) -> PVCommentToolHandler* { return PVInkCommentHandlerIOS::create(m); });
  PVCommentManager::registerToolHandlerFactory(
      PVCommentManager::kHandlerFreeText,
      [](PVCommentManager* m) -> PVCommentToolHandler* { return PVFreeTextCommentHandlerIOS::create(m); });
  // Edit and popup factories are registered without a kind key, unlike the tools above.
  PVCommentManager::registerEditHandlerFactory(
      [](PVCommentManager* m) -> PVCommentEditHandler* { return PVCommentEditHandlerIOS::create(m); });
  PVCommentManager::registerPopupHandlerFactory(
      [](PVCommentManager* m) -> PVCommentPopupHandler* { return PVCommentPopupHandlerIOS::create(m); });
}

}  // namespace talvoreader
