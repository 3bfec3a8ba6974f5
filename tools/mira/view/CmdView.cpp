// mira view: the reader's single-document viewer, in a window or headless with a script of touches.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Command.h"
#include "hosting/RenderPath.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScriptPlayer.h"
#include "view/ViewHost.h"
#include "view/ViewUsage.h"

namespace mira {
namespace {


// Turns the arguments into ViewOptions and checked script commands, then hands both to RunView.
// Each bad argument returns a usage error before RunView is called, so a mistake never leaves a
// half-started viewer.
int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--page", "--mode", "--device", "--script", "--screenshot", "--save"}),
            {"--night", "--headless", "--cpu", "--gpu"});
  if (!args.ok()) return UsageError("view", args.error());
  if (args.positional().size() != 1) return UsageError("view", "expected one FILE");
  view::ViewOptions options;
  options.file = args.positional()[0];
  std::string password_error;
  options.password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("view", password_error);
  options.night = args.flag("--night");
  options.headless = args.flag("--headless");
  std::string pathError;
  if (!hosting::ParseRenderPath(args.flag("--cpu"), args.flag("--gpu"), options.renderPath, pathError))
    return UsageError("view", pathError);
  // Pages count from 1 on the command line and from 0 in the options: `--page 1` stores 0, and
  // `--page 0` is refused. The upper bound keeps n - 1 within an int.
  if (const auto page = args.value("--page")) {
    long n = 0;
    if (!ParseLong(*page, 1, 1000000000, n)) return UsageError("view", "--page takes a page number from 1");
    options.page = static_cast<int>(n - 1);
  }
  if (const auto mode = args.value("--mode")) {
    if (*mode == "continuous") {
      options.mode = 1;
    } else if (*mode == "single") {
      options.mode = 2;
    } else if (*mode == "reflow") {
      options.mode = 3;
    } else {
      return UsageError("view", "--mode takes continuous, single or reflow");
    }
  }
  // The script is parsed against this profile's screen size, so `--device` has to be resolved
  // before the script is read.
  platform::DeviceProfile profile = platform::DeviceProfile::current();
  if (const auto device = args.value("--device")) {
    const auto described = platform::DeviceProfile::fromDescription(*device);
    if (!described) return UsageError("view", "--device takes tablet, phone or WxH@S");
    options.device = *device;
    profile = *described;
  }
  if (const auto save = args.value("--save")) {
    if (save->empty()) return UsageError("view", "--save takes a file name");
    // An incremental update over the file being read would write into the bytes it copies.
    std::error_code ec;
    // Two tests, since each misses cases: equivalent() sees through hard links but fails when the
    // save file does not exist yet, while the canonical paths also match two spellings of one
    // path, such as `a.pdf` and `./a.pdf`.
    const bool same = std::filesystem::equivalent(*save, options.file, ec) ||
                      std::filesystem::weakly_canonical(*save, ec) == std::filesystem::weakly_canonical(options.file, ec);
    if (same) return UsageError("view", "--save must name a file other than " + options.file);
    options.savePath = *save;
  }
  const auto script = args.value("--script");
  const auto shots = args.value("--screenshot");
  // Together these two checks mean a headless run needs both `--script` and `--screenshot`, while
  // a windowed run takes both or neither.
  if (options.headless && !script) return UsageError("view", "--headless needs --script");
  if (script.has_value() != shots.has_value()) return UsageError("view", "--script and --screenshot go together");

  std::vector<platform::ScriptCommand> commands;
  if (script) {
    options.scriptPath = *script;
    options.screenshotDir = *shots;
    std::ifstream in(*script, std::ios::binary);
    if (!in) return UsageError("view", "cannot read the script " + *script);
    std::string text;
    text.reserve(4096);
    char buffer[4096];
    // The last short read sets the stream's fail state yet still delivers bytes, hence the
    // gcount() test: 5000 bytes arrive as 4096, then 904, and the next read gives 0 and ends the
    // loop. Checking the size inside the loop stops an endless input one buffer past the limit.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      text.append(buffer, static_cast<size_t>(in.gcount()));
      if (text.size() > platform::ScriptPlayer::kMaxScriptBytes)
        return UsageError("view", *script + ": the script is too long");
    }
    // The whole script is checked before the document opens.
    std::optional<platform::ScriptError> error;
    commands = platform::ScriptPlayer::parse(text, profile.screenPoints, error);
    if (error) return UsageError("view", *script + ": " + error->describe());
  }
  return view::RunView(options, commands);
}

// Constructed during static initialisation, so `view` is registered before main looks it up.
CommandRegistrar reg({"view", kViewSummary, kViewUsage, Run});

}  // namespace
}  // namespace mira
