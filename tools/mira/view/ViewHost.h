// The host of `mira view`: what an application defines around the reader core's single-document
// viewer. An application object over the built bundle, the loader-manager and view-manager factories
// (a loader whose password prompt answers --password headless and asks with a secure alert in the
// window; a manager with the comment manager, the comment gesture handler and the edge-tap handler), a
// navigation stack onto which the loading screen is pushed, and the reader's document screen (the
// pages under the document toolbar) that takes its place there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosting/RenderPath.h"
#include "platform/testing/ScriptPlayer.h"

namespace mira::view {

struct ViewOptions {
  std::string file;
  std::optional<std::string> password;
  int page = -1;  // 0-based; -1: the last viewed page
  int mode = 0;   // 0: the preference; 1 continuous; 2 single page
  bool night = false;
  bool headless = false;
  hosting::RenderPath renderPath = hosting::RenderPath::kAuto;  // --cpu, --gpu
  std::string device;  // "tablet", "phone" or "WxH@S"; empty: the default profile
  std::string scriptPath;
  std::string screenshotDir;
  std::string savePath;  // --save: where a modified document is written as an incremental update
};

// Opens the file and plays `commands` (headless, or in the window when any are given), writing each
// screenshot as DIR/NAME.png and printing "screenshot: PATH"; without commands in the window, a
// person's session until the window closes. With a save path, a document modified by then is written
// there before it closes ("save: PATH", or "save: not modified" when nothing changed). Answers the
// exit status (0, 1 unopenable or not saved, 3 password).
int RunView(const ViewOptions& options, const std::vector<platform::ScriptCommand>& commands);

}  // namespace mira::view
