// The root items of the sources pane: one singleton file info per item, each making its screen on
// first use and keeping it for the life of the process, so that going back to an item finds its
// screen as the user left it. Selecting an item hands that screen to the application delegate as
// the right pane. Item numbers are the file browser's destinations: 0 Documents, 1 cloud store,
// 2 Outbox, 3 Image to PDF, 4 Recents, 5 account, 6 Help; 7 names no item. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"
#include "reader_ios_src/MiraFileInfo.h"

enum MiraSourceItem : uint32_t {
  MiraSourceItemDocuments = 0,
  MiraSourceItemCobaltfen = 1,
  MiraSourceItemOutbox = 2,
  MiraSourceItemImageToPDF = 3,
  MiraSourceItemRecents = 4,
  MiraSourceItemAccount = 5,
  MiraSourceItemHelp = 6,
  MiraSourceItemNone = 7,
};

class MiraBaseSourceRootFileInfo : public MiraFileInfo {
 public:
  // What each item answers for itself.
  virtual uint32_t itemName() const = 0;
  virtual mira::ui::IndexPath indexPathInSourceList() const = 0;
  // The icon, looked up on every call.
  mira::platform::Ref<mira::platform::Image> icon() const override;
  // The item's label.
  std::string name() const override;
  // Makes the screen when there is none yet and hands it to the application delegate.
  void selectWithDestination(mira::ui::NavigationController* destination) override;

  // Nothing asks these of a root item: the consistency stop.
  std::string displayName() const override;
  std::string searchableText() const override;
  // Fixed answers.
  std::string path() const override { return {}; }
  std::optional<mira::platform::Date> displayDate() const override { return mira::platform::Date::now(); }
  uint32_t size() const override { return 0; }
  bool isDirectory() const override { return true; }
  bool isRecentFileInfo() const override { return false; }

  // The item's screen once made.
  mira::ui::ViewController* controller() const { return controller_.get(); }
  void setController(mira::platform::Ref<mira::ui::ViewController> controller) { controller_ = std::move(controller); }

  // The plain screen the items without a screen of their own show: the title on a navigation stack.
  static mira::platform::Ref<mira::ui::ViewController> placeholderScreen(const std::string& title);

 protected:
  virtual std::string iconName() const = 0;
  virtual std::string labelKey() const = 0;
  // The item's screen (nullptr leaves the item without one).
  virtual mira::platform::Ref<mira::ui::ViewController> makeController() = 0;

 private:
  mira::platform::Ref<mira::ui::ViewController> controller_;
};

#define MIRA_SOURCE_ROOT_ITEM(Class)                                                     \
  class Class : public MiraBaseSourceRootFileInfo {                                      \
   public:                                                                               \
    static mira::platform::Ref<Class> shared();                                          \
    static mira::ui::IndexPath indexPathInSourceListOfClass();                           \
    uint32_t itemName() const override;                                                  \
    mira::ui::IndexPath indexPathInSourceList() const override { return indexPathInSourceListOfClass(); } \
                                                                                         \
   protected:                                                                            \
    std::string iconName() const override;                                               \
    std::string labelKey() const override;                                               \
    mira::platform::Ref<mira::ui::ViewController> makeController() override;             \
  }

MIRA_SOURCE_ROOT_ITEM(MiraDocumentsRootFileInfo);
MIRA_SOURCE_ROOT_ITEM(MiraCobaltfenRootFileInfo);
MIRA_SOURCE_ROOT_ITEM(MiraImageToPDFRootFileInfo);
MIRA_SOURCE_ROOT_ITEM(MiraRecentFilesEverywhereRootFileInfo);
MIRA_SOURCE_ROOT_ITEM(MiraAccountRootFileInfo);
MIRA_SOURCE_ROOT_ITEM(MiraHelpRootFileInfo);
#undef MIRA_SOURCE_ROOT_ITEM

// The Outbox item: the only one the pane lists and drops, recognised by isOutbox. Its screen is
// made with the item.
class MiraOutboxFileInfo : public MiraBaseSourceRootFileInfo {
 public:
  static mira::platform::Ref<MiraOutboxFileInfo> shared();
  static mira::ui::IndexPath indexPathInSourceListOfClass();
  MiraOutboxFileInfo();
  bool isOutbox() const { return true; }
  uint32_t itemName() const override { return MiraSourceItemOutbox; }
  mira::ui::IndexPath indexPathInSourceList() const override { return indexPathInSourceListOfClass(); }
  void addController();

 protected:
  std::string iconName() const override { return "m_outbox"; }
  std::string labelKey() const override { return "IDS_OUTBOX_LABEL"; }
  mira::platform::Ref<mira::ui::ViewController> makeController() override;
};
