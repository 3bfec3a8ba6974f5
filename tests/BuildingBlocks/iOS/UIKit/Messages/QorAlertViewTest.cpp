#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"

#include <gtest/gtest.h>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "MessagesTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/PopoverView.h"
#include "strings/LocalizedString.h"

namespace {

using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::AlertView;
using messages_test::DeviceScreen;
using Log = std::vector<std::string>;

void TapButton(AlertView& alert, int index) {
  mira::ui::Button* b = alert.buttonAtIndex(index);
  ASSERT_NE(b, nullptr);
  mira::platform::TestDriver(*mira::ui::Window::keyWindow())
      .tap(b->convertPointToView({b->bounds().size.width / 2, b->bounds().size.height / 2}, nullptr));
}

void Type(const std::string& text) { mira::platform::TestDriver(*mira::ui::Window::keyWindow()).type(text); }

std::vector<std::string> Titles(const AlertView& alert) {
  std::vector<std::string> titles;
  for (int i = 0; i < alert.numberOfButtons(); ++i) titles.push_back(alert.buttonTitleAtIndex(i));
  return titles;
}

class QorAlertViewTest : public ::testing::Test {
 protected:
  QorAlertViewTest() : screen(true) {}
  ~QorAlertViewTest() override {
    DeviceScreen::advance(1000);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
  }
  // The wrapper shown, watched weakly: nothing but itself keeps it.
  Weak<QorAlertView> show(const Ref<QorAlertView>& alert) {
    alert->show();
    DeviceScreen::advance(300);
    return Weak<QorAlertView>(alert.get());
  }
  static AlertView* shown() {
    const auto alerts = AlertView::visibleAlerts();
    return alerts.size() == 1 ? alerts[0] : nullptr;
  }
  DeviceScreen screen;
  Log log;
};

TEST_F(QorAlertViewTest, APlainMessageHasOneOKButtonThatRunsNothing) {
  Weak<QorAlertView> weak;
  {
    QorAlertView::showAlertWithTitle("Title", "Message");
    DeviceScreen::advance(300);
  }
  AlertView* alert = shown();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(Titles(*alert), (std::vector<std::string>{talvoreader::PVGetLocalizedString("IDS_OK_STR")}));
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_TRUE(MiraPreventExternalOpen::isPrevented());
  auto* wrapper = dynamic_cast<QorAlertView*>(alert->delegate);
  ASSERT_NE(wrapper, nullptr);
  weak = wrapper;
  TapButton(*alert, 0);
  DeviceScreen::advance(300);
  EXPECT_FALSE(weak.lock());
}

TEST_F(QorAlertViewTest, EachButtonRunsItsOwnActionThenTheCompletion) {
  const struct {
    const char* name;
    int tapped;
    Log expected;
  } rows[] = {
      {"cancel", 0, {"completion"}},
      {"delete", 1, {"delete", "completion"}},
      {"keep (no action)", 2, {"completion"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log.clear();
    auto alert = QorAlertView::initWithTitle("Delete the file?", "", [this](QorAlertView*) { log.push_back("completion"); });
    alert->addCancelButtonWithTitle("Cancel", nullptr);
    alert->addButtonWithTitle("Delete", [this](QorAlertView*) { log.push_back("delete"); });
    alert->addButtonWithTitle("Keep", nullptr);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    const Weak<QorAlertView> weak = show(alert);
    alert = nullptr;
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(Titles(*shown()), (std::vector<std::string>{"Cancel", "Delete", "Keep"}));
    TapButton(*shown(), row.tapped);
    DeviceScreen::advance(300);
    EXPECT_EQ(log, row.expected);
    EXPECT_FALSE(weak.lock());
    EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
  }
}

TEST_F(QorAlertViewTest, AnAlertWhoseButtonsHaveNoActionsGetsNoExtraOKButton) {
  auto alert = QorAlertView::initWithTitle("Notice", "");
  alert->addCancelButtonWithTitle("Close", nullptr);
  alert->addButtonWithTitle("Later", nullptr);
  show(alert);
  ASSERT_NE(shown(), nullptr);
  EXPECT_EQ(Titles(*shown()), (std::vector<std::string>{"Close", "Later"}));
  TapButton(*shown(), 0);
}

TEST_F(QorAlertViewTest, TheRenamePromptKeepsItsButtonDisabledForAnEmptyNameButReturnStillCloses) {
  std::string renamedTo = "(not run)";
  auto alert = QorAlertView::initWithTitle("Rename", "");
  alert->setAlertViewStyle(QorAlertView::kStylePlainTextInput);
  alert->addCancelButtonWithTitle("Cancel", nullptr);
  alert->addButtonWithTitle(
      "Rename", [&](QorAlertView* a) { renamedTo = a->textFieldAtIndex(0)->text(); },
      [](QorAlertView* a) { return !a->textFieldAtIndex(0)->text().empty(); });
  const Weak<QorAlertView> weak = show(alert);
  mira::ui::AlertTextField* field = alert->textFieldAtIndex(0);
  alert = nullptr;
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->returnKeyType, mira::ui::ReturnKeyType::Go);
  EXPECT_EQ(field->clearButtonMode, mira::ui::TextFieldViewMode::WhileEditing);
  EXPECT_FALSE(shown()->isFirstOtherButtonEnabled());
  Type("a");
  EXPECT_TRUE(shown()->isFirstOtherButtonEnabled());
  Type("\b");
  EXPECT_FALSE(shown()->isFirstOtherButtonEnabled());
  // A tap on the disabled button does nothing; Return closes through it all the same.
  TapButton(*shown(), 1);
  DeviceScreen::advance(300);
  ASSERT_NE(shown(), nullptr);
  Type("\n");
  DeviceScreen::advance(300);
  EXPECT_EQ(shown(), nullptr);
  EXPECT_EQ(renamedTo, "");
  EXPECT_FALSE(weak.lock());
}

TEST_F(QorAlertViewTest, TheLoginPromptMovesToThePasswordOnReturnAndClosesFromIt) {
  std::string signedIn;
  auto alert = QorAlertView::initWithTitle("Sign in", "");
  alert->setAlertViewStyle(QorAlertView::kStyleLoginAndPasswordInput);
  alert->addCancelButtonWithTitle("Cancel", nullptr);
  alert->addButtonWithTitle("Sign In", [&](QorAlertView* a) {
    signedIn = a->textFieldAtIndex(0)->text() + "/" + a->textFieldAtIndex(1)->text();
  });
  const Weak<QorAlertView> weak = show(alert);
  mira::ui::AlertTextField* login = alert->textFieldAtIndex(0);
  mira::ui::AlertTextField* password = alert->textFieldAtIndex(1);
  alert = nullptr;
  EXPECT_EQ(login->returnKeyType, mira::ui::ReturnKeyType::Next);
  EXPECT_EQ(password->returnKeyType, mira::ui::ReturnKeyType::Go);
  EXPECT_TRUE(login->isFirstResponder());
  Type("ann\n");
  EXPECT_TRUE(password->isFirstResponder());
  EXPECT_EQ(login->text(), "ann");
  Type("pw\n");
  DeviceScreen::advance(300);
  EXPECT_EQ(signedIn, "ann/pw");
  EXPECT_EQ(shown(), nullptr);
  EXPECT_FALSE(weak.lock());
}

TEST_F(QorAlertViewTest, ShowingClosesPopoversAndBlocksHandedInDocumentsUntilDismissed) {
  auto anchor = make<mira::ui::View>(Rect::make(50, 50, 40, 40));
  screen.window->addSubview(anchor.get());
  auto popover = make<MiraBaseUIPopoverController>(make<mira::ui::ViewController>().get());
  popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), mira::ui::PopoverArrowDirectionUp, false);
  ASSERT_EQ(MiraBaseUIPopoverController::visiblePopover(), popover.get());
  auto alert = QorAlertView::initWithTitle("Move", "");
  alert->addButtonWithTitle("Move", [](QorAlertView*) {});
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
  show(alert);
  EXPECT_EQ(MiraBaseUIPopoverController::visiblePopover(), nullptr);
  EXPECT_TRUE(MiraPreventExternalOpen::isPrevented());
  EXPECT_TRUE(alert->isVisible());
  // Without dismissOnForceDismissUIElement the force-dismiss notification leaves it.
  UIApplication_QorUtils::forceDismissModals();
  DeviceScreen::advance(300);
  EXPECT_TRUE(alert->isVisible());
  TapButton(*shown(), alert->firstOtherButtonIndex());
  DeviceScreen::advance(300);
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
  EXPECT_EQ(alert->retainedSelf(), nullptr);
}

TEST_F(QorAlertViewTest, EveryForcedWayOutRunsTheSameBookkeepingAsATap) {
  enum class Way { ForceDismissModals, ForceDismissModalsReversed, SystemForcedDismissal };
  const struct {
    const char* name;
    Way way;
    Log expected;
  } rows[] = {
      {"force-dismiss notification", Way::ForceDismissModals, {"cancel", "completion"}},
      {"reversed", Way::ForceDismissModalsReversed, {"ok", "completion"}},
      {"the system takes the alert away", Way::SystemForcedDismissal, {"cancel", "completion"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log.clear();
    auto alert = QorAlertView::initWithTitle("Submit?", "", [this](QorAlertView*) { log.push_back("completion"); });
    alert->addCancelButtonWithTitle("Cancel", [this](QorAlertView*) { log.push_back("cancel"); });
    alert->addButtonWithTitle("OK", [this](QorAlertView*) { log.push_back("ok"); });
    alert->dismissOnForceDismissUIElement = row.way != Way::SystemForcedDismissal;
    alert->okCancelButtonsReversed = row.way == Way::ForceDismissModalsReversed;
    const Weak<QorAlertView> weak = show(alert);
    AlertView* platformAlert = alert->alertView();
    alert = nullptr;
    if (row.way == Way::SystemForcedDismissal) platformAlert->forceDismiss();
    else UIApplication_QorUtils::forceDismissModals();
    EXPECT_EQ(log, row.expected);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
    EXPECT_FALSE(weak.lock());
  }
}

TEST_F(QorAlertViewTest, BuilderMisuseStopsTheProgram) {
  auto previous = mira::platform::setConsistencyFailureHandler(
      [](const char*, const char*, unsigned long line) { throw talvoreader::testing::ConsistencyStop{line}; });
  auto alert = QorAlertView::initWithTitle("Misuse", "");
  alert->addCancelButtonWithTitle("Cancel", nullptr);
  EXPECT_THROW(alert->addCancelButtonWithTitle("Again", nullptr), talvoreader::testing::ConsistencyStop);
  alert->addButtonWithTitle("First", nullptr);
  EXPECT_THROW(alert->addButtonWithTitle("Second", nullptr, [](QorAlertView*) { return true; }),
               talvoreader::testing::ConsistencyStop);
  mira::platform::setConsistencyFailureHandler(previous);
  // Never shown: it keeps holding itself until something closes it.
  EXPECT_EQ(alert->retainedSelf(), alert.get());
  alert->show();
  DeviceScreen::advance(300);
  TapButton(*shown(), 0);
}

// The three prompts as a person sees them.
class QorAlertViewScreens : public ::testing::TestWithParam<bool> {};

TEST_P(QorAlertViewScreens, MessageRenameAndLoginPrompts) {
  DeviceScreen screen(GetParam());
  auto rename = QorAlertView::initWithTitle("Rename", "Enter a new name for the file.");
  rename->setAlertViewStyle(QorAlertView::kStylePlainTextInput);
  rename->addCancelButtonWithTitle("Cancel", nullptr);
  rename->addButtonWithTitle("Rename", [](QorAlertView*) {}, [](QorAlertView* a) {
    return !a->textFieldAtIndex(0)->text().empty();
  });
  rename->show();
  DeviceScreen::advance(500);
  Type("Report 2024");
  screen.expectScreen("alert-rename");
  Type("\n");
  DeviceScreen::advance(500);

  auto login = QorAlertView::initWithTitle("Sign in", "");
  login->setAlertViewStyle(QorAlertView::kStyleLoginAndPasswordInput);
  login->addCancelButtonWithTitle("Cancel", nullptr);
  login->addButtonWithTitle("Sign In", [](QorAlertView*) {});
  login->show();
  DeviceScreen::advance(500);
  Type("ann\nsecret");
  screen.expectScreen("alert-login");
  Type("\n");
  DeviceScreen::advance(500);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

INSTANTIATE_TEST_SUITE_P(Devices, QorAlertViewScreens, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "tablet" : "phone"; });

}  // namespace
