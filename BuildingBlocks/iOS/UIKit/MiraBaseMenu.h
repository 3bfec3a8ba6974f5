// Flat command menus: a list of item descriptions (label, icons, action, and the selector whose
// availability decides whether the command is listed) shown as a simple cookie menu: a popover
// fitted to its labels on a tablet, an action sheet on a phone. A command's cookie is its index in
// the descriptions, so a command keeps its identity whatever commands before it were left out.
// A menu object is presented once; a new one is made for the next presentation. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIPopoverController.h"
#include "platform/uikit/Responder.h"

#define MIRABASEMENU_CONSTANTS(X) X(float, menuLabelPadding, 35.0f)
BB_DECLARE_CONSTANTS(MiraBaseMenuConstants, MIRABASEMENU_CONSTANTS);

class MiraMenuItemDescription : public mira::platform::Object {
 public:
  MiraMenuItemDescription(std::string label, std::string imageName, std::string highlightedImageName,
                          MiraCookieAction action, std::string canPerformActionSelector);
  static mira::platform::Ref<MiraMenuItemDescription> menuItemDescription(std::string label, std::string imageName,
                                                                          std::string highlightedImageName,
                                                                          MiraCookieAction action,
                                                                          std::string canPerformActionSelector);

  std::string label;
  // Empty: no icon.
  std::string imageName;
  std::string highlightedImageName;
  MiraCookieAction action;
  std::string canPerformActionSelector;
};

class MiraBaseMenu : public mira::ui::Responder, public MiraCookieTableViewDelegate {
 public:
  MiraBaseMenu(std::vector<mira::platform::Ref<mira::platform::Object>> itemDescriptions, std::string title);
  ~MiraBaseMenu() override;

  std::vector<mira::platform::Ref<mira::platform::Object>> itemDescriptions;
  std::string title;
  mira::platform::Ref<mira::ui::View> spawningView;
  mira::platform::Ref<MiraUIPopoverController> popoverController;
  mira::platform::Ref<mira::platform::Object> restoreStateObject;

  // Callers pass the null cookie.
  void presentAt(mira::platform::Point point, mira::ui::View* view, MiraCookie cookie);
  static size_t indexFromCookie(MiraCookie cookie) { return reinterpret_cast<uintptr_t>(cookie); }
  static MiraCookie cookieFromIndex(size_t index) { return reinterpret_cast<MiraCookie>(uintptr_t(index)); }
  // The commands listed at the last presentation.
  const MiraCookieVector& children() const { return children_; }

  // Availability: by default a command is listed when the menu implements its selector.
  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  virtual bool respondsToSelector(const std::string&) const { return false; }
  // A menu that answers true lists every command and shows the unavailable ones disabled, instead
  // of leaving them out.
  virtual bool listsUnavailableCommands() const { return false; }

  const MiraCookieVector* childrenOfCookie(MiraCookie cookie) override;
  MiraCookieAction actionForCookie(MiraCookie cookie) override;
  std::optional<std::string> labelForCookie(MiraCookie cookie) override;
  std::optional<mira::platform::Ref<mira::platform::Image>> imageForCookie(MiraCookie cookie) override;
  std::optional<mira::platform::Ref<mira::platform::Image>> highlightedImageForCookie(MiraCookie cookie) override;
  std::optional<std::string> sectionTitleForCookie(MiraCookie cookie) override;
  // Answered only by a menu that lists its unavailable commands.
  std::optional<bool> isEnabledForCookie(MiraCookie cookie) override;

 private:
  MiraMenuItemDescription* descriptionAt(MiraCookie cookie) const;
  MiraCookieVector children_;
};
