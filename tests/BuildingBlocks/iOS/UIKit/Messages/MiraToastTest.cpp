#include "BuildingBlocks/iOS/UIKit/MiraToast.h"

#include <gtest/gtest.h>

#include "MessagesTestSupport.h"
#include "platform/foundation/Application.h"
#include "platform/graphics/Image.h"
#include "strings/LocalizedString.h"

namespace {

using mira::platform::InterfaceOrientation;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using messages_test::DeviceScreen;

const char* kLong =
    "The document was put in the queue and will be uploaded as soon as the network is back; you can go on "
    "reading in the meantime, and a notice will tell you when it is done.";

class MiraToastTest : public ::testing::TestWithParam<bool> {
 protected:
  MiraToastTest() : screen(GetParam()) {}
  ~MiraToastTest() override {
    MiraToast::dismissActiveToastsOfAllStyles();
    DeviceScreen::advance(1000);
    EXPECT_TRUE(MiraToast::activeToasts().empty());
  }
  static Ref<MiraToast> show(const std::string& text, int32_t style = 0) {
    auto toast = MiraToast::initWithText(text);
    toast->style = style;
    toast->show();
    return toast;
  }
  double margin() const { return screen.tablet() ? 80 : 10; }
  DeviceScreen screen;
};

TEST_P(MiraToastTest, StandardToastWrapsWithinTheMarginsAboveTheToolbarArea) {
  const mira::platform::Size area = screen.root->view()->bounds().size;
  auto shortToast = show("Saved.");
  auto longToast = show(std::string(kLong) + " " + kLong);
  for (MiraToast* t : {shortToast.get(), longToast.get()}) {
    const Rect f = t->label()->frame();
    EXPECT_EQ(t->label()->superview(), screen.root->view());
    EXPECT_LE(f.size.width, area.width - 2 * margin());
    EXPECT_NEAR(f.maxY(), area.height - margin() - 44, 1.0);
    EXPECT_NEAR(f.midX(), area.width / 2, 1.0);
    EXPECT_EQ(f, f.integral());
    EXPECT_EQ(t->duration, 5.0);
    EXPECT_EQ(t->textInsetHPad, 10);
  }
  // The long text fills the width and grows downwards-up over several lines, without limit.
  const Rect shortFrame = shortToast->label()->frame(), longFrame = longToast->label()->frame();
  EXPECT_GT(longFrame.size.width, area.width - 2 * margin() - 40);
  EXPECT_GT(longFrame.size.height, 3 * (shortFrame.size.height - 20));
  // Fading in over 0.35 s; the earlier toast in the same place goes at once, so that the two
  // texts never lie over each other.
  EXPECT_LT(longToast->label()->layer()->presentation().opacity, 0.5);
  DeviceScreen::advance(400);
  EXPECT_EQ(longToast->label()->alpha(), 1.0);
  ASSERT_EQ(MiraToast::activeToasts().size(), 1u);
  EXPECT_EQ(MiraToast::activeToasts()[0], longToast);
  EXPECT_EQ(shortToast->label()->superview(), nullptr);
}

TEST_P(MiraToastTest, InstructionalToastsGoOnRequestWhileStandardOnesStayTheirTime) {
  auto standard = show("Upload queued.");
  auto instruction = show("Tap where the note should go.", MiraToast::kStyleInstructional);
  const mira::platform::Size area = screen.root->view()->bounds().size;
  EXPECT_NEAR(instruction->label()->frame().midY(), area.height / 2, 1.0);
  EXPECT_EQ(instruction->duration, 3.0);
  EXPECT_EQ(instruction->label()->layer()->borderWidth, 1.75);
  DeviceScreen::advance(1000);

  MiraToast::dismissActiveToastsOfStyle(5);  // no toast has it
  DeviceScreen::advance(200);
  EXPECT_EQ(MiraToast::activeToasts().size(), 2u);

  MiraToast::dismissActiveToastsOfStyle(MiraToast::kStyleInstructional);
  DeviceScreen::advance(140);
  EXPECT_EQ(MiraToast::activeToasts().size(), 2u);
  DeviceScreen::advance(20);
  ASSERT_EQ(MiraToast::activeToasts().size(), 1u);
  EXPECT_EQ(MiraToast::activeToasts()[0], standard);
  EXPECT_EQ(instruction->label()->superview(), nullptr);

  // The standard toast starts fading 5 s after it was shown and is gone half a second later.
  DeviceScreen::advance(5000 - 1360 - 10);
  EXPECT_EQ(standard->label()->layer()->presentation().opacity, 1.0);
  DeviceScreen::advance(520);
  EXPECT_TRUE(MiraToast::activeToasts().empty());
  EXPECT_EQ(standard->label()->superview(), nullptr);
}

TEST_P(MiraToastTest, OnlyATurnBetweenPortraitAndLandscapeRemovesToastsAtOnce) {
  auto& app = mira::platform::Application::shared();
  const InterfaceOrientation before = app.statusBarOrientation();
  app.setStatusBarOrientation(InterfaceOrientation::Portrait);
  show("One");
  show("Two", MiraToast::kStyleInstructional);
  app.setStatusBarOrientation(InterfaceOrientation::PortraitUpsideDown);
  EXPECT_EQ(MiraToast::activeToasts().size(), 2u);
  std::vector<Ref<mira::ui::Label>> labels;
  for (const auto& t : MiraToast::activeToasts()) labels.emplace_back(t->label());
  app.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
  EXPECT_TRUE(MiraToast::activeToasts().empty());
  for (const auto& l : labels) EXPECT_EQ(l->superview(), nullptr);
  app.setStatusBarOrientation(before);
}

TEST_P(MiraToastTest, ATimerAfterAnEarlyDismissalChangesNothingAndTheToastIsReleased) {
  Weak<MiraToast> weak;
  {
    auto toast = show("Gone early");
    weak = toast.get();
    toast->dismiss();
  }
  EXPECT_TRUE(MiraToast::activeToasts().empty());
  ASSERT_TRUE(weak.lock());  // the pending timer holds it
  DeviceScreen::advance(6000);
  EXPECT_TRUE(MiraToast::activeToasts().empty());
  EXPECT_FALSE(weak.lock());
}

TEST_P(MiraToastTest, BothStylesAsAPersonSeesThem) {
  show("Your changes could not be saved.");
  show("Draw with your finger; lift it to finish the stroke.", MiraToast::kStyleInstructional);
  DeviceScreen::advance(1000);
  screen.expectScreen("toasts");
}

INSTANTIATE_TEST_SUITE_P(Devices, MiraToastTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "tablet" : "phone"; });

TEST(MiraToastErrorTest, ErrorIdsGiveTheirMessageOrNothing) {
  EXPECT_EQ(MiraToast::initWithErrorID(0)->text, "");
  EXPECT_EQ(MiraToast::initWithErrorID(29)->text, "");
  EXPECT_EQ(MiraToast::initWithErrorID(-3)->text, "");
  const std::string corrupt = talvoreader::PVGetLocalizedString("IDS_ERR_CORRUPT_DATA");
  EXPECT_NE(corrupt, "IDS_ERR_CORRUPT_DATA");
  EXPECT_EQ(MiraToast::initWithErrorID(2)->text, corrupt);
}

// The first row (from the top) holding a bright pixel of the image.
int FirstTextRow(const mira::platform::Image& image) {
  for (int y = 0; y < image.pixelHeight(); ++y)
    for (int x = 0; x < image.pixelWidth(); ++x)
      if (image.pixelAt(x, y).r > 128) return y;
  return -1;
}

TEST(MiraToastLabelTest, TextIsDrawnOnePointAboveItsCentredPlace) {
  DeviceScreen screen(false);
  auto plain = make<mira::ui::Label>(Rect::make(0, 0, 200, 40));
  auto toast = make<MiraToastLabel>(Rect::make(0, 0, 200, 40));
  for (mira::ui::Label* l : {plain.get(), static_cast<mira::ui::Label*>(toast.get())}) {
    l->setBackgroundColor(mira::platform::Color::blackColor());
    l->setTextColor(mira::platform::Color::whiteColor());
    l->setText("Hello");
    screen.root->view()->addSubview(l);
  }
  const auto a = plain->snapshot(), b = toast->snapshot();
  const int scale = static_cast<int>(a->scale());
  EXPECT_EQ(FirstTextRow(*a) - FirstTextRow(*b), scale);
}

}  // namespace
