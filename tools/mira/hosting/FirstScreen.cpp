#include "hosting/FirstScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "platform/window/SdlWindow.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPixelMemory.h"
#include "talvoreader/QorTileManager.h"

namespace mira::hosting {

namespace {

MiraDocumentViewControllerBase* DocumentOnScreen(const ui::View& view, int depth) {
  if (view.isHidden() || depth > 64) return nullptr;
  if (auto* document = dynamic_cast<MiraDocumentViewControllerBase*>(view.nextResponder())) return document;
  for (const auto& sub : view.subviews())
    if (auto* shown = DocumentOnScreen(*sub, depth + 1)) return shown;
  return nullptr;
}

}  // namespace

MiraDocumentViewControllerBase* DocumentOnScreen(const ui::View& view) { return DocumentOnScreen(view, 0); }

void PrepareFirstScreen(const std::function<bool()>& shown, double budgetMs) {
  platform::RunLoop& loop = platform::RunLoop::main();
  const double until = platform::Clock::shared().now() + budgetMs / 1000;
  // Each turn waits for the next work (the document thread's answer) until the budget's end.
  while (!shown() && platform::Clock::shared().now() < until) loop.runMode(platform::RunLoopMode::Default, until);
  // What the screen's arrival queued (its appearance, its layout) runs before its tiles are asked for.
  for (int turn = 0; turn < 10 && loop.runMode(platform::RunLoopMode::Default, 0); ++turn) {
  }
  for (ui::Window* window : ui::Window::windows()) {
    if (window->isHidden()) continue;
    window->layoutIfNeeded();
    MiraDocumentViewControllerBase* document = DocumentOnScreen(*window);
    talvoreader::QorDocViewManager* manager = document ? document->docViewManager() : nullptr;
    if (talvoreader::QorTileManager* tiles = manager ? manager->getTileManager() : nullptr) tiles->requestVisibleTiles();
    // The views' own drawing (bars, labels, buttons) is done while the window is still being made
    // and the tiles painted: the first frame only puts it together.
    window->displayIfNeeded();
  }
}

bool FirstScreenPainted(const ui::Window& window) {
  MiraDocumentViewControllerBase* document = DocumentOnScreen(window);
  talvoreader::QorDocViewManager* manager = document ? document->docViewManager() : nullptr;
  talvoreader::QorTileManager* tiles = manager ? manager->getTileManager() : nullptr;
  return !tiles || tiles->isScreenPaintComplete(false);
}

void ConnectWindowAhead(const std::string& title) {
  const ui::Screen& screen = ui::Screen::mainScreen();
  window::SdlWindow::connectAhead(title, int(std::lround(screen.bounds().size.width * screen.scale())),
                                  int(std::lround(screen.bounds().size.height * screen.scale())));
}

void HoldFirstFrameForTheScreen(window::SdlWindow& sdl, ui::Window& window) {
  constexpr double kFirstFrameHoldMs = 200;
  sdl.holdFirstFrame([&window] { return FirstScreenPainted(window); }, kFirstFrameHoldMs);
}

size_t ScreenBytes() {
  const ui::Screen& screen = ui::Screen::mainScreen();
  const platform::Rect b = screen.bounds();
  const double w = std::max(0.0, b.size.width * screen.scale()), h = std::max(0.0, b.size.height * screen.scale());
  // A frame is kept to the largest image there is.
  return size_t(std::min(w, 16384.0)) * size_t(std::min(h, 16384.0)) * 4;
}

void WarmFirstPaintMemory() {
  // Bringing pages in takes the system's time per page, and threads of their own do it side by
  // side; half the cores, up to four, leaves the rest to the opening and the window.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
  talvoreader::pixelmemory::prepareWarmBlock(ScreenBytes() * 2, threads);
  // The tile buffers kept for the next ones: a screen of them.
  talvoreader::pixelmemory::keepAtMost(ScreenBytes());
}

FirstFrameMemory::FirstFrameMemory(size_t bytes, size_t block) : block_(block) {
  if (block == 0) return;
  for (size_t made = 0; made < bytes; made += block)
    if (void* b = std::malloc(block)) blocks_.push_back(b);
  if (blocks_.empty()) return;
  writer_ = std::thread([this] {
    for (void* b : blocks_) std::memset(b, 0, block_);
  });
}

void FirstFrameMemory::release() {
  if (writer_.joinable()) writer_.join();
  // Freed in the reverse order of making: each joins the free space above it, up to the heap's top.
  for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) std::free(*it);
  blocks_.clear();
}

}  // namespace mira::hosting
