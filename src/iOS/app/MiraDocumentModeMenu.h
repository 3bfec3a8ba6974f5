// The view-mode menu of the document toolbar: the page layout (scroll through pages, one page at a
// time) with a checkmark on the current one, and a night-mode switch. A popover on a tablet, a
// form sheet with Done on a phone; only the night-mode row while VoiceOver runs, and the menu
// closes when VoiceOver starts or stops. Main thread only.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIBarButtonItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/uikit/TableView.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"

namespace mira::ui {
// The header names the switch by reference alone, so the forward declaration is enough and the
// controls are included by the .cpp file.
class Switch;
}

// X receives type, name and default value; the list is expanded here for the declarations and in
// the .cpp file for the definitions. A row's text width plus tableViewCellBaseWidth is clamped
// between minWidth and maxWidth, so minWidth must not exceed maxWidth: std::clamp is undefined
// otherwise.
#define MIRA_DOCUMENT_MODE_MENU_VIEW_CONTROLLER_CONSTANTS(X) \
  X(float, tableViewCellBaseWidth, 200.0f)                   \
  X(float, minWidth, 320.0f)                                 \
  X(float, maxWidth, 600.0f)                                 \
  X(float, tableViewHeaderHeight, 20.0f)                     \
  X(float, tableViewFooterHeight, 20.0f)                     \
  X(float, fontSize, 18.0f)                                  \
  X(float, defaultTableViewCellWidth, 320.0f)
BB_DECLARE_CONSTANTS(MiraDocumentModeMenuViewControllerConstants, MIRA_DOCUMENT_MODE_MENU_VIEW_CONTROLLER_CONSTANTS);

// The table inside the menu, acting as its own table's data source and delegate. It locks its weak
// document controller anew for each read or change, so the document may close while the menu is
// open.
class MiraDocumentModeMenuViewController : public MiraBaseUIViewController,
                                           public mira::ui::TableViewDataSource,
                                           public mira::ui::TableViewDelegate {
 public:
  explicit MiraDocumentModeMenuViewController(talvoreader::MiraWeakDocController docController);
  ~MiraDocumentModeMenuViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Stays 2 under VoiceOver too, when section 0 has no rows.
  int numberOfSectionsInTableView(mira::ui::TableView&) override { return 2; }
  int numberOfRowsInSection(mira::ui::TableView&, int section) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView&,
                                                                     mira::ui::IndexPath indexPath) override;
  double heightForHeaderInSection(mira::ui::TableView&, int section) override;
  double heightForFooterInSection(mira::ui::TableView&, int section) override;
  void didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) override;
  // The night-mode switch changed: only with a document-view manager.
  void switchChanged(mira::ui::Switch& sender);
  // The preferred size, from the rows' texts, within minWidth and maxWidth.
  void resizeTableViewInPopover();

  mira::ui::TableView* menuTableView() const { return menuTableView_.get(); }
  uint32_t viewModeIndex() const { return viewModeIndex_; }
  // Meaningful after the view has loaded; presentAt calls view() before reading it.
  mira::platform::Size preferredContentSize() const { return preferredContentSize_; }
  MiraBaseUIPopoverController* parentController() const;
  void setParentController(MiraBaseUIPopoverController* popover);

 private:
  void updateViewModeIndex();

  talvoreader::MiraWeakDocController docController_;
  // Null until loadView has run, which the destructor allows for.
  mira::platform::Ref<mira::ui::TableView> menuTableView_;
  // Weak, because the popover contains this controller and owning it back could keep both alive.
  // The getter casts it to the popover class again.
  mira::platform::Weak<mira::platform::Object> parentController_;
  // Zero-based row of the current layout, refreshed when a layout cell is built or tapped. It
  // keeps its initial 0 until then, and so also while VoiceOver hides those rows; read the mode
  // from the manager when it matters.
  uint32_t viewModeIndex_ = 0;
  mira::platform::Size preferredContentSize_{};
};

// Makes the table controller and its containers, presents them and closes them again. The
// VoiceOver observer holds the menu weakly, so the caller should keep the returned reference for
// as long as the menu has to react.
class MiraDocumentModeMenu : public mira::platform::Object, public BBActionTarget {
 public:
  // A template so that a caller can pass its own controller type, provided a MiraWeakDocController
  // can be made from the pointer; presentAt itself works with the weak form alone.
  template <class Controller>
  static mira::platform::Ref<MiraDocumentModeMenu> presentViewControllerAt(mira::platform::Point point,
                                                                            mira::ui::View* view,
                                                                            Controller* docController) {
    auto menu = mira::platform::make<MiraDocumentModeMenu>();
    // Observing starts before presenting, so a VoiceOver change in between is not missed.
    menu->observeVoiceOver();
    menu->presentAt(point, view, talvoreader::MiraWeakDocController(docController));
    return menu;
  }
  ~MiraDocumentModeMenu() override;

  void presentAt(mira::platform::Point point, mira::ui::View* view, talvoreader::MiraWeakDocController docController);
  void dismissViewController();
  void voiceOverStatusChanged() { dismissViewController(); }
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;

  MiraBaseUIPopoverController* popoverController() const { return popoverController_.get(); }
  MiraDocumentModeMenuViewController* docMenuController() const { return docMenuController_.get(); }
  MiraBaseUINavigationController* navigationController() const { return navigationController_.get(); }
  bool visible() const;

 private:
  void observeVoiceOver();

  // Set on a tablet only; dismissViewController takes its presence as the sign that the menu is a
  // popover.
  mira::platform::Ref<MiraBaseUIPopoverController> popoverController_;
  mira::platform::Ref<MiraDocumentModeMenuViewController> docMenuController_;
  // Made in both forms: as the popover's content on a tablet, as the presented sheet on a phone.
  mira::platform::Ref<MiraBaseUINavigationController> navigationController_;
  talvoreader::MiraWeakDocController docController_;
};
