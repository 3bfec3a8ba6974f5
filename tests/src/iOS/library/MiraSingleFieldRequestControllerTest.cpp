// The one-field dialog base through a small subclass: Done follows the subclass's rule after every
// change of its own field (and only its own), Return finishes only where the subclass answers
// doneButtonEnabled with yes, and Cancel closes without calling done.
#include "reader_ios_src/MiraSingleFieldRequestController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "LibraryTestSupport.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Done only for a non-empty name; answers doneButtonEnabled when asked to.
class NamePrompt : public MiraSingleFieldRequestController {
 public:
  explicit NamePrompt(bool answersEnabled) : answersEnabled_(answersEnabled) {}
  bool shouldEnableDoneButton() override { return !textField()->text().empty(); }
  std::string placeholderString() override { return "Name"; }
  std::string defaultFieldValue() override { return ""; }
  void done(mira::platform::Object*) override { finished.push_back(textField()->text()); }
  std::string navigationItemTitle() override { return "Rename"; }
  std::string navigationItemAccessibilityHint() override { return "Rename"; }
  // Has three outcomes. With answersEnabled_ false it returns nullopt, which is no answer at all
  // rather than a no; otherwise it repeats the Done rule, so Return and the Done button agree on
  // the same text.
  std::optional<bool> doneButtonEnabled() override {
    if (!answersEnabled_) return std::nullopt;
    return shouldEnableDoneButton();
  }
  // Gains the field's text on each done call, so a test sees both that done ran and what it was
  // given; empty means it has not run since the last clear.
  std::vector<std::string> finished;

 private:
  bool answersEnabled_;
};

class SingleFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)library_test::app();
    screen_.emplace(true);
  }
  void TearDown() override { screen_.reset(); }
  // Moves the shared clock by hand, in milliseconds, so presenting and dismissing need no real
  // waiting.
  void run(double ms) { mira::platform::Clock::shared().advance(ms); }
  mira::ui::ViewController& root() { return *screen_->root; }
  std::optional<toolkit_test::Screen> screen_;
};

TEST_F(SingleFieldTest, DoneFollowsTheRuleAfterEveryChangeOfItsOwnField) {
  auto prompt = mira::platform::make<NamePrompt>(true);
  prompt->presentWithCompletion(nullptr);
  run(1000);
  EXPECT_TRUE(prompt->textField()->isFirstResponder());
  EXPECT_EQ(prompt->textField()->placeholder(), "Name");
  EXPECT_FALSE(prompt->cancelDoneNavigationItem()->doneButton()->isEnabled());
  prompt->textField()->insertText("a");
  EXPECT_TRUE(prompt->cancelDoneNavigationItem()->doneButton()->isEnabled());

  // Another field's change does not reach the dialog.
  prompt->textField()->setText("");
  // The field is now empty while Done is still enabled from "a", since setText alone does not run
  // the rule. Were the other field's notification acted on, the rule would see the empty text and
  // disable Done, which the next check would catch.
  auto other = mira::platform::make<mira::ui::TextField>();
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(mira::ui::TextField::kTextDidChangeNotification,
                                                                          other.get());
  EXPECT_TRUE(prompt->cancelDoneNavigationItem()->doneButton()->isEnabled());

  // Typed into the emptied field, so done receives "b" and not "ab".
  prompt->textField()->insertText("b");
  EXPECT_TRUE(prompt->shouldReturn(*prompt->textField()));
  EXPECT_EQ(prompt->finished, std::vector<std::string>{"b"});
}

TEST_F(SingleFieldTest, ReturnDoesNothingWithoutTheSubclassesAnswerAndCancelCallsNoDone) {
  auto prompt = mira::platform::make<NamePrompt>(false);
  prompt->presentWithCompletion(nullptr);
  run(1000);
  prompt->textField()->insertText("name");
  // The field holds "name", so the Done rule itself would say yes; the missing answer alone keeps
  // Return from finishing.
  EXPECT_FALSE(prompt->shouldReturn(*prompt->textField()));
  EXPECT_TRUE(prompt->finished.empty());
  // The button's own action does not need that answer: the same prompt finishes here.
  prompt->doneButtonTapped(nullptr);
  EXPECT_EQ(prompt->finished, std::vector<std::string>{"name"});

  // Forgets the Done tap above. The field still holds "name", so a done call made by Cancel would
  // show up as a new entry.
  prompt->finished.clear();
  prompt->cancelButtonTapped(nullptr);
  run(1000);
  EXPECT_EQ(root().presentedViewController(), nullptr);
  EXPECT_TRUE(prompt->finished.empty());
}

}  // namespace
