// What mira-view and mira-app share: the program's entry and the scripted run with its screenshots.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mira::ui {
class Window;
}
namespace mira::window {
class SdlWindow;
}
namespace mira::platform {
struct ScriptCommand;
}

namespace mira::hosting {

// Plays checked script commands over `window`. A frame is drawn after every command, as a display
// refreshes (drawing asks for the tiles it lacks): from `sdl` when there is a window, else the
// window's snapshot, so that headless and windowed runs ask for the same tiles at the same moments.
// `screenshot NAME` writes the screen, once `settle` has run around a frame, as DIR/NAME.png and
// prints "screenshot: PATH". Answers the failed command's description, or nothing.
std::optional<std::string> PlayScript(ui::Window& window, window::SdlWindow* sdl, const std::string& screenshotDir,
                                      const std::vector<platform::ScriptCommand>& commands,
                                      const std::function<void()>& settle);

// With MIRA_TRACE_FRAMES=1 in the environment, has `sdl` trace its frames on stderr and say when
// the document on screen is sharp: every tile of the visible area painted at the screen's zoom.
// Each time it becomes sharp, "trace: pages on the GPU N, on CPU tiles M" says how the pages on
// screen were drawn; "trace: bars hidden" and "trace: bars shown" say when the document's bars go
// and come.
void TraceFramesIfAsked(window::SdlWindow& sdl, ui::Window& window);
// Each time the window comes to rest, the large tile buffers kept for the next tiles while the
// session moved go back to the system.
void ReleaseMemoryAtRest(window::SdlWindow& sdl);
// Called once the first frame is shown: the heap that the document's opening and that frame took
// and freed (the memory brought in for the frame among it) goes back to the system then, rather than
// at the first rest, which comes only after the tiles and thumbnails around the screen are painted.
void GiveBackFreedHeap();

// The program's main: runs the driver command `command` with the program's arguments; --help prints
// its usage.
int RunProgramCommand(const char* command, int argc, char** argv);

}  // namespace mira::hosting
