// A toolbar whose items come with a fade shows each one as its state says once the fade is over:
// a disabled item stays dimmed, and it brightens when it is enabled.
#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/NavigationBar.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;

TEST(ToolbarFadeTest, AFadedInItemKeepsItsEnabledLook) {
  Clock::shared().useVirtualTime();
  auto bar = make<Toolbar>();
  // Items drawn as pictures, as a toolbar's are.
  const std::vector<uint8_t> black(16 * 16 * 4, 0);
  const auto picture = platform::Image::fromRows({black.data(), black.size()}, 16, 16, 16 * 4, platform::PixelFormat::BGRX, 1);
  auto on = make<BarButtonItem>("", nullptr);
  auto off = make<BarButtonItem>("", nullptr);
  on->image = picture;
  off->image = picture;
  off->setEnabled(false);
  for (const bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "with a fade" : "at once");
    bar->setItems({on, off}, animated);
    Clock::shared().advance(1000);
    ASSERT_TRUE(on->view() && off->view());
    EXPECT_DOUBLE_EQ(on->view()->alpha(), 1);
    EXPECT_LT(off->view()->alpha(), 0.5);
    EXPECT_FALSE(off->view()->isAccessibilityElement);
  }
  off->setEnabled(true);
  EXPECT_DOUBLE_EQ(off->view()->alpha(), 1);
  Clock::shared().settle();
  Clock::shared().useRealTime();
}

}  // namespace
}  // namespace mira::ui
