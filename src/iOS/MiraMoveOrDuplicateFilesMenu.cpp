/*
 * Builds the pop-up menus that duplicate, move or delete the chosen files. Each item description
 * pairs a handler with an action name; canPerformAction() answers for that name, and the handler
 * finds its menu through the sender. Duplicating goes straight to the file list controller, while
 * moving and deleting go through the delegate and do nothing once it is gone. The action names in
 * the descriptions and in canPerformAction() must therefore stay the same.
 */
#include "reader_ios_src/MiraMoveOrDuplicateFilesMenu.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "reader_ios_src/MiraFileListViewController.h"
#include "strings/LocalizedString.h"

using mira::platform::Object;
using mira::platform::Ref;

namespace {

// The handlers get the menu as a plain Object. A sender of another type is a programming error and
// is reported as a consistency failure before the pointer is used.
template <class Menu>
Menu& Sender(Object* sender) {
  auto* menu = dynamic_cast<Menu*>(sender);
  if (!menu) MIRA_CONSISTENCY_FAILURE();
  return *menu;
}

// Every mutable entry answers yes; others are not asked.
template <class Test>
bool EveryMutable(const MiraFileInfoArray& entries, Test test) {
  // An empty list, or one without mutable entries, gives true. A single mutable entry that refuses
  // is enough for false, so an action is offered for the whole selection or not at all.
  for (const auto& entry : entries) {
    auto* m = dynamic_cast<QorMutableFileInfo*>(entry.get());
    if (m && !test(*m)) return false;
  }
  return true;
}

}  // namespace

// --- shared ---

MiraFileListMenuBase::MiraFileListMenuBase(std::vector<Ref<Object>> itemDescriptions, std::string title,
                                           MiraFileInfoArray fileInfoArray, MiraFileListEditControllerDelegate* delegate)
    : MiraBaseMenu(std::move(itemDescriptions), std::move(title)),
      fileInfoArray_(std::move(fileInfoArray)),
      delegateObject_(dynamic_cast<Object*>(delegate)),
      delegate_(delegate) {}

// The interface pointer alone cannot tell whether its object still lives, so the weak reference to
// the same object is asked first. A delegate that is not an Object fails the constructor's cast
// and is reported as null here from the start.
MiraFileListEditControllerDelegate* MiraFileListMenuBase::delegate() const {
  return delegateObject_.lock() ? delegate_ : nullptr;
}

// The cookie is ignored, so all items get the same base width.
std::optional<float> MiraFileListMenuBase::baseWidthForCookie(MiraCookie) {
  return MiraBaseMenuConstants::menuLabelPadding();
}

// --- move or duplicate ---

Ref<MiraMoveOrDuplicateFilesMenu> MiraMoveOrDuplicateFilesMenu::presentAt(mira::platform::Point point,
                                                                          mira::ui::View* view,
                                                                          const MiraFileInfoArray& entries,
                                                                          MiraFileListEditControllerDelegate* delegate) {
  auto menu = mira::platform::make<MiraMoveOrDuplicateFilesMenu>(menuDescriptions(), "", entries, delegate);
  // The base class has to be named, because the static presentAt() of this class hides the
  // inherited one.
  menu->MiraBaseMenu::presentAt(point, view, nullptr);
  return menu;
}

// The descriptions are made before the menu exists, so the handlers cannot capture it and take it
// from the sender instead.
std::vector<Ref<Object>> MiraMoveOrDuplicateFilesMenu::menuDescriptions() {
  return {MiraMenuItemDescription::menuItemDescription(
              talvoreader::QorGetLocalizedString("IDS_DUPLICATE_FILES_MENU"), "", "",
              [](Object* sender, MiraCookie cookie) { Sender<MiraMoveOrDuplicateFilesMenu>(sender).duplicateFiles(cookie); },
              "duplicateFiles:"),
          MiraMenuItemDescription::menuItemDescription(
              talvoreader::QorGetLocalizedString("IDS_MOVE_FILES_MENU"), "", "",
              [](Object* sender, MiraCookie cookie) { Sender<MiraMoveOrDuplicateFilesMenu>(sender).moveFiles(cookie); },
              "moveFiles:")};
}

MiraMoveOrDuplicateFilesMenu::MiraMoveOrDuplicateFilesMenu(std::vector<Ref<Object>> itemDescriptions, std::string title,
                                                           MiraFileInfoArray fileInfoArray,
                                                           MiraFileListEditControllerDelegate* delegate)
    : MiraFileListMenuBase(std::move(itemDescriptions), std::move(title), std::move(fileInfoArray), delegate) {}

// A waiting move holds a bare pointer to this menu; without the cancellation it could run after
// the menu is destroyed.
MiraMoveOrDuplicateFilesMenu::~MiraMoveOrDuplicateFilesMenu() { mira::platform::cancelPreviousPerformRequests(this); }

bool MiraMoveOrDuplicateFilesMenu::canPerformAction(const std::string& action, Object* sender) const {
  if (action == "duplicateFiles:") return canDuplicateFiles();
  if (action == "moveFiles:") return canMoveFiles();
  // Names this menu does not know are left to the base class.
  return MiraBaseMenu::canPerformAction(action, sender);
}

bool MiraMoveOrDuplicateFilesMenu::canDuplicateFiles() const {
  return EveryMutable(fileInfoArray(), [](const QorMutableFileInfo& m) { return m.canDuplicate(); });
}

bool MiraMoveOrDuplicateFilesMenu::canMoveFiles() const {
  return EveryMutable(fileInfoArray(), [](const QorMutableFileInfo& m) { return m.canMove(); });
}

void MiraMoveOrDuplicateFilesMenu::duplicateFiles(MiraCookie) { MiraFileListViewController::duplicateFiles(fileInfoArray()); }

void MiraMoveOrDuplicateFilesMenu::moveFiles(MiraCookie) {
  // A delay of 0 still puts the move off to a later turn of the run loop, so the menu's own
  // handling of the tap can return first.
  mira::platform::performAfterDelay(this, [this] { moveFilesWithADelay(); }, 0);
}

void MiraMoveOrDuplicateFilesMenu::moveFilesWithADelay() {
  // The delegate is looked up when the delayed step runs and not at the tap, since it may have
  // gone in between.
  if (MiraFileListEditControllerDelegate* d = delegate()) d->moveFiles(fileInfoArray());
}

// --- delete ---

Ref<MiraDeleteMenu> MiraDeleteMenu::presentAt(mira::platform::Point point, mira::ui::View* view,
                                              const MiraFileInfoArray& entries,
                                              MiraFileListEditControllerDelegate* delegate) {
  auto menu = mira::platform::make<MiraDeleteMenu>(menuDescriptionForFileInfoArray(entries), "", entries, delegate);
  menu->MiraBaseMenu::presentAt(point, view, nullptr);
  return menu;
}

// The entries do not affect the result: there is one delete item for any selection.
std::vector<Ref<Object>> MiraDeleteMenu::menuDescriptionForFileInfoArray(const MiraFileInfoArray&) {
  return {MiraMenuItemDescription::menuItemDescription(
      talvoreader::QorGetLocalizedString("IDS_DELETE_FILES_MENU"), "", "",
      [](Object* sender, MiraCookie cookie) { Sender<MiraDeleteMenu>(sender).deleteFiles(cookie); }, "deleteFiles:")};
}

bool MiraDeleteMenu::canPerformAction(const std::string& action, Object* sender) const {
  // Deleting is offered whatever the entries are; unlike moving and duplicating, they are not
  // asked.
  return action == "deleteFiles:" || MiraBaseMenu::canPerformAction(action, sender);
}

void MiraDeleteMenu::deleteFiles(MiraCookie) {
  // Called directly, without the delay that moving uses.
  if (MiraFileListEditControllerDelegate* d = delegate()) d->deleteFiles(fileInfoArray());
}
