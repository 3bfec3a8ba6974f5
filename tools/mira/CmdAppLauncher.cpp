// mira app: starts the application program beside the driver (mira-app), which links the whole
// application, the window and the text stack; the driver itself stays free of them.
#include "Command.h"
#include "SiblingProgram.h"
#include "application/AppUsage.h"

namespace mira {
namespace {

int Run(const std::vector<std::string>& argv) { return RunSiblingProgram("app", "mira-app", argv); }

CommandRegistrar reg({"app", kAppSummary, kAppUsage, Run});

}  // namespace
}  // namespace mira
