/*
 * Checks the view compositor by drawing view trees into images and comparing pixels with an
 * approved picture, with a second drawing, or with values worked out by hand. BuildScreen()
 * supplies the large tree and Picture() a small image, both from fixed numbers, so that two runs
 * can agree byte for byte. Trees take their size from the shared main screen, so a device profile
 * has to be set before one is built. The compositor tests take one clock reading and pass it to
 * both drawing and measuring, so that the two see the same moment of an animation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/Compositor.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "testkit/Corpus.h"

namespace mira::ui {
namespace {

using platform::make;

// A small generated picture: a gradient with a diagonal band.
Ref<Image> Picture() {
  // The context is 40 by 30 points at scale 2, which gives 80 by 60 pixels. Eight stripes of 5
  // points fill the width exactly, with red climbing from 0.1 to 0.8 while blue falls from 0.9 to
  // 0.2.
  auto ctx = platform::GraphicsContext::imageContext({40, 30}, false, 2);
  for (int i = 0; i < 8; ++i) {
    ctx->setFillColor(Color::rgba(0.1 + i * 0.1, 0.3, 0.9 - i * 0.1, 1));
    ctx->fillRect(Rect::make(i * 5, 0, 5, 30));
  }
  platform::BezierPath band;
  band.moveToPoint({0, 30});
  band.addLineToPoint({40, 0});
  band.lineWidth = 4;
  ctx->setStrokeColor(Color::whiteColor());
  {
    // stroke() takes no context argument, so the scope makes this one current while the path is
    // drawn. The block ends it before the image is taken.
    platform::GraphicsContextScope scope(*ctx);
    band.stroke();
  }
  return ctx->makeImage();
}

// Counts the view itself plus its whole subtree, so a view without subviews gives 1. Hidden views
// count too, since nothing here looks at visibility.
size_t CountViews(const View& v) {
  size_t n = 1;
  for (const auto& s : v.subviews()) n += CountViews(*s);
  return n;
}

// A screen of 40 views: a bar with a title, a clipped rounded grid of 12 tiles with captions (some
// turned), a translucent panel, image views, a secure field's label, borders and shadows.
Ref<Window> BuildScreen() {
  const Rect screen = Screen::mainScreen().bounds();
  auto window = make<Window>(screen);
  window->setBackgroundColor(Color::groupTableViewBackgroundColor());
  // Sizes below mix fractions of the screen with fixed points, so the layout is not a plain
  // scaling from one device to another.
  const double W = screen.size.width, H = screen.size.height;

  auto bar = make<View>(Rect::make(0, 0, W, 64));
  bar->setBackgroundColor(Color::rgba(0.97, 0.97, 0.97, 1));
  bar->setAutoresizingMask(FlexibleWidth);
  window->addSubview(bar.get());
  auto title = make<Label>(Rect::make(0, 20, W, 44));
  title->setText("Documents");
  title->setFont(platform::Font::boldSystemFontOfSize(17));
  title->setTextAlignment(platform::TextAlignment::Center);
  bar->addSubview(title.get());

  auto grid = make<View>(Rect::make(16, 80, W - 32, H * 0.55));
  grid->setBackgroundColor(Color::whiteColor());
  grid->layer()->setCornerRadius(12);
  grid->setClipsToBounds(true);
  window->addSubview(grid.get());
  // Four columns have five gaps of 12, and three rows have four. With W = 332 the grid is 300 wide
  // and a tile (332 - 32 - 60) / 4 = 60, so the columns start at 12, 84, 156 and 228 and the last
  // ends at 288, one gap before the edge.
  const double tw = (W - 32 - 5 * 12) / 4, th = (H * 0.55 - 4 * 12) / 3;
  for (int i = 0; i < 12; ++i) {
    auto tile = make<View>(Rect::make(12 + (i % 4) * (tw + 12), 12 + (i / 4) * (th + 12), tw, th));
    tile->setBackgroundColor(Color::rgba(0.2 + 0.05 * i, 0.5, 0.8 - 0.04 * i, 1));
    // Picks tiles 2 and 7, turned by 0.1 * (2 - 5) = -0.3 and 0.1 * (7 - 5) = 0.2, so both
    // directions of rotation occur.
    if (i % 5 == 2) tile->setTransform(AffineTransform::rotation(0.1 * (i - 5)));
    if (i == 11) tile->setTransform(AffineTransform::translation(tw * 0.5, 0));  // runs past the clip
    grid->addSubview(tile.get());
    auto caption = make<Label>(Rect::make(4, th - 24, tw - 8, 20));
    caption->setText("Page " + std::to_string(i + 1) + " of a long document title");
    caption->setFont(platform::Font::systemFontOfSize(13));
    caption->setTextColor(Color::whiteColor());
    tile->addSubview(caption.get());
  }

  auto panel = make<View>(Rect::make(W * 0.55, H * 0.55 + 100, W * 0.4, H * 0.3));
  panel->setBackgroundColor(Color::blackColor());
  // The alpha sits on the panel and not on its stripes, so the two have to be blended as one
  // group: a stripe hides the black behind it before the whole is drawn at 0.6.
  panel->setAlpha(0.6);
  panel->layer()->setCornerRadius(8);
  window->addSubview(panel.get());
  for (int i = 0; i < 4; ++i) {
    auto stripe = make<View>(Rect::make(10, 10 + i * 30, W * 0.4 - 20, 20));
    stripe->setBackgroundColor(i == 1 ? Color::redColor() : Color::whiteColor());
    panel->addSubview(stripe.get());
  }

  Ref<Image> picture = Picture();
  for (int i = 0; i < 3; ++i) {
    auto iv = make<ImageView>(Rect::make(16 + i * 110, H * 0.55 + 100, 100, 80));
    // The 4:3 picture meets a 100 by 80 view in three ways: stretched to fill it, fitted as 100 by
    // 75 with grey above and below, and centred at its own size.
    iv->contentMode = i == 0 ? ContentMode::ScaleToFill : i == 1 ? ContentMode::ScaleAspectFit : ContentMode::Center;
    iv->setImage(picture);
    iv->setBackgroundColor(Color::lightGrayColor());
    iv->layer()->borderWidth = 1;
    iv->layer()->borderColor = Color::darkGrayColor();
    window->addSubview(iv.get());
  }

  auto field = make<Label>(Rect::make(16, H * 0.55 + 196, 200, 32));
  field->setText("hunter2-secret");
  field->setSecure(true);
  field->setFont(platform::Font::systemFontOfSize(17));
  field->setBackgroundColor(Color::whiteColor());
  field->layer()->borderWidth = 1;
  field->layer()->borderColor = Color::grayColor();
  field->layer()->setCornerRadius(5);
  window->addSubview(field.get());

  auto card = make<View>(Rect::make(240, H * 0.55 + 196, 60, 40));
  card->setBackgroundColor(Color::orangeColor());
  card->layer()->shadowOpacity = 0.5;
  card->layer()->shadowOffset = {0, 3};
  card->setTransform(AffineTransform::rotation(-0.2));
  window->addSubview(card.get());
  auto dot = make<View>(Rect::make(20, 10, 20, 20));
  dot->setBackgroundColor(Color::blueColor());
  // A radius of half the side turns the 20 by 20 square into a circle in the middle of the card.
  // As a subview it turns with the card.
  dot->layer()->setCornerRadius(10);
  card->addSubview(dot.get());

  // Added last and as large as the screen, so if hidden views were drawn, red would cover
  // everything else in the snapshot.
  auto hidden = make<View>(Rect::make(0, 0, W, H));
  hidden->setBackgroundColor(Color::redColor());
  hidden->setHidden(true);
  window->addSubview(hidden.get());
  return window;
}

// The main screen is shared by the whole test program. The profile is saved before a test changes
// it and put back afterwards, so later tests find the screen they expect.
class SnapshotTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { saved_ = Screen::mainScreen().profile(); }
  void TearDown() override { Screen::mainScreen().setProfile(saved_); }
  platform::DeviceProfile saved_;
};

TEST_P(SnapshotTest, FortyViewsMatchTheirApprovedImage) {
  const std::string device = GetParam();
  // Has to come before BuildScreen(), which reads the screen's bounds while it lays out the views.
  Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription(device));
  Ref<Window> first = BuildScreen();
  // The window, bar, title and grid make 4, tiles and captions 24, the panel with its stripes 5,
  // the image views 3, the field 1, the card with its dot 2 and the hidden view 1. A view added to
  // BuildScreen() changes this number and may change the approved images.
  EXPECT_EQ(CountViews(*first), 40u);
  Ref<Image> a = first->snapshot();
  // Builds a second tree instead of drawing the first one again, so a result that depends on state
  // kept in the views or on their creation would show up as a difference.
  Ref<Image> b = BuildScreen()->snapshot();
  ASSERT_TRUE(a && b);
  const platform::Size pts = Screen::mainScreen().bounds().size;
  EXPECT_EQ(a->pixelWidth(), int(pts.width * Screen::mainScreen().scale()));
  EXPECT_TRUE(a->pngData() == b->pngData()) << "two runs differ";
  const std::string approved =
      (testkit::SourceDir() / "tests/platform/uikit/approved" / ("window-" + device + ".png")).string();
  const platform::ScreenshotResult r = platform::CompareWithApproved(*a, approved);
  EXPECT_TRUE(r.matches) << r.message;
}

// The parameter serves both as the device description and as part of the file name, so a further
// device also needs an approved image such as window-tablet.png.
INSTANTIATE_TEST_SUITE_P(Devices, SnapshotTest, ::testing::Values("tablet", "phone"));

// The screen is black where no window covers it, and each window shows where it lies.
TEST(SnapshotScreenTest, UncoveredScreenIsOpaqueBlack) {
  const Rect screen = Screen::mainScreen().bounds();
  const double scale = Screen::mainScreen().scale();
  // Covers the top left quarter of the screen, which leaves the right half and the bottom half to
  // the screen's own black.
  auto window = make<Window>(Rect::make(0, 0, screen.size.width / 2, screen.size.height / 2));
  window->setBackgroundColor(Color::rgba(1, 0, 0, 1));
  window->makeKeyAndVisible();
  const Ref<Image> shot = Window::screenSnapshot();
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->pixelWidth(), int(std::lround(screen.size.width * scale)));
  // Turns a position in points into an index in the row-by-row pixel array. At scale 2 the point
  // (10, 5) is column 20 of row 10, so the index is 10 * width + 20.
  const auto at = [&](double x, double y) {
    return shot->pixels()[size_t(std::lround(y * scale)) * size_t(shot->pixelWidth()) + size_t(std::lround(x * scale))];
  };
  // Pixels are words with alpha in the top byte, then red, green and blue, so opaque red reads
  // 0xFFFF0000. The three samples lie in the middle of their quarters, well away from the window's
  // edges.
  EXPECT_EQ(at(screen.size.width / 4, screen.size.height / 4), 0xFFFF0000u);
  EXPECT_EQ(at(screen.size.width * 3 / 4, screen.size.height / 4), 0xFF000000u);
  EXPECT_EQ(at(screen.size.width * 3 / 4, screen.size.height * 3 / 4), 0xFF000000u);
}

// The screen drawn straight into a window system's buffer of BGRX words (rows padded, old pixels
// left over from an earlier frame) shows what its snapshot shows, black where no window is; a buffer
// of another size is left alone.
TEST(SnapshotScreenTest, DrawnIntoCallerMemoryLikeTheSnapshot) {
  const Rect screen = Screen::mainScreen().bounds();
  Ref<Window> window = BuildScreen();
  // Leaves the bottom quarter of the screen without a window, so the drawing has to overwrite old
  // pixels there with black.
  window->setFrame(Rect::make(0, 0, screen.size.width, screen.size.height * 3 / 4));
  window->makeKeyAndVisible();
  const Ref<Image> shot = Window::screenSnapshot();
  ASSERT_TRUE(shot);
  const int w = shot->pixelWidth(), h = shot->pixelHeight();
  // The 64 extra bytes keep the stride a multiple of 4, so the rows can be read as 32-bit words
  // below.
  const size_t stride = size_t(w) * 4 + 64;
  std::vector<uint8_t> memory(stride * size_t(h), 0xAB);
  // One call gives a width one pixel short and the other a stride too small for a row. Both must
  // be refused before anything is written, which the first byte, still 0xAB, shows.
  EXPECT_FALSE(Window::drawScreen(memory, w - 1, h, stride));
  EXPECT_FALSE(Window::drawScreen(memory, w, h, size_t(w) * 4 - 4));
  EXPECT_EQ(memory[0], 0xAB);
  ASSERT_TRUE(Window::drawScreen(memory, w, h, stride));
  size_t differing = 0;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(memory.data() + size_t(y) * stride);
    // The mask drops the top byte, so colours are compared and alpha is not.
    for (int x = 0; x < w; ++x) differing += (row[x] & 0xFFFFFFu) != (shot->pixels()[size_t(y) * size_t(w) + x] & 0xFFFFFFu);
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(memory[size_t(h - 1) * stride] & 0xFFu, 0u);  // below the window: black
  EXPECT_EQ(memory[size_t(w) * 4], 0xAB);                  // the padding stays
}

// The secure label's text never shows: its pixels equal those of a label of bullets.
TEST(SnapshotSecureTextTest, SecureLabelsDrawBullets) {
  auto secret = make<Label>(Rect::make(0, 0, 200, 30));
  secret->setText("hunter2");
  secret->setSecure(true);
  auto bullets = make<Label>(Rect::make(0, 0, 200, 30));
  // Seven bullets for the seven characters of the secret. Frame and font settings are the same for
  // both labels, so the encoded images can be compared byte for byte.
  bullets->setText("•••••••");
  EXPECT_TRUE(secret->snapshot()->pngData() == bullets->snapshot()->pngData());
}

TEST(ScreenshotComparisonTest, ToleranceAndDifferenceImage) {
  auto ctx = platform::GraphicsContext::imageContext({10, 10}, false, 1);
  ctx->setFillColor(Color::rgba(0.5, 0.5, 0.5, 1));
  ctx->fillRect(Rect::make(0, 0, 10, 10));
  // The context is drawn on after this, so the test relies on an image keeping the pixels it had
  // when it was made.
  Ref<Image> base = ctx->makeImage();
  ctx->setFillColor(Color::rgba(0.52, 0.5, 0.5, 1));  // 5 levels: within tolerance
  ctx->fillRect(Rect::make(0, 0, 10, 5));
  Ref<Image> near = ctx->makeImage();
  EXPECT_TRUE(platform::CompareImages(*near, *base).matches);
  ctx->setFillColor(Color::redColor());
  // Two red pixels on top of the slightly lighter upper half. That half differs from the base as
  // well but stays within the tolerance, so the count expected below is 2 and not 50.
  ctx->fillRect(Rect::make(0, 0, 2, 1));
  Ref<Image> far = ctx->makeImage();
  Ref<Image> diff;
  const auto r = platform::CompareImages(*far, *base, {}, &diff);
  EXPECT_FALSE(r.matches);
  EXPECT_EQ(r.differingPixels, 2u);
  EXPECT_EQ(diff->pixelAt(0, 0), (Image::RGBA8{255, 0, 0, 255}));
  EXPECT_NE(diff->pixelAt(5, 5).r, 255);
  // One column narrower than the base: images of different sizes do not match, whatever their
  // pixels.
  Ref<Image> other = platform::Image::blank(9, 10);
  EXPECT_FALSE(platform::CompareImages(*other, *base).matches);
}

}  // namespace
// A view composited through a group of its own extent only: everything it draws (its shadow, its
// border, contents larger than its bounds, subviews past its bounds, turned ones, a turned view
// itself) lies inside that extent, and what a subview masking to its bounds clips does not widen it.
TEST(CompositorTest, DrawnExtentHoldsEverythingTheViewDraws) {
  // At 70 by 20 the picture is wider than the 60 by 40 view, so when centred it reaches 5 points
  // past the left and right edges.
  auto picture = platform::GraphicsContext::imageContext({70, 20}, false, 1);
  picture->setFillColor(Color::rgba(0.9, 0.2, 0.1, 1));
  picture->fillRect(Rect::make(0, 0, 70, 20));
  for (const double turn : {0.0, 0.3}) {
    SCOPED_TRACE(turn);
    auto view = make<View>(Rect::make(40, 50, 60, 40));
    view->setBackgroundColor(Color::rgba(0.2, 0.6, 0.3, 1));
    view->layer()->shadowOpacity = 0.8;
    view->layer()->shadowRadius = 5;
    view->layer()->shadowOffset = {3, 7};
    view->layer()->borderWidth = 2;
    view->layer()->borderColor = Color::rgba(0, 0, 1, 1);
    view->layer()->contents = picture->makeImage();
    view->layer()->contentsGravity = ContentsGravity::Center;
    if (turn != 0) view->setTransform(AffineTransform::rotation(turn));
    auto past = make<View>(Rect::make(50, -15, 30, 20));  // beyond the right and top edges
    past->setBackgroundColor(Color::rgba(1, 1, 0, 1));
    past->setTransform(AffineTransform::rotation(0.5));
    view->addSubview(past.get());
    auto masked = make<View>(Rect::make(5, 25, 20, 10));
    masked->setBackgroundColor(Color::rgba(1, 0, 1, 1));
    masked->setClipsToBounds(true);
    view->addSubview(masked.get());
    auto clipped = make<View>(Rect::make(-100, -100, 300, 300));  // clipped to `masked`
    clipped->setBackgroundColor(Color::rgba(0, 1, 1, 1));
    masked->addSubview(clipped.get());
    auto line = make<View>(Rect::make(10, 40, 0, 1));  // no area: its border alone shows
    line->layer()->borderWidth = 1;
    line->layer()->borderColor = Color::rgba(0, 0, 0, 1);
    view->addSubview(line.get());

    const double scale = 2, now = platform::Clock::shared().now();
    auto ctx = platform::GraphicsContext::imageContext({200, 160}, false, scale);
    Compositor::drawView(*ctx, *view, now);
    const Ref<Image> drawn = ctx->makeImage();
    ASSERT_TRUE(drawn);

    const LayerState state = view->layer()->presentationAt(now);
    const Rect extent = Compositor::drawnExtent(*view, state, now);
    // The clipped child would reach x = 5 + 200 = 205 in the view's coordinates, while the turned
    // subview ends near 83, which leaves room below the limit of 110 for the shadow.
    EXPECT_LE(extent.maxX(), 60 + 50);  // the masked subview's child adds nothing
    // The extent is in the view's own coordinates. The steps move the centre of the bounds to the
    // origin, apply the view's transform, move to the layer's position and scale to pixels.
    // Without a turn the corner (0, 0) goes to (-30, -20), then (40, 50), then pixel (80, 100).
    // The order matters, as the view turns about its centre.
    const AffineTransform toScreen =
        AffineTransform::translation(-(state.bounds.origin.x + state.bounds.size.width / 2),
                                     -(state.bounds.origin.y + state.bounds.size.height / 2))
            .concat(state.transform)
            .concat(AffineTransform::translation(state.position.x, state.position.y))
            .concat(AffineTransform::scale(scale, scale));
    const Rect pixels = toScreen.apply(extent).integral();
    int inside = 0, outside = 0;
    for (int y = 0; y < drawn->pixelHeight(); ++y)
      for (int x = 0; x < drawn->pixelWidth(); ++x) {
        if (drawn->pixelAt(x, y).a == 0) continue;
        if (pixels.containsPoint({x + 0.5, y + 0.5})) ++inside;
        else ++outside;
      }
    // Guards the next check, which an empty drawing would also pass.
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0) << "extent " << pixels.origin.x << "," << pixels.origin.y << " " << pixels.size.width << "x"
                          << pixels.size.height;
  }
}

// A clear container that draws nothing of its own (a popover's screen-wide view around its bubble)
// fades through a group of its subviews' extent, not of its bounds, and still shows the bubble at
// its opacity; given a background, its bounds count again.
TEST(CompositorTest, AClearContainerFadesThroughItsSubviewsExtentOnly) {
  auto container = make<View>(Rect::make(0, 0, 200, 150));
  auto bubble = make<View>(Rect::make(120, 10, 60, 30));
  bubble->setBackgroundColor(Color::rgba(0.2, 0.2, 0.2, 1));
  container->addSubview(bubble.get());
  container->setAlpha(0.5);
  const double now = platform::Clock::shared().now();
  const Rect extent = Compositor::drawnExtent(*container, container->layer()->presentationAt(now), now);
  EXPECT_EQ(extent.origin.x, 120);
  EXPECT_EQ(extent.origin.y, 10);
  EXPECT_EQ(extent.size.width, 60);
  EXPECT_EQ(extent.size.height, 30);

  auto ctx = platform::GraphicsContext::imageContext({200, 150}, false, 2);
  Compositor::drawView(*ctx, *container, now);
  const Ref<Image> drawn = ctx->makeImage();
  ASSERT_TRUE(drawn);
  // Pixel (300, 50) at scale 2 is the point (150, 25), inside the bubble. Half of 255 rounds to
  // 128, and the tolerance allows for rounding on the way.
  EXPECT_NEAR(drawn->pixelAt(300, 50).a, 128, 2);  // the bubble, at half its alpha
  EXPECT_EQ(drawn->pixelAt(100, 200).a, 0);        // nothing beside it

  container->setBackgroundColor(Color::rgba(1, 1, 1, 0.1));
  const Rect filled = Compositor::drawnExtent(*container, container->layer()->presentationAt(now), now);
  EXPECT_EQ(filled.size.width, 200);
  EXPECT_EQ(filled.size.height, 150);
}

// The compositor leaves out a background or contents image only where a subview drawn after it
// fills every pixel it would touch with an opaque colour, and fills a background such subviews hide
// in part only where they leave it; the screen looks exactly as when it draws everything. A context clipped off the pixel grid (an edge through the last pixels, which the
// view leaves blank) keeps the compositor drawing everything, for the comparison.
TEST(CompositorTest, LeavesOutOnlyWhatAnOpaqueSubviewHides) {
  struct Case {
    const char* name;
    std::function<void(View& parent, View& cover)> setUp;
    uint64_t skipped;  // backgrounds and contents images left out
    uint64_t inPart = 0;  // backgrounds filled only where the covers leave them
  };
  // The parent has a background and a contents image, so a full cover leaves out 2. A contents
  // image is either skipped or drawn whole, while a background can also be filled in part.
  const std::vector<Case> cases = {
      {"opaque cover of the bounds", [](View&, View&) {}, 2},
      {"opaque cover past the bounds", [](View&, View& c) { c.setFrame(Rect::make(-5, -5, 110, 90)); }, 2},
      {"opaque cover of its own cover",
       [](View&, View& c) {
         auto inner = make<View>(Rect::make(0, 0, 100, 80));
         inner->setBackgroundColor(Color::rgba(0.1, 0.7, 0.2, 1));
         c.addSubview(inner.get());  // over the label too
       },
       4},
      {"opaque halves side by side",
       [](View& p, View& c) {
         // Neither half hides the parent alone, so covers have to be added together: 0 to 50 and
         // 50 to 100 fill its width.
         c.setFrame(Rect::make(0, 0, 50, 80));
         auto right = make<View>(Rect::make(50, 0, 50, 80));
         right->setBackgroundColor(Color::rgba(0.1, 0.7, 0.2, 1));
         p.addSubview(right.get());
       },
       2},
      {"opaque cover inside a clear view",
       [](View& p, View& c) {
         auto clear = make<View>(Rect::make(-10, 0, 120, 80));
         clear->setClipsToBounds(true);
         clear->layer()->borderWidth = 2;
         p.addSubview(clear.get());
         auto inside = make<View>(Rect::make(10, 0, 100, 80));
         inside->setBackgroundColor(Color::rgba(0.1, 0.7, 0.2, 1));
         clear->addSubview(inside.get());
         (void)c;
       },
       4},  // the parent's, the cover's and the label's
      {"cover inside a translucent view",
       [](View& p, View&) {
         auto faded = make<View>(Rect::make(0, 0, 100, 80));
         faded->setAlpha(0.5);
         p.addSubview(faded.get());
         auto inside = make<View>(Rect::make(0, 0, 100, 80));
         inside->setBackgroundColor(Color::rgba(0.1, 0.7, 0.2, 1));
         faded->addSubview(inside.get());
       },
       2},  // the parent's, by the cover under the translucent view
      {"opaque cover of the left half", [](View&, View& c) { c.setFrame(Rect::make(0, 0, 50, 80)); }, 0, 1},
      {"opaque cover off the pixel grid", [](View&, View& c) { c.setFrame(Rect::make(0.3, 10.2, 99.7, 60.1)); }, 0, 1},
      {"rounded background covered in the middle",
       [](View& p, View& c) {
         p.layer()->setCornerRadius(8);
         c.setFrame(Rect::make(0, 20, 100, 40));
       },
       0, 1},
      {"opaque covers apart",
       [](View& p, View& c) {
         c.setFrame(Rect::make(0, 0, 100, 30));
         auto lower = make<View>(Rect::make(0, 40.25, 100, 39.75));
         lower->setBackgroundColor(Color::rgba(0.1, 0.7, 0.2, 1));
         p.addSubview(lower.get());
       },
       0, 1},
      {"translucent colour", [](View&, View& c) { c.setBackgroundColor(Color::rgba(0, 0, 1, 0.5)); }, 0},
      {"translucent view", [](View&, View& c) { c.setAlpha(0.99); }, 0},
      {"hidden cover", [](View&, View& c) { c.setHidden(true); }, 0},
      {"cover short of a pixel row", [](View&, View& c) { c.setFrame(Rect::make(0, 0, 100, 79.8)); }, 0, 1},
      {"turned cover", [](View&, View& c) { c.setTransform(AffineTransform::rotation(0.01)); }, 0},
      {"scaled cover", [](View&, View& c) { c.setTransform(AffineTransform::scale(1.2, 1.2)); }, 0},
      {"rounded cover", [](View&, View& c) { c.layer()->setCornerRadius(4); }, 0},
      {"rounded clip of the parent",
       [](View& p, View&) {
         // The rounded clip also cuts the cover at the corners, so the cover no longer counts as
         // filling its rectangle, and the parent's background is not filled in part either.
         p.layer()->setCornerRadius(6);
         p.setClipsToBounds(true);
       },
       0},
      {"cover sliding in",
       [](View&, View& c) {
         // The clock stands still, so the cover is drawn at the start of its animation, from x =
         // -40 to 60, although its frame already has the final value. Going by the frame would
         // leave a strip of the parent undrawn.
         c.setCenter({c.center().x - 40, c.center().y});
         View::animateWithDuration(1.0, [&] { c.setCenter({50, 40}); });
       },
       0, 1},
      {"cover fading in",
       [](View&, View& c) {
         // Shown at alpha 0 while its final alpha is 1, so the compositor has to go by the
         // presented value.
         c.setAlpha(0);
         View::animateWithDuration(1.0, [&] { c.setAlpha(1); });
       },
       0},
  };
  platform::Clock::shared().useVirtualTime();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = make<View>(Rect::make(10, 10, 100, 80));
    parent->setBackgroundColor(Color::rgba(0.9, 0.2, 0.1, 1));
    parent->layer()->contents = Picture();
    parent->layer()->borderWidth = 3;
    parent->layer()->borderColor = Color::rgba(0, 0, 0, 0.6);
    parent->layer()->shadowOpacity = 0.5;
    auto cover = make<View>(Rect::make(0, 0, 100, 80));
    cover->setBackgroundColor(Color::rgba(0.2, 0.3, 0.9, 1));
    cover->layer()->borderWidth = 1;
    parent->addSubview(cover.get());
    auto label = make<Label>(Rect::make(10, 10, 80, 20));  // drawn over the cover
    label->setText("Page 1");
    cover->addSubview(label.get());
    c.setUp(*parent, *cover);
    parent->displayIfNeeded();

    const double now = platform::Clock::shared().now();
    const auto draw = [&](bool offGrid) {
      auto ctx = platform::GraphicsContext::imageContext({130, 110}, false, 2);
      if (offGrid) ctx->clipToRect(Rect::make(0, 0, 129.7, 109.7));
      // The counters are running totals, so the values before the drawing are subtracted to get
      // this drawing's share.
      const uint64_t before = detail::CoveredDrawingsSkipped(), beforeInPart = detail::BackgroundsFilledInPart();
      Compositor::drawView(*ctx, *parent, now);
      return std::tuple{ctx->takeImage(), detail::CoveredDrawingsSkipped() - before,
                        detail::BackgroundsFilledInPart() - beforeInPart};
    };
    const auto [culled, skipped, inPart] = draw(false);
    const auto [whole, none, noneInPart] = draw(true);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(inPart, c.inPart);
    // Confirms that the reference was drawn without leaving anything out; otherwise the comparison
    // of the two images would prove little.
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(noneInPart, 0u);
    EXPECT_TRUE(culled->pngData() == whole->pngData());
  }
  // Lets the one-second animations of the last cases finish under virtual time before the shared
  // clock goes back to real time.
  platform::Clock::shared().advance(10000);
  platform::Clock::shared().useRealTime();
}

}  // namespace mira::ui
