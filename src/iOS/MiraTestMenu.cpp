/*
 * Builds the two-entry test menu, labels it from localized strings and answers the menu system's
 * questions about its actions. presentAt makes the menu and shows it through the base class, which
 * then asks respondsToSelector and canPerformAction about each entry.
 */
#include "reader_ios_src/MiraTestMenu.h"

#include "strings/LocalizedString.h"

using mira::platform::make;
using mira::platform::Object;
using mira::platform::Ref;

MiraTestMenu::MiraTestMenu(std::vector<Ref<Object>> itemDescriptions, std::string title)
    : MiraBaseMenu(std::move(itemDescriptions), std::move(title)) {}

Ref<MiraTestMenu> MiraTestMenu::presentAt(mira::platform::Point point, mira::ui::View* view) {
  // The selector is told apart when the entry is chosen, and a delegate that is not a MiraTestMenu
  // is ignored.
  auto action = [](const char* selector) -> MiraCookieAction {
    return [selector](Object* delegate, MiraCookie cookie) {
      auto* menu = dynamic_cast<MiraTestMenu*>(delegate);
      if (!menu) return;
      if (std::string(selector) == kAutomationAction) menu->automation(cookie);
      else menu->unitTests(cookie);
    };
  };
  std::vector<Ref<Object>> items{
      MiraMenuItemDescription::menuItemDescription(talvoreader::QorGetLocalizedString("IDS_AUTOMATION_TITLE"), "", "",
                                                   action(kAutomationAction), kAutomationAction),
      MiraMenuItemDescription::menuItemDescription(talvoreader::QorGetLocalizedString("IDS_UNITTEST_TITLE"), "", "",
                                                   action(kUnitTestsAction), kUnitTestsAction),
  };
  auto menu = make<MiraTestMenu>(std::move(items), talvoreader::QorGetLocalizedString("IDS_TEST_COMMAND_LABEL"));
  // The qualified name is needed because the static presentAt hides the base class's.
  menu->MiraBaseMenu::presentAt(point, view, nullptr);
  return menu;
}

bool MiraTestMenu::respondsToSelector(const std::string& selector) const {
  return selector == kAutomationAction || selector == kUnitTestsAction;
}

// The menu's own two actions are refused whatever the sender; other actions get the base class's
// answer.
bool MiraTestMenu::canPerformAction(const std::string& action, Object* sender) const {
  if (action == kAutomationAction || action == kUnitTestsAction) return false;
  return MiraBaseMenu::canPerformAction(action, sender);
}
