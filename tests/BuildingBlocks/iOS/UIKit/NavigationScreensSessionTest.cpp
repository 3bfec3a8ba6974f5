// Scripted sessions over the navigation items and the modal curtain, in each device profile, with
// the screens as a person sees them compared with their approved images and walked for labels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraCancelDoneNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "ModalTestSupport.h"
#include "ScreenSession.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"
#include "testkit/Corpus.h"

namespace {

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::ViewController;

// A rename screen: Cancel and Done above, a toolbar whose Delete button the screen refuses.
class EditorItem : public MiraCancelDoneNavigationItem {
 public:
  // The buttons target this item with actions made from their names, such as "Share:", so
  // canPerformAction below can judge each one by that string.
  explicit EditorItem(ViewController* controller) : MiraCancelDoneNavigationItem(controller) {
    BarItems toolbar;
    for (const char* name : {"Share", "Delete", "Print"}) {
      const std::string action = std::string(name) + ":";
      toolbar.push_back(MiraBaseUIBarButtonItem::initWithTitle(name, UIBarButtonItemStyle::Plain, this, action, name));
    }
    setToolbarButtonItems(toolbar);
    customToolbarItemsAlignment = MiraToolbarItemsAlignmentDistributed;
  }
  // Refuses "Delete:" and leaves every other action to the base class. The comparison includes the
  // colon, so it has to match the action string built in the constructor exactly.
  bool canPerformAction(const std::string& action) override {
    return action != "Delete:" && MiraCancelDoneNavigationItem::canPerformAction(action);
  }
};

// The controller is also the protocol object its item asks for title, hint and button state. Taps
// on Cancel and Done end up as entries in log, which the test reads.
class Editor : public MiraBaseUIViewController, public MiraCancelDoneNavigationItemProtocol {
 public:
  std::vector<std::string> log;
  Ref<mira::ui::TextField> field;
  Ref<EditorItem> item;
  Ref<MiraBaseNavigationItemStack> stack;

  // Order matters at the end: the item needs this controller, and the stack is given the finished
  // item.
  void viewDidLoad() override {
    MiraBaseUIViewController::viewDidLoad();
    view()->setBackgroundColor(Color::whiteColor());
    field = make<mira::ui::TextField>(Rect::make(20, 84, view()->bounds().size.width - 40, 36));
    field->setAutoresizingMask(mira::ui::FlexibleWidth);
    field->setPlaceholder("File name");
    field->setBorderStyle(mira::ui::TextBorderStyle::RoundedRect);
    field->accessibilityLabel = "File name";
    // The handler looks up item when the text changes, not when it is registered, so it may be set
    // up before item exists. It must not fire until viewDidLoad has finished.
    field->addTarget(mira::ui::ControlEventEditingChanged,
                     [this](auto&) { item->updateDoneButtonState(!field->text().empty()); });
    view()->addSubview(field.get());
    item = make<EditorItem>(this);
    stack = make<MiraBaseNavigationItemStack>(this, item.get());
  }
  // The stack exists by now because the view is loaded, through viewDidLoad, before it appears.
  void viewWillAppear(bool animated) override {
    MiraBaseUIViewController::viewWillAppear(animated);
    stack->willAppear();
  }
  void cancelButtonTapped(mira::ui::BarButtonItem*) override { log.push_back("cancel"); }
  // The text is read at the moment of the tap, so the entry shows what the field held then, for
  // example "done Report".
  void doneButtonTapped(mira::ui::BarButtonItem*) override { log.push_back("done " + field->text()); }
  std::string navigationItemTitle() override { return "Rename"; }
  std::string navigationItemAccessibilityHint() override { return "Renames the file"; }
  // Done starts disabled because the field starts empty, the same rule the editing handler applies
  // later. The value is a definite false, not an empty optional.
  std::optional<bool> doneButtonEnabled() override { return false; }
};

class NavigationScreensSession : public toolkit_test::ScreenSession {};

TEST_P(NavigationScreensSession, CancelDoneWithAFilteredToolbar) {
  auto editor = make<Editor>();
  auto nav = make<MiraBaseUINavigationController>(editor.get());
  // Shown without animation; advancing the virtual clock then runs whatever was still scheduled
  // before the toolbar is read.
  root().presentViewController(nav.get(), false);
  mira::platform::Clock::shared().advance(500);
  // Delete is refused: Share and Print spread over the toolbar, with no room kept for it.
  std::vector<std::string> shown;
  // The distributed alignment may put space items among the buttons, so only the items with titles
  // are compared.
  for (const auto& i : nav->toolbar()->items())
    if (!i->isSpace()) shown.push_back(i->title());
  EXPECT_EQ(shown, (std::vector<std::string>{"Share", "Print"}));
  EXPECT_FALSE(nav->isToolbarHidden());
  EXPECT_FALSE(editor->item->doneButton()->enabled);

  // The script takes plain window coordinates, so the field's centre is worked out before the
  // script is put together.
  const Point field = CentreInWindow(editor->field.get());
  // Typing "Report" makes the text non-empty, and the editing handler then enables Done. The two
  // shots show the button before and after that change.
  play("settle\nscreenshot cancel-done-empty\ntap " + At(field) + "\ntype Report\nwait 400\n" +
       "screenshot cancel-done-typed\n");
  EXPECT_TRUE(editor->item->doneButton()->enabled);
  // The button's view is checked first because CentreInWindow dereferences it.
  mira::ui::View* done = editor->item->doneButton()->viewElement();
  ASSERT_NE(done, nullptr);
  play("tap " + At(CentreInWindow(done)) + "\n");
  EXPECT_EQ(editor->log, (std::vector<std::string>{"done Report"}));
  // The field gives up the keyboard while its screen is still presented, before the dismissal
  // takes it away.
  editor->field->resignFirstResponder();
  root().dismissViewControllerAnimated(false);
}

TEST_P(NavigationScreensSession, SmallDialogOverTheCurtainWithKeyboardAndTurn) {
  // The dialog calls below stop the process on a phone, so the skip has to come before them.
  if (!tablet()) GTEST_SKIP() << "phones present dialogs as screens of their own";
  root().view()->setBackgroundColor(Color::rgba(0.93, 0.95, 0.98, 1));
  auto heading = make<mira::ui::Label>(Rect::make(40, 40, 400, 30));
  heading->setText("Annual report.pdf");
  root().view()->addSubview(heading.get());

  auto dialog = make<ViewController>();
  // Only the size matters here: the curtain centres the dialog, whatever its origin.
  dialog->view()->setFrame(Rect::make(0, 0, 420, 180));
  dialog->view()->setBackgroundColor(Color::whiteColor());
  dialog->view()->layer()->setCornerRadius(8);
  auto prompt = make<mira::ui::Label>(Rect::make(20, 20, 380, 30));
  prompt->setText("Author name for comments");
  dialog->view()->addSubview(prompt.get());
  auto field = make<mira::ui::TextField>(Rect::make(20, 70, 380, 36));
  field->setPlaceholder("Name");
  field->setBorderStyle(mira::ui::TextBorderStyle::RoundedRect);
  field->accessibilityLabel = "Author name";
  dialog->view()->addSubview(field.get());

  bool arrived = false;
  // Animation 1 slides the dialog in and runs the block when the slide ends, so arrived is still
  // false until the clock has moved on.
  UIViewController_Parenting::addModalChildViewController(root(), dialog.get(), 1, [&] { arrived = true; });
  mira::platform::Clock::shared().advance(400);
  ASSERT_TRUE(arrived);
  // The tap point is computed while the string is built, before any of the script plays. It is
  // therefore the field's place in the resting dialog, before the keyboard and the turn move it.
  play("screenshot curtain-dialog\ntap " + At(CentreInWindow(field.get())) + "\nwait 400\n" +
       "screenshot curtain-keyboard\nrotate portrait\nwait 1000\nscreenshot curtain-turned\n");
  // Turned and with the keyboard up, the dialog is centred in the part of the view above it.
  auto* modal = dynamic_cast<PVModalViewController*>(dialog->parentViewController());
  ASSERT_NE(modal, nullptr);
  const Rect free = modal->boundsNotObscuredByKeyboard(mira::platform::InterfaceOrientation::Portrait);
  // The dialog's centre is compared with the middle of the free area, not of the whole view, with
  // half a point allowed for rounding.
  EXPECT_NEAR(dialog->view()->center().y, free.origin.y + free.size.height / 2, 0.5);
  // In portrait the 1024 × 768 tablet is 768 wide, so the middle is 768 / 2 = 384.
  EXPECT_NEAR(dialog->view()->center().x, 384, 0.5);
  // The keyboard goes first, then the curtain, then the turn is undone, so the shared main screen
  // is back in landscape for the next test. Animation 0 needs no waiting; the last advance lets
  // the remaining work finish.
  field->resignFirstResponder();
  UIViewController_Parenting::removeModalChildViewControllerFromParentViewControllerWithAnimation(*dialog, 0, nullptr);
  mira::ui::RotateTo(mira::platform::InterfaceOrientation::LandscapeLeft, 0);
  mira::platform::Clock::shared().advance(1000);
}

// Each test runs once per name. The string picks the device profile, goes to the script player as
// the device, and ends the test's name.
INSTANTIATE_TEST_SUITE_P(Devices, NavigationScreensSession, ::testing::Values("tablet", "phone"),
                         toolkit_test::ScreenSession::DeviceName);

}  // namespace
