#include "platform/graphics/GraphicsContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The few cairo calls that show a layer's group buffer (the header stays the library's own).
extern "C" {
cairo_surface_t* cairo_get_group_target(cairo_t* cr);
int cairo_image_surface_get_width(cairo_surface_t* surface);
int cairo_image_surface_get_height(cairo_surface_t* surface);
}

namespace mira::platform {
namespace {

// One character per pixel: '.' transparent, 'R' red, 'G' green, 'B' blue, 'K' black, 'W' white,
// '+' anything else (partly covered).
std::string Art(const Image& img) {
  std::string out;
  for (int y = 0; y < img.pixelHeight(); ++y) {
    for (int x = 0; x < img.pixelWidth(); ++x) {
      const Image::RGBA8 p = img.pixelAt(x, y);
      char c = '+';
      if (p.a == 0) c = '.';
      else if (p.a == 255 && p.r == 255 && p.g == 0 && p.b == 0) c = 'R';
      else if (p.a == 255 && p.r == 0 && p.g == 255 && p.b == 0) c = 'G';
      else if (p.a == 255 && p.r == 0 && p.g == 0 && p.b == 255) c = 'B';
      else if (p.a == 255 && p.r == 0 && p.g == 0 && p.b == 0) c = 'K';
      else if (p.a == 255 && p.r == 255 && p.g == 255 && p.b == 255) c = 'W';
      out += c;
    }
    out += '\n';
  }
  return out;
}

// A 4×4 tile whose first row is red and the rest blue.
Ref<Image> RedTopTile() {
  std::vector<uint8_t> rows(4 * 16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = &rows[size_t(y) * 16 + size_t(x) * 4];
      p[0] = y == 0 ? 255 : 0, p[1] = 0, p[2] = y == 0 ? 0 : 255, p[3] = 0;  // R, G, B, X
    }
  return Image::fromRows(rows, 4, 4, 16, PixelFormat::RGBX);
}

struct DrawCase {
  const char* name;
  void (*draw)(GraphicsContext&);
  const char* expected;
};

const DrawCase kDrawCases[] = {
    {"fillRect", [](GraphicsContext& c) { c.setFillColor(Color::redColor()); c.fillRect(Rect::make(1, 1, 2, 3)); },
     "....\n.RR.\n.RR.\n.RR.\n"},
    {"clearRect", [](GraphicsContext& c) {
       c.setFillColor(Color::blueColor()); c.fillRect(Rect::make(0, 0, 4, 4)); c.clearRect(Rect::make(1, 0, 2, 4)); },
     "B..B\nB..B\nB..B\nB..B\n"},
    {"translate and scale", [](GraphicsContext& c) {
       c.translateCTM(1, 2); c.scaleCTM(2, 1); c.setFillColor(Color::greenColor()); c.fillRect(Rect::make(0, 0, 1, 1)); },
     "....\n....\n.GG.\n....\n"},
    {"concat (swap axes)", [](GraphicsContext& c) {
       c.concatCTM({0, 1, 1, 0, 0, 0}); c.setFillColor(Color::redColor()); c.fillRect(Rect::make(0, 0, 1, 3)); },
     "RRR.\n....\n....\n....\n"},
    {"save and restore", [](GraphicsContext& c) {
       c.saveGState(); c.translateCTM(3, 0); c.setFillColor(Color::greenColor()); c.restoreGState();
       c.fillRect(Rect::make(0, 0, 1, 1)); },
     "K...\n....\n....\n....\n"},
    {"clipToRect", [](GraphicsContext& c) {
       c.clipToRect(Rect::make(2, 0, 2, 2)); c.setFillColor(Color::blueColor()); c.fillRect(Rect::make(0, 0, 4, 4)); },
     "..BB\n..BB\n....\n....\n"},
    {"clip to path, even-odd", [](GraphicsContext& c) {
       BezierPath p = BezierPath::bezierPathWithRect(Rect::make(0, 0, 4, 4));
       p.appendPath(BezierPath::bezierPathWithRect(Rect::make(1, 1, 2, 2)));
       c.addPath(p); c.clip(true); c.setFillColor(Color::redColor()); c.fillRect(Rect::make(0, 0, 4, 4)); },
     "RRRR\nR..R\nR..R\nRRRR\n"},
    {"alpha", [](GraphicsContext& c) {
       c.setAlpha(0.5); c.setFillColor(Color::redColor()); c.fillRect(Rect::make(0, 0, 1, 1)); c.setAlpha(1);
       c.fillRect(Rect::make(3, 0, 1, 1)); },
     "+..R\n....\n....\n....\n"},
    {"stroke width", [](GraphicsContext& c) {
       c.setStrokeColor(Color::blueColor()); c.setLineWidth(2); c.strokeRect(Rect::make(1, 1, 2, 2)); },
     "BBBB\nBBBB\nBBBB\nBBBB\n"},
    {"stroke on pixel centres", [](GraphicsContext& c) {
       c.setStrokeColor(Color::blueColor()); c.strokeRect(Rect::make(0.5, 0.5, 3, 3)); },
     "BBBB\nB..B\nB..B\nBBBB\n"},
    {"dash", [](GraphicsContext& c) {
       c.setStrokeColor(Color::redColor()); c.setLineWidth(1); c.setLineDash(0, {1, 1});
       c.addPath([] { BezierPath p; p.moveToPoint({0, 0.5}); p.addLineToPoint({4, 0.5}); return p; }());
       c.strokePath(); },
     "R.R.\n....\n....\n....\n"},
    {"path with lines, filled", [](GraphicsContext& c) {
       BezierPath p; p.moveToPoint({0, 0}); p.addLineToPoint({4, 0}); p.addLineToPoint({4, 2}); p.addLineToPoint({0, 2});
       p.closePath(); c.addPath(p); c.setFillColor(Color::greenColor()); c.fillPath(); },
     "GGGG\nGGGG\n....\n....\n"},
};

TEST(GraphicsContextTest, OperationsGiveTheirExpectedImages) {
  for (const DrawCase& tc : kDrawCases) {
    auto ctx = GraphicsContext::imageContext({4, 4}, false, 1);
    ASSERT_TRUE(ctx);
    tc.draw(*ctx);
    EXPECT_EQ(Art(*ctx->makeImage()), tc.expected) << tc.name;
  }
}

TEST(GraphicsContextTest, CurvesArcsAndRoundedRectangles) {
  auto ctx = GraphicsContext::imageContext({20, 20}, false, 1);
  ctx->setFillColor(Color::redColor());
  ctx->addPath(BezierPath::bezierPathWithRoundedRect(Rect::make(0, 0, 20, 20), 8));
  ctx->fillPath();
  Ref<Image> img = ctx->makeImage();
  EXPECT_EQ(img->pixelAt(0, 0).a, 0);     // the corner is cut
  EXPECT_EQ(img->pixelAt(10, 0).a, 255);  // the edge between corners is filled
  EXPECT_EQ(img->pixelAt(10, 10).r, 255);

  // A half circle clockwise from 0 to π on a y-down screen covers the lower half.
  auto arc = GraphicsContext::imageContext({20, 20}, false, 1);
  arc->setFillColor(Color::blueColor());
  BezierPath half = BezierPath::bezierPathWithArcCenter({10, 10}, 8, 0, M_PI, true);
  half.closePath();
  arc->addPath(half);
  arc->fillPath();
  Ref<Image> a = arc->makeImage();
  EXPECT_EQ(a->pixelAt(10, 15).b, 255);
  EXPECT_EQ(a->pixelAt(10, 5).a, 0);

  // The oval touches its rectangle's edge midpoints and leaves its corners empty.
  auto oval = GraphicsContext::imageContext({20, 10}, false, 1);
  oval->fillEllipseInRect(Rect::make(0, 0, 20, 10));
  Ref<Image> o = oval->makeImage();
  EXPECT_EQ(o->pixelAt(1, 5).a, 255);
  EXPECT_EQ(o->pixelAt(0, 0).a, 0);
}

// The page tile sequence: an image context flipped before drawImage gives an upright tile; without
// the flip it is upside down; in a bitmap context (origin bottom left) it is upright as it stands.
TEST(GraphicsContextTest, DrawImagePutsTheFirstRowAtMaxY) {
  Ref<Image> tile = RedTopTile();
  const std::string upright = "RRRR\nBBBB\nBBBB\nBBBB\n", flipped = "BBBB\nBBBB\nBBBB\nRRRR\n";

  auto plain = GraphicsContext::imageContext({4, 4}, false, 1);
  plain->drawImage(Rect::make(0, 0, 4, 4), *tile);
  EXPECT_EQ(Art(*plain->makeImage()), flipped);

  auto ctx = GraphicsContext::imageContext({2, 2}, false, 2);
  ctx->translateCTM(0, 2);
  ctx->scaleCTM(1, -1);
  ctx->drawImage(Rect::make(0, 0, 2, 2), *tile);
  EXPECT_EQ(Art(*ctx->makeImage()), upright);

  auto view = GraphicsContext::imageContext({4, 4}, false, 1);
  view->drawImageInRect(Rect::make(0, 0, 4, 4), *tile);
  EXPECT_EQ(Art(*view->makeImage()), upright);

  std::vector<uint8_t> mem(4 * 16, 0);
  auto bitmap = GraphicsContext::bitmapContext(mem, 4, 4, 16, PixelFormat::BGRX);
  bitmap->drawImage(Rect::make(0, 0, 4, 4), *tile);
  bitmap->flush();
  EXPECT_EQ(mem[2], 255);       // row 0 in memory (the top) is red: B, G, R
  EXPECT_EQ(mem[3 * 16 + 0], 255);  // the bottom row is blue
}

// Bitmap contexts over caller memory in both byte orders, user space y up.
TEST(GraphicsContextTest, BitmapContextsInBothByteOrders) {
  struct Case {
    PixelFormat format;
    int r, g, b;  // byte positions
  } cases[] = {{PixelFormat::BGRX, 2, 1, 0}, {PixelFormat::RGBX, 0, 1, 2}};
  for (const Case& tc : cases) {
    const size_t stride = 3 * 4 + 4;  // padded rows
    std::vector<uint8_t> mem(stride * 2, 0x11);
    {
      auto ctx = GraphicsContext::bitmapContext(mem, 3, 2, stride, tc.format);
      ASSERT_TRUE(ctx);
      // The caller's pixels come in: the first pixel is read back unchanged.
      EXPECT_EQ(ctx->makeImage()->pixelAt(0, 0), (Image::RGBA8{0x11, 0x11, 0x11, 255}));
      ctx->setFillColor(Color::rgba(1, 0.5, 0, 1));
      ctx->fillRect(Rect::make(0, 0, 1, 1));  // bottom left in user space: the last row in memory
    }
    const uint8_t* p = &mem[stride];
    EXPECT_EQ(p[tc.r], 255);
    EXPECT_NEAR(p[tc.g], 128, 1);
    EXPECT_EQ(p[tc.b], 0);
    EXPECT_EQ(mem[0], 0x11);           // the top row is untouched
    EXPECT_EQ(mem[stride - 1], 0x11);  // and so is the row padding
  }
}

TEST(GraphicsContextTest, ShortOrOversizedMemoryIsRefused) {
  std::vector<uint8_t> mem(63);
  EXPECT_FALSE(GraphicsContext::bitmapContext(mem, 4, 4, 16, PixelFormat::BGRX));
  EXPECT_FALSE(GraphicsContext::bitmapContext(mem, 4, 4, 8, PixelFormat::RGBX));  // rows overlap
  EXPECT_FALSE(GraphicsContext::bitmapContext(mem, 1 << 20, 1 << 20, size_t(1) << 22, PixelFormat::BGRX));
  EXPECT_FALSE(GraphicsContext::bitmapContext(mem, 0, 4, 16, PixelFormat::BGRX));
  EXPECT_FALSE(GraphicsContext::imageContext({0, 10}, false, 2));
  EXPECT_FALSE(GraphicsContext::imageContext({1e9, 10}, false, 2));
}

TEST(GraphicsContextTest, CurrentContextStackDrivesBezierPaths) {
  auto ctx = GraphicsContext::imageContext({4, 4}, false, 1);
  BezierPath::bezierPathWithRect(Rect::make(0, 0, 1, 1)).fill();  // no current context: nothing
  {
    GraphicsContextScope scope(*ctx);
    ctx->setFillColor(Color::blueColor());
    BezierPath::bezierPathWithRect(Rect::make(0, 0, 2, 1)).fill();
    BezierPath line;
    line.moveToPoint({0, 3.5});
    line.addLineToPoint({4, 3.5});
    line.lineWidth = 1;
    ctx->setStrokeColor(Color::greenColor());
    line.stroke();
  }
  EXPECT_EQ(GraphicsContext::current(), nullptr);
  EXPECT_EQ(Art(*ctx->makeImage()), "BB..\n....\n....\nGGGG\n");
}

TEST(GraphicsContextTest, OpaqueContextHasNoAlpha) {
  auto ctx = GraphicsContext::imageContext({2, 1}, true, 1);
  ctx->clearRect(Rect::make(0, 0, 2, 1));
  EXPECT_EQ(Art(*ctx->makeImage()), "KK\n");
}

// The image taken from a context is its pixels as makeImage copies them (alpha set on an opaque
// context, transparent where nothing was drawn on a clear one), and the context draws nothing more
// into it afterwards. Images whose makers write every pixel start unset; a blank one is clear, and
// so is one of untouched pages, whose context draws the same.
TEST(GraphicsContextTest, TakenImagesAreTheCopiedPixelsAndStayAsTaken) {
  for (const bool untouched : {false, true})
  for (const bool opaque : {true, false}) {
    SCOPED_TRACE(std::string(opaque ? "opaque" : "clear") + (untouched ? ", untouched pages" : ""));
    auto ctx = untouched ? GraphicsContext::untouchedImageContext({4, 2}, opaque, 1)
                         : GraphicsContext::imageContext({4, 2}, opaque, 1);
    ASSERT_TRUE(ctx);
    ctx->setFillColor(Color::rgba(1, 0, 0, 1));
    ctx->fillRect(Rect::make(0, 0, 2, 1));
    ctx->setFillColor(Color::rgba(0, 0, 1, 0.5));
    ctx->fillRect(Rect::make(2, 1, 2, 1));
    const Ref<Image> copied = ctx->makeImage();
    const Ref<Image> taken = ctx->takeImage();
    ASSERT_TRUE(copied && taken);
    ASSERT_EQ(taken->pixelWidth(), 4);
    ASSERT_EQ(taken->pixelHeight(), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(taken->pixelAt(x, y), copied->pixelAt(x, y)) << x << "," << y;
    EXPECT_EQ(Art(*taken), opaque ? "RRKK\nKK++\n" : "RR..\n..++\n");
    ctx->setFillColor(Color::rgba(0, 1, 0, 1));
    ctx->fillRect(Rect::make(0, 0, 4, 2));
    ctx->saveGState();
    ctx->restoreGState();
    EXPECT_EQ(Art(*taken), opaque ? "RRKK\nKK++\n" : "RR..\n..++\n");
  }
  for (const Ref<Image>& blank : {Image::blank(3, 2), Image::blankUntouched(3, 2)}) {
    ASSERT_TRUE(blank);
    EXPECT_EQ(Art(*blank), "...\n...\n");
  }
  EXPECT_FALSE(Image::blankUntouched(0, 2));
  EXPECT_FALSE(Image::unset(0, 2));
  EXPECT_FALSE(Image::unset(Image::kMaxDimension + 1, 1));
}

}  // namespace
// A transparency layer given the rectangle its drawing stays in composites the pixels the
// unbounded layer does, at every scale and transform (edges anti-aliased on fractional pixels,
// turned shapes, a scaled image), inside an outer clip and layer too; and its group holds only the
// rectangle's pixels (and a pixel's margin), not the whole clip's.
TEST(GraphicsContextTest, TransparencyLayerBoundedToItsRectComposesTheSamePixels) {
  auto picture = GraphicsContext::imageContext({6, 4}, false, 1);
  for (int i = 0; i < 6; ++i) {
    picture->setFillColor(Color::rgba(0.15 * i, 0.8 - 0.1 * i, 0.5, 0.6 + 0.05 * i));
    picture->fillRect(Rect::make(i, 0, 1, 4));
  }
  const Ref<Image> image = picture->makeImage();
  struct Case {
    const char* name;
    double scale;
    AffineTransform ctm;
    bool nested;
  };
  const Case cases[] = {
      {"plain", 1, AffineTransform::identity(), false},
      {"retina, fractional offset", 2, AffineTransform::translation(3.3, 5.7), false},
      {"turned", 2, AffineTransform::rotation(0.4).concat(AffineTransform::translation(30, 4)), false},
      {"scaled, in an outer clip and layer", 3, AffineTransform::scale(1.7, 0.8), true},
  };
  const Rect rect = Rect::make(10.25, 8.5, 27.5, 19.75);
  const auto draw = [&](const Case& c, bool bounded, int* groupWidth, int* groupHeight) {
    auto ctx = GraphicsContext::imageContext({80, 60}, false, c.scale);
    ctx->setFillColor(Color::rgba(0.2, 0.3, 0.9, 1));
    ctx->fillRect(Rect::make(0, 0, 80, 60));
    if (c.nested) {
      ctx->clipToRect(Rect::make(12.5, 3, 40, 50));
      ctx->setAlpha(0.8);
      ctx->beginTransparencyLayer();
    }
    ctx->concatCTM(c.ctm);
    ctx->setAlpha(0.45);
    if (bounded) ctx->beginTransparencyLayerWithRect(rect);
    else ctx->beginTransparencyLayer();
    cairo_surface_t* group = cairo_get_group_target(ctx->cairo());
    *groupWidth = cairo_image_surface_get_width(group);
    *groupHeight = cairo_image_surface_get_height(group);
    ctx->setFillColor(Color::rgba(1, 0.5, 0, 0.9));
    ctx->addPath(BezierPath::bezierPathWithRoundedRect(rect.insetBy(0.3, 0.3), 4.2));
    ctx->fillPath();
    ctx->setStrokeColor(Color::rgba(0, 0.6, 0.2, 1));
    ctx->setLineWidth(1.5);
    ctx->addPath(BezierPath::bezierPathWithOvalInRect(rect.insetBy(3, 2)));
    ctx->strokePath();
    ctx->drawImageInRect(Rect::make(rect.minX() + 2.6, rect.minY() + 1.2, 15.3, 9.1), *image, 0.7);
    ctx->endTransparencyLayer();
    if (c.nested) ctx->endTransparencyLayer();
    return ctx->makeImage();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fullWidth = 0, fullHeight = 0, width = 0, height = 0;
    const Ref<Image> unbounded = draw(c, false, &fullWidth, &fullHeight);
    const Ref<Image> bounded = draw(c, true, &width, &height);
    ASSERT_TRUE(unbounded && bounded);
    int differing = 0;
    for (int y = 0; y < bounded->pixelHeight(); ++y)
      for (int x = 0; x < bounded->pixelWidth(); ++x)
        if (!(bounded->pixelAt(x, y) == unbounded->pixelAt(x, y))) ++differing;
    EXPECT_EQ(differing, 0);
    // The rectangle's device bounds, whole pixels and a margin of one on each side.
    const AffineTransform device = c.ctm.concat(AffineTransform::scale(c.scale, c.scale));
    const Rect pixels = device.apply(rect).integral();
    EXPECT_LE(width, pixels.size.width + 2);
    EXPECT_LE(height, pixels.size.height + 2);
    EXPECT_LT(width * height, fullWidth * fullHeight / 2);
  }
}

// A clip of whole device pixels has its bounds told (the surface's when nothing clips); a clip
// whose edge crosses pixels, or a curved one, has none. Fills of opaque colours stay opaque at full
// alpha with normal blending only (a layer starts at full alpha again).
TEST(GraphicsContextTest, ClipsOfWholePixelsAndOpaqueFills) {
  auto ctx = GraphicsContext::imageContext({20, 10}, false, 2);
  const auto bounds = [&] { return ctx->wholePixelClipBounds(); };
  ASSERT_TRUE(bounds());
  EXPECT_EQ(*bounds(), Rect::make(0, 0, 20, 10));
  ctx->saveGState();
  ctx->clipToRect(Rect::make(2.5, 1, 5, 30));  // 5 to 15 pixels across
  ASSERT_TRUE(bounds());
  EXPECT_EQ(*bounds(), Rect::make(2.5, 1, 5, 9));
  ctx->clipToRect(Rect::make(3.2, 1, 2, 2));
  EXPECT_FALSE(bounds());
  ctx->restoreGState();
  ctx->saveGState();
  ctx->addPath(BezierPath::bezierPathWithRoundedRect(Rect::make(0, 0, 20, 10), 3));
  ctx->clip();
  EXPECT_FALSE(bounds());
  ctx->restoreGState();

  EXPECT_TRUE(ctx->fillsOpaqueColoursOpaque());
  ctx->setAlpha(0.5);
  EXPECT_FALSE(ctx->fillsOpaqueColoursOpaque());
  ctx->beginTransparencyLayer();
  EXPECT_TRUE(ctx->fillsOpaqueColoursOpaque());
  ctx->setBlendMode(BlendMode::Multiply);
  EXPECT_FALSE(ctx->fillsOpaqueColoursOpaque());
  ctx->endTransparencyLayer();
}

}  // namespace mira::platform
