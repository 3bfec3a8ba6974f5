// Compositing a full tablet screen (1024 × 768 points at scale 2: 2048 × 1536 pixels) of 12 image
// views with captions, as a page grid shows it. Counter `fps`: frames per second.
#include <benchmark/benchmark.h>

#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

namespace {

using namespace mira::ui;
using mira::platform::make;

Ref<Window> BuildGrid(bool rotated) {
  Screen::mainScreen().setProfile(mira::platform::DeviceProfile::tablet());
  auto window = make<Window>(Rect::make(0, 0, 1024, 768));
  window->setBackgroundColor(Color::white(0.9));
  // The bitmap is 480 × 360 pixels, 240 × 180 points at scale 2, which matches the tablet's scale.
  auto ctx = mira::platform::GraphicsContext::imageContext({240, 180}, true, 2);
  ctx->setFillColor(Color::whiteColor());
  ctx->fillRect(Rect::make(0, 0, 240, 180));
  ctx->setFillColor(Color::blueColor());
  // Twelve bars stand in for lines of text: the first is 220 wide at y 10, the last 121 wide at y
  // 164, ending at 172 and so inside the 180-point page.
  for (int i = 0; i < 12; ++i) ctx->fillRect(Rect::make(10, 10 + i * 14, 220 - i * 9, 8));
  Ref<Image> page = ctx->makeImage();
  for (int i = 0; i < 12; ++i) {
    // Four columns by three rows: i = 5 lands in column 1, row 1, at (268, 266). Its caption
    // starts at y 450, four points below the image.
    auto iv = make<ImageView>(Rect::make(16 + (i % 4) * 252, 16 + (i / 4) * 250, 240, 180));
    iv->setImage(page);
    iv->layer()->borderWidth = 1;
    // Views 0, 3, 6 and 9 are turned by 0.05 radians, so a third of the images are no longer
    // axis-aligned.
    if (rotated && i % 3 == 0) iv->setTransform(AffineTransform::rotation(0.05));
    window->addSubview(iv.get());
    auto label = make<Label>(Rect::make(16 + (i % 4) * 252, 200 + (i / 4) * 250, 240, 24));
    label->setText("Document " + std::to_string(i + 1) + ".pdf");
    label->setFont(mira::platform::Font::systemFontOfSize(15));
    label->setTextAlignment(mira::platform::TextAlignment::Center);
    window->addSubview(label.get());
  }
  return window;
}

void BM_CompositeTabletScreen(benchmark::State& state) {
  Ref<Window> w = BuildGrid(state.range(0) != 0);
  // Without this first snapshot the one-time work would count in the measured frames.
  w->snapshot();  // layout and backing stores once
  for (auto _ : state) benchmark::DoNotOptimize(w->snapshot());
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompositeTabletScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
