// The window a person looks at: one SDL2 window showing the frames the CPU compositor makes of a
// view tree, and feeding the person's input back through the EventTranslator. SDL owns no GL
// context here (frames are copied to the window surface), so the page GL contexts stay ours.
// Opened only when asked for; tests use the headless compositor, or this window under Xvfb.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/graphics/Image.h"
#include "platform/uikit/Window.h"
#include "platform/window/EventTranslator.h"

struct SDL_Window;
union SDL_Event;

namespace mira::window {

class SdlWindow {
 public:
  // Opens the window for `root` at the screen scale, scaled down to fit the display. Null, with
  // the reason in `error`, when SDL has no display.
  static std::unique_ptr<SdlWindow> open(ui::Window& root, const std::string& title, std::string& error);
  // Starts SDL's video (the display connection, its extensions, the input method with its compose
  // table) on a thread of its own, so that it goes on while the application makes its first screen;
  // open() waits for it. The start-up takes tens of milliseconds, about as long as the document's
  // opening. Called at most once, before open(); nothing of SDL is used until open() returns.
  static void connectAhead();
  // The same, and once the display is connected the window is made there too, `pixelWidth` x
  // `pixelHeight` (scaled down to fit the display) with `title`, its surface's pages written and
  // shown once: the first frame then finds it ready. open() takes that window when it asks for the
  // same title and size, and makes another otherwise.
  static void connectAhead(const std::string& title, int pixelWidth, int pixelHeight);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Composites the root and shows the frame; a frame of another shape (the device turned)
  // resizes the window to it.
  bool present();
  // What the window shows now, read back from its surface.
  platform::Ref<platform::Image> shownFrame() const;
  // The share of the frame the window shows it at (below 1 when scaled down to fit, and whatever
  // fits the window's size once a person resizes it).
  double shownScale() const { return shownScale_; }

  // A person's session: waits for input or the next frame, runs the main loop's due work, and
  // presents, until the window is closed. Ctrl+S writes `screenshotDirectory`/mira-N.png.
  void run(const std::string& screenshotDirectory);
  // Takes the pending input without delivering it (used while a script drives the window).
  void drain();
  // Wakes run() from any thread.
  static void wake();
  // Brings the window in front of the desktop's other windows (a later start handed it a file).
  void raise();

  // Has run() write a line to stderr for every frame it presents, "trace: frame AT MS" (AT: the
  // milliseconds since the window opened; MS: the milliseconds compositing and presenting took),
  // and "trace: sharp AT" each time the screen becomes complete by `sharp` (which the loop asks
  // before each turn of the main loop, so that a redraw the answer depends on is already queued)
  // and a frame showing it has been presented, and "trace: blurred AT" when it no longer is.
  void traceFrames(std::function<bool()> sharp);
  // Has run() call `rest` once each time the window comes to rest: a turn of the loop with no frame
  // to present after one or more were. What a session freed while it moved can go back to the
  // system then, before the person's next step.
  void onRest(std::function<void()> rest) { rest_ = std::move(rest); }
  // Has run() call `shown` once, right after its first frame is presented: work the first screen
  // does not need waits there rather than delaying it.
  void afterFirstFrame(std::function<void()> shown) { afterFirstFrame_ = std::move(shown); }
  // Has run() hold its first frame until `complete` answers true (what the screen is to show first
  // is ready: the visible tiles of the page are painted) or `budgetMs` have passed, running the
  // main loop's work meanwhile. The first frame then shows the page itself, not a stand-in that a
  // second and third frame replace.
  void holdFirstFrame(std::function<bool()> complete, double budgetMs) {
    firstFrameComplete_ = std::move(complete);
    firstFrameBudgetMs_ = budgetMs;
  }

 private:
  SdlWindow(ui::Window& root) : root_(root), translator_(root) {}
  bool presentFrame();
  // Runs the main loop until the first frame is complete or its budget is spent (holdFirstFrame).
  void waitForFirstFrame();
  // Delivers one SDL event; false when the window is to close.
  bool handle(const SDL_Event& e);
  Point toPoints(double x, double y) const;
  // Takes a frame size in pixels and the share of it the display can show; false for a size no
  // window can have.
  bool fit(int pixelWidth, int pixelHeight);
  int shownWidth() const;
  int shownHeight() const;
  // The window was given another size (by a person or the window manager): the frame is shown at
  // the largest scale that fits it whole, with its shape kept, and the clicks follow that scale.
  void resized(int width, int height);
  // Waits for the thread writing the new window surface's pages, if it still runs.
  void surfaceReady() const;

  ui::Window& root_;
  EventTranslator translator_;
  bool tracing_ = false;
  std::function<bool()> sharp_;
  std::function<void()> rest_;
  std::function<void()> afterFirstFrame_;
  std::function<bool()> firstFrameComplete_;
  double firstFrameBudgetMs_ = 0;
  std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
  SDL_Window* window_ = nullptr;
  double shownScale_ = 1;
  int pixelWidth_ = 0, pixelHeight_ = 0;
  bool textInput_ = false;
  unsigned modifiers_ = 0;  // KeyModifier bits as of the event being handled
  mutable std::thread surfacePages_;  // brings the window surface's pages in before the first frame
};

}  // namespace mira::window
