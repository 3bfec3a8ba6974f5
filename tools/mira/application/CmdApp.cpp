// mira app: the reader application, in a window or headless with a script of touches.
#include <fstream>

#include "Command.h"
#include "application/AppHost.h"
#include "application/AppUsage.h"
#include "hosting/RenderPath.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScriptPlayer.h"

namespace mira {
namespace {

// Each refusal returns before RunApp, so a bad option or script ends the command without starting
// the application. Without a script, the command list stays empty.
int Run(const std::vector<std::string>& argv) {
  Args args(argv, {"--device", "--script", "--screenshot"}, {"--headless", "--cpu", "--gpu"});
  if (!args.ok()) return UsageError("app", args.error());
  app_host::AppOptions options;
  options.files = args.positional();
  options.headless = args.flag("--headless");
  std::string pathError;
  // Giving both flags is refused; giving neither leaves the choice automatic, which ends in CPU
  // tiles when there is no window.
  if (!hosting::ParseRenderPath(args.flag("--cpu"), args.flag("--gpu"), options.renderPath, pathError))
    return UsageError("app", pathError);
  // A desktop window suits the tablet's screen.
  options.device = args.value("--device").value_or("tablet");
  const auto profile = platform::DeviceProfile::fromDescription(options.device);
  if (!profile) return UsageError("app", "--device takes tablet, phone or WxH@S");
  const auto script = args.value("--script");
  const auto shots = args.value("--screenshot");
  if (options.headless && !script) return UsageError("app", "--headless needs --script");
  // With the check above, a headless run has both values, and the script branch below can
  // dereference shots without testing it.
  if (script.has_value() != shots.has_value()) return UsageError("app", "--script and --screenshot go together");

  std::vector<platform::ScriptCommand> commands;
  if (script) {
    options.scriptPath = *script;
    options.screenshotDir = *shots;
    std::ifstream in(*script, std::ios::binary);
    if (!in) return UsageError("app", "cannot read the script " + *script);
    std::string text;
    char buffer[4096];
    // The last, short block makes read fail, so gcount keeps it: 5000 bytes arrive as 4096, then
    // 904, and a third read of 0 ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      text.append(buffer, static_cast<size_t>(in.gcount()));
      // Tested after each block, so an oversized file is given up at most one buffer past the
      // limit.
      if (text.size() > platform::ScriptPlayer::kMaxScriptBytes)
        return UsageError("app", *script + ": the script is too long");
    }
    // The whole script is checked before the application starts.
    std::optional<platform::ScriptError> error;
    // Parsing needs the device's screen size in points, so the profile is resolved first.
    commands = platform::ScriptPlayer::parse(text, profile->screenPoints, error);
    if (error) return UsageError("app", *script + ": " + error->describe());
  }
  return app_host::RunApp(options, commands);
}

CommandRegistrar reg({"app", kAppSummary, kAppUsage, Run});

}  // namespace
}  // namespace mira
