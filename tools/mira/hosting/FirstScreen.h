// A person's start: the first screen's tiles are under way before the window is made.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class MiraDocumentViewControllerBase;
namespace mira::ui {
class View;
class Window;
}
namespace mira::window {
class SdlWindow;
}

namespace mira::hosting {

// The document screen whose view is shown in the tree under `view`; null when none is.
MiraDocumentViewControllerBase* DocumentOnScreen(const ui::View& view);

// Called before the window is made. Runs the main loop until `shown` answers true (the document
// opening on its thread is on screen, or an alert or prompt took its place) or `budgetMs` have
// passed, then lays the windows out and asks for the visible tiles of the document on screen,
// which are then painted while the display connection and the window are being made, and draws
// what the views themselves draw (bars, labels, buttons) meanwhile: the first frame only puts the
// screen together. Nothing is shown by it.
void PrepareFirstScreen(const std::function<bool()>& shown, double budgetMs);

// Whether the first frame of `window` can show its screen complete: the visible tiles of the
// document on screen are painted, or no document is on screen (a prompt, an alert, the loading
// screen), where there is nothing to wait for.
bool FirstScreenPainted(const ui::Window& window);

// Starts the display connection ahead, the window titled `title` made there too at the main
// screen's size, while the document opens (SdlWindow::connectAhead).
void ConnectWindowAhead(const std::string& title);

// Holds the first frame of `sdl` until the visible tiles of the document on `window` are painted,
// up to 200 ms, so that it shows the page sharp rather than a stand-in; a page that takes longer
// shows its stand-in first.
void HoldFirstFrameForTheScreen(window::SdlWindow& sdl, ui::Window& window);

// The bytes of one frame of the main screen.
size_t ScreenBytes();

// Has the pixel buffers of the first screen's tiles, and of the bitmaps they are painted in, cut
// from memory brought in while the document opens (two screens: the visible rows of tiles, and a
// bitmap of at most four of them at a time, whose memory the next tiles and bitmap are cut from
// again once its tiles have their pixels). What the screen does not take goes back to the system
// once the screen is painted, before the tiles around it are; the buffers kept for the next tiles
// are held to a screen's bytes.
void WarmFirstPaintMemory();

// The memory the first frame composites in, brought in ahead. The first frame takes fresh heap (the
// views' contents; the tiles' images share the tiles' pixels, a fading view's layer holds only its
// own pixels, and the window draws the screen itself into its own surface), and writing
// each new 4 KiB page of it first faults it in: a third of that frame's time. Made on the main
// thread (whose heap the frame takes from), the blocks are written on a thread of their own while
// the document opens and the window is made, and freed to the heap, which keeps them, before the
// first frame.

class FirstFrameMemory {
 public:
  // `bytes` in all, in blocks of at most `block` bytes (the allocator's own heap serves each).
  FirstFrameMemory(size_t bytes, size_t block);
  ~FirstFrameMemory() { release(); }
  FirstFrameMemory(const FirstFrameMemory&) = delete;
  FirstFrameMemory& operator=(const FirstFrameMemory&) = delete;
  // Waits for the writing and frees the blocks; called on the main thread before the first frame.
  void release();

 private:
  std::vector<void*> blocks_;
  size_t block_ = 0;
  std::thread writer_;
};

}  // namespace mira::hosting
