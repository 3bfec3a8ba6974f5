/*
 * Checks that nib builders and storyboard scenes registered in code are run with the current
 * device idiom, and that unknown names are reported as consistency failures. The fixture replaces
 * the failure handler with one that throws, and puts back both the handler and the screen profile
 * after each test.
 */
#include "platform/uikit/Nib.h"

#include <gtest/gtest.h>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Screen.h"

namespace mira::ui {
namespace {

using platform::make;

// Carries no data; its type alone tells the tests that the failure handler ran.
struct Stop {};

class NibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Screen::mainScreen().profile();
    // Throwing leaves the failing call at once, so EXPECT_THROW can observe the failure and the
    // test can carry on.
    previous_ = platform::setConsistencyFailureHandler([](const char*, const char*, unsigned long) { throw Stop{}; });
  }
  void TearDown() override {
    platform::setConsistencyFailureHandler(previous_);
    Screen::mainScreen().setProfile(saved_);
  }
  platform::DeviceProfile saved_;
  platform::ConsistencyHandler previous_;
};

TEST_F(NibTest, BuildersGetTheOwnerAndTheIdiom) {
  platform::Object* seenOwner = nullptr;
  Nib::registerBuilder("NoteCell", [&](platform::Object* owner, platform::UserInterfaceIdiom idiom) {
    seenOwner = owner;
    auto v = make<View>(idiom == platform::UserInterfaceIdiom::Pad ? Rect::make(0, 0, 400, 60) : Rect::make(0, 0, 320, 44));
    return std::vector<Ref<platform::Object>>{v};
  });
  Storyboard::registerScene("Main", "Library", [](platform::UserInterfaceIdiom idiom) {
    auto c = make<ViewController>();
    c->setTitle(idiom == platform::UserInterfaceIdiom::Pad ? "Library (tablet)" : "Library (phone)");
    return c;
  });
  auto owner = make<ViewController>();
  // The profile is switched before loading, and the same registrations then give another result:
  // the tablet yields a view 400 wide, the phone one 320 wide.
  for (auto [profile, width, title] : {std::tuple{platform::DeviceProfile::tablet(), 400.0, "Library (tablet)"},
                                       std::tuple{platform::DeviceProfile::phone(), 320.0, "Library (phone)"}}) {
    Screen::mainScreen().setProfile(profile);
    auto objects = Nib::loadNibNamed("NoteCell", owner.get());
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(seenOwner, owner.get());
    EXPECT_EQ(platform::cast<View>(objects[0])->bounds().size.width, width);
    EXPECT_EQ(Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("Library")->title(), title);
  }
}

TEST_F(NibTest, UnknownNamesStop) {
  // Registered here too, so the last check finds "Main" whichever tests ran before and fails on
  // the scene name alone.
  Storyboard::registerScene("Main", "Library", [](platform::UserInterfaceIdiom) { return make<ViewController>(); });
  EXPECT_FALSE(Nib::hasNibNamed("Missing"));
  EXPECT_THROW(Nib::loadNibNamed("Missing", nullptr), Stop);
  EXPECT_THROW(Storyboard::storyboardWithName("Nowhere"), Stop);
  EXPECT_THROW(Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("Nothing"), Stop);
}

}  // namespace
}  // namespace mira::ui
