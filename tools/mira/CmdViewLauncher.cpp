// mira view: starts the viewer program beside the driver (mira-view), which links the reader's
// screens, the window and the text stack; the driver itself stays free of them.
#include "Command.h"
#include "SiblingProgram.h"
#include "view/ViewUsage.h"

namespace mira {
namespace {

int Run(const std::vector<std::string>& argv) { return RunSiblingProgram("view", "mira-view", argv); }

CommandRegistrar reg({"view", kViewSummary, kViewUsage, Run});

}  // namespace
}  // namespace mira
