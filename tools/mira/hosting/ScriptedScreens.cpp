#include "hosting/ScriptedScreens.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "Command.h"
#include "hosting/FirstScreen.h"
#include "platform/graphics/Image.h"
#include "platform/testing/ScriptPlayer.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ScreenInput.h"
#include "platform/uikit/Window.h"
#include "platform/window/SdlWindow.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorPixelMemory.h"
#include "talvoreader/QorTileKey.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/iOS/MiraTile.h"
#include "vellodoc/PDFDocument.h"

namespace mira::hosting {

namespace {

// Says how the pages of a screen that has just become sharp were drawn: "trace: pages on the GPU
// N, on CPU tiles M". With GPU tiles, a page the GPU painter refused is drawn on the CPU into its
// texture and counts as on CPU tiles.
void TraceShownPages(talvoreader::QorDocViewManager& manager, talvoreader::QorTileManager& tiles) {
  talvoreader::QorPageNum first = manager.getCurrentPage(), last = first;
  if (manager.getViewMode() == talvoreader::kViewModeContinuous) {
    const talvoreader::QorTileKey area = manager.getVisibleAreaKey();
    first = std::max(0, manager.getPageAtGalleyY(area.mPos.y));
    last = manager.getPageAtGalleyY(area.mPos.y + std::max(area.mTileSize.height, 1) - 1);
  }
  const talvoreader::QorDocument* doc = manager.getDocument();
  const auto* engine = doc ? dynamic_cast<const vellodoc::PDFDocument*>(doc->getEngineDocument()) : nullptr;
  int onGpu = 0, onCpu = 0;
  for (talvoreader::QorPageNum p = first; p <= last && p - first < 1000; ++p) {
    if (!tiles.isCPURendering() && engine && (engine->gpuFlags(p) & vellodoc::kGpuPageContent))
      ++onGpu;
    else
      ++onCpu;
  }
  std::fprintf(stderr, "trace: pages on the GPU %d, on CPU tiles %d\n", onGpu, onCpu);
}

}  // namespace

void ReleaseMemoryAtRest(window::SdlWindow& sdl) {
  // The tile buffers kept for the next tiles, and the heap's free pages at most once a second: the
  // display images share their tiles' pixels rather than coming from the heap, so what the next
  // jump faults in again is little, while what a session freed since it started stays otherwise.
  sdl.onRest([last = std::chrono::steady_clock::time_point{}]() mutable {
    talvoreader::MiraTile::releaseSpareBuffers();
    const auto now = std::chrono::steady_clock::now();
    if (now - last >= std::chrono::seconds(1)) {
      last = now;
      talvoreader::pixelmemory::giveBackFreedHeap();
    }
  });
}

void GiveBackFreedHeap() { talvoreader::pixelmemory::giveBackFreedHeap(); }

void TraceFramesIfAsked(window::SdlWindow& sdl, ui::Window& window) {
  const char* asked = std::getenv("MIRA_TRACE_FRAMES");
  if (!asked || std::strcmp(asked, "1") != 0) return;
  sdl.traceFrames([&window, wasSharp = false, barsWereHidden = false]() mutable {
    MiraDocumentViewControllerBase* document = DocumentOnScreen(window);
    talvoreader::QorDocViewManager* manager = document ? document->docViewManager() : nullptr;
    talvoreader::QorTileManager* tiles = manager ? manager->getTileManager() : nullptr;
    // The bars' coming and going lays the pages out anew: "trace: bars hidden" and "trace: bars
    // shown" say when.
    const ui::NavigationController* nav = document ? document->navigationController() : nullptr;
    const bool barsHidden = nav && nav->isNavigationBarHidden();
    if (barsHidden != barsWereHidden) std::fprintf(stderr, "trace: bars %s\n", barsHidden ? "hidden" : "shown");
    barsWereHidden = barsHidden;
    const bool sharp = tiles && tiles->isScreenPaintComplete(false);
    if (sharp && !wasSharp) TraceShownPages(*manager, *tiles);
    wasSharp = sharp;
    return sharp;
  });
}

std::optional<std::string> PlayScript(ui::Window& window, window::SdlWindow* sdl, const std::string& screenshotDir,
                                      const std::vector<platform::ScriptCommand>& commands,
                                      const std::function<void()>& settle) {
  std::error_code ec;
  std::filesystem::create_directories(screenshotDir, ec);
  // The script's input enters as a person's does, by the main window to where the screen sends it,
  // and its screenshots show the screen: every visible window, alerts and sheets included.
  ui::SetReceivesScreenInput(window, true);
  platform::TestDriver driver(window);
  const auto frame = [&]() -> platform::Ref<platform::Image> {
    if (!sdl) return ui::Window::screenSnapshot();
    sdl->drain();
    sdl->present();
    return sdl->shownFrame();
  };
  // A frame between the script's commands: the window presents one; headless, the windows are laid
  // out and drawn as a snapshot of the screen lays them out and draws them, and no screen is
  // composed (composing only reads what they drew, and nothing looks at that picture).
  const auto nextFrame = [&] {
    if (sdl) {
      frame();
      return;
    }
    for (ui::Window* w : ui::Window::windows()) {
      w->layoutIfNeeded();
      w->displayIfNeeded();
    }
  };
  // Whether the tiles of the document on the screen (if one is) are painted. The reflow view shows
  // no tiles: it paints its screen of text on the document thread and waits for it, so that its
  // screen is complete once the loop has settled (the page tiles it never asks for would keep a
  // screenshot waiting its two seconds).
  const auto painted = [&window] {
    MiraDocumentViewControllerBase* document = DocumentOnScreen(window);
    talvoreader::QorDocViewManager* manager = document ? document->docViewManager() : nullptr;
    if (manager && manager->getViewMode() == talvoreader::kViewModeReflow) return true;
    talvoreader::QorTileManager* tiles = manager ? manager->getTileManager() : nullptr;
    return !tiles || tiles->isScreenPaintComplete(false);
  };
  platform::ScriptPlayer player(driver, [&](const std::string& name) {
    // The screen once the tiles the last frame asked for are painted: waited for on the real clock
    // (a tile painted on another thread may come after the loop has settled), the screen's own
    // clock standing still, for two seconds at most (a page that cannot be drawn stays unpainted).
    settle();
    nextFrame();
    settle();
    for (int waited = 0; waited < 2000 && !painted(); waited += 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      settle();
      nextFrame();
      settle();
    }
    const auto shot = frame();
    const std::string path = (std::filesystem::path(screenshotDir) / (name + ".png")).string();
    if (!shot || !shot->writePNG(path)) return false;
    std::printf("screenshot: %s\n", path.c_str());
    std::fflush(stdout);
    return true;
  });
  if (const auto failed = player.run(commands, nextFrame)) return failed->describe();
  return std::nullopt;
}

int RunProgramCommand(const char* command, int argc, char** argv) {
#if defined(__GLIBC__)
  // The screens and the tiles come and go as buffers of megabytes (a frame, a view's backing, a
  // band of tiles). Kept on the heap when freed, the next one reuses pages already in memory instead
  // of mapping fresh ones and faulting every page in again, which was most of a frame's time.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
  // Without a session bus (a bare X server, a test machine), the window system's D-Bus client forks
  // to launch one while the document thread already reads the file, and a child forked from a
  // process whose other thread holds an allocator lock can wait on it for ever: the window never
  // comes. There is no bus to find then anyway; set while this is the process's only thread.
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); !bus || !*bus) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }
  const auto it = Commands().find(command);
  if (it == Commands().end()) return kExitUsage;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::printf("usage: %s\n", it->second.usage.c_str());
      return kExitOk;
    }
    if (a == "--") break;
  }
  return it->second.run(args);
}

}  // namespace mira::hosting
