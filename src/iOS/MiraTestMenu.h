// The test menu, offered by the documents list's Tests button: an automation entry and a unit-test
// entry, both listed and always disabled, so that neither can be chosen. Main thread.
#pragma once

#include "BuildingBlocks/iOS/UIKit/MiraBaseMenu.h"

class MiraTestMenu : public MiraBaseMenu {
 public:
  static constexpr const char* kAutomationAction = "automation:";
  static constexpr const char* kUnitTestsAction = "unitTests:";

  MiraTestMenu(std::vector<mira::platform::Ref<mira::platform::Object>> itemDescriptions, std::string title);
  // Builds, presents and answers the menu.
  static mira::platform::Ref<MiraTestMenu> presentAt(mira::platform::Point point, mira::ui::View* view);

  void automation(MiraCookie) {}
  void unitTests(MiraCookie) {}
  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  bool respondsToSelector(const std::string& selector) const override;
  bool listsUnavailableCommands() const override { return true; }
};
