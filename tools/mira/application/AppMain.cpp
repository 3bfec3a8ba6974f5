// mira-app: the application program `mira app` runs, kept apart so that the driver's other commands
// start without the windowing, text and GL libraries the application needs.
#include "LeakCheckAtReturn.h"
#include "hosting/ScriptedScreens.h"

int main(int argc, char** argv) {
  const mira::LeakCheckAtReturn leakCheck;
  return mira::hosting::RunProgramCommand("app", argc, argv);
}
