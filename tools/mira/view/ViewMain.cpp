// mira-view: the viewer program `mira view` runs, kept apart so that the driver's other commands
// start without the windowing, text and GL libraries the viewer needs.
#include "LeakCheckAtReturn.h"
#include "hosting/ScriptedScreens.h"

int main(int argc, char** argv) {
  const mira::LeakCheckAtReturn leakCheck;
  return mira::hosting::RunProgramCommand("view", argc, argv);
}
