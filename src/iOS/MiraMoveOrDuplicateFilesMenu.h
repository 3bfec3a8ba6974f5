// The file lists' multi-file menus, presented from the edit toolbar's buttons: move or duplicate
// (Duplicate and Move, each listed only when every selected entry allows it) and delete (one
// confirming Delete item). They do no file work themselves: the list deletes and moves, the
// generic list duplicates. Both hold the list weakly.
#pragma once

#include "BuildingBlocks/iOS/UIKit/MiraBaseMenu.h"
#include "reader_ios_src/MiraFileInfo.h"
#include "reader_ios_src/MiraFolderContentsProviderBase.h"

class MiraFileListEditControllerDelegate;

// What the two menus share: the entries and the list that acts on them.
class MiraFileListMenuBase : public MiraBaseMenu {
 public:
  MiraFileListMenuBase(std::vector<mira::platform::Ref<mira::platform::Object>> itemDescriptions, std::string title,
                       MiraFileInfoArray fileInfoArray, MiraFileListEditControllerDelegate* delegate);

  const MiraFileInfoArray& fileInfoArray() const { return fileInfoArray_; }
  // Null once the list has gone.
  MiraFileListEditControllerDelegate* delegate() const;
  std::optional<float> baseWidthForCookie(MiraCookie) override;

 private:
  MiraFileInfoArray fileInfoArray_;
  mira::platform::Weak<mira::platform::Object> delegateObject_;
  MiraFileListEditControllerDelegate* delegate_ = nullptr;
};

class MiraMoveOrDuplicateFilesMenu : public MiraFileListMenuBase {
 public:
  static mira::platform::Ref<MiraMoveOrDuplicateFilesMenu> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                                     const MiraFileInfoArray& entries,
                                                                     MiraFileListEditControllerDelegate* delegate);
  // Duplicate, then Move.
  static std::vector<mira::platform::Ref<mira::platform::Object>> menuDescriptions();
  MiraMoveOrDuplicateFilesMenu(std::vector<mira::platform::Ref<mira::platform::Object>> itemDescriptions,
                               std::string title, MiraFileInfoArray fileInfoArray,
                               MiraFileListEditControllerDelegate* delegate);
  ~MiraMoveOrDuplicateFilesMenu() override;

  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  // Every mutable entry allows it (an empty array does).
  bool canDuplicateFiles() const;
  bool canMoveFiles() const;
  void duplicateFiles(MiraCookie cookie);
  // Hands the entries to the list's moveFiles on a later turn of the main run loop, after the menu
  // has finished with the tap; a menu released before then hands nothing.
  void moveFiles(MiraCookie cookie);
  void moveFilesWithADelay();
};

class MiraDeleteMenu : public MiraFileListMenuBase {
 public:
  static mira::platform::Ref<MiraDeleteMenu> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                       const MiraFileInfoArray& entries,
                                                       MiraFileListEditControllerDelegate* delegate);
  static std::vector<mira::platform::Ref<mira::platform::Object>> menuDescriptionForFileInfoArray(
      const MiraFileInfoArray& entries);
  using MiraFileListMenuBase::MiraFileListMenuBase;

  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  void deleteFiles(MiraCookie cookie);
};
