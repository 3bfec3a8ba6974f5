// What a person sees of the popup note editor in both device profiles: a note alone, a note with
// two replies (one by a very long name), a new note before and after typing, a free text being
// typed, and on a phone turned sideways the box filling the room above the keyboard.
#include <gtest/gtest.h>

#include "PopupNoteTestSupport.h"
#include "RODEdurav/source/iOS/PVPopupNoteBaseViewController.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Color;
using mira::platform::Ref;

struct Profile {
  const char* name;
  mira::platform::DeviceProfile profile;
};
const Profile kProfiles[] = {{"tablet", mira::platform::DeviceProfile::tablet()},
                             {"phone", mira::platform::DeviceProfile::phone()}};

// A yellow note's colours, lightened towards white as the tool handlers pass them.
const Color kOuter{1, 1, 0.8, 1}, kInner{1, 1, 0.95, 1};

class PVPopupNoteScreenTest : public PopupNoteScene {
 protected:
  void present(const Ref<PVPopupNoteBaseViewController>& editor) {
    editor->view()->setFrame(root->view()->bounds());
    root->addChildViewController(editor.get());
    root->view()->addSubview(editor->view());
    editor->didMoveToParentViewController(root.get());
    rest();
  }
  void dismiss(const Ref<PVPopupNoteBaseViewController>& editor) {
    editor->willMoveToParentViewController(nullptr);
    editor->view()->removeFromSuperview();
    editor->removeFromParentViewController();
    rest();
  }
};

TEST_F(PVPopupNoteScreenTest, TheEditorInBothProfiles) {
  auto alone = NoteComment({"Check the figures in the second table before Friday.", "Ann", "3/14/2024"});
  auto thread = NoteComment(
      {"Is this the final wording?", "Ann", "3/14/2024"},
      RepliesDict({{"Not yet: the legal team wants another look at the second paragraph.",
                    "Bartholomew Archibald Fitzgerald-Montgomery the Third", "3/15/2024"},
                   {"Agreed.", "Bo", "3/16/2024"}}));
  for (const Profile& p : kProfiles) {
    SCOPED_TRACE(p.name);
    openScene(p.profile);
    const std::string suffix = std::string("-") + p.name;

    auto e = PVPopupNoteBaseViewController::initWithPopupHandler(nullptr, alone.get(), kOuter, kInner, true, true,
                                                                 true, 0);
    present(e);
    check("popup-note-alone" + suffix);
    dismiss(e);

    e = PVPopupNoteBaseViewController::initWithPopupHandler(nullptr, thread.get(), kOuter, kInner, true, true, true, 0);
    present(e);
    check("popup-note-replies" + suffix);
    dismiss(e);

    e = PVPopupNoteBaseViewController::initWithPopupHandler(nullptr, nullptr, kOuter, kInner, true, true, true, 0);
    present(e);
    EXPECT_FALSE(e->saveButton()->isEnabled());
    check("popup-note-new" + suffix);
    driver->type("Crème brûlée\nligne deux");
    EXPECT_TRUE(e->saveButton()->isEnabled());
    check("popup-note-new-typed" + suffix);
    dismiss(e);

    e = PVPopupNoteBaseViewController::initInEditModeWithQorComment(nullptr, Color::whiteColor(), Color::whiteColor(),
                                                                     nullptr, 5);
    present(e);
    driver->type("Free text");
    check("popup-note-free-text" + suffix);
    dismiss(e);
  }
}

TEST_F(PVPopupNoteScreenTest, APhoneSidewaysFillsTheRoomAboveTheKeyboard) {
  openScene(mira::platform::DeviceProfile::phone());
  driver->rotate(false);
  rest();
  root->view()->setFrame(window->bounds());
  auto e = PVPopupNoteBaseViewController::initWithPopupHandler(nullptr, nullptr, kOuter, kInner, true, true, true, 0);
  present(e);
  driver->type("Sideways");
  const mira::platform::Rect box = e->outerView()->frame();
  const mira::platform::Rect room = e->view()->bounds();
  EXPECT_EQ(box.size.width, room.size.width);
  EXPECT_EQ(box.size.height, room.size.height);
  EXPECT_LT(room.size.height, root->view()->bounds().size.height) << "the keyboard takes its part";
  check("popup-note-landscape-keyboard-phone");
  // The keyboard going restores the box and centres it.
  e->view()->endEditing(true);
  rest();
  EXPECT_EQ(e->outerView()->frame().size, e->originalOuterViewFrame().size);
  EXPECT_EQ(e->view()->frame().size, root->view()->bounds().size);
  dismiss(e);
  driver->rotate(true);
  rest();
}

}  // namespace
}  // namespace talvoreader::testing
