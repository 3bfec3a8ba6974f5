// The host of `mira app`: the process entry of the reader application. It runs the application's
// launch with the split-view delegate, hands the files over as another application would, and then
// shows the window to a person or plays a script headless.
#pragma once

#include <string>
#include <vector>

#include "hosting/RenderPath.h"
#include "platform/testing/ScriptPlayer.h"

namespace mira::app_host {

struct AppOptions {
  std::vector<std::string> files;
  bool headless = false;
  hosting::RenderPath renderPath = hosting::RenderPath::kAuto;  // --cpu, --gpu
  std::string device;  // "tablet", "phone" or "WxH@S"; empty: the tablet's
  std::string scriptPath;
  std::string screenshotDir;
};

// Launches, hands the files over and plays `commands` (headless, or in the window when any are
// given), writing each screenshot as DIR/NAME.png and printing "screenshot: PATH"; without commands
// in the window, a person's session until the window closes. Answers the exit status.
int RunApp(const AppOptions& options, const std::vector<platform::ScriptCommand>& commands);

}  // namespace mira::app_host
