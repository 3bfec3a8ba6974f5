// mira-view: the viewer program `mira view` runs, kept apart so that the driver's other commands
// start without the windowing, text and GL libraries the viewer needs.
#include "hosting/ScriptedScreens.h"

int main(int argc, char** argv) { return mira::hosting::RunProgramCommand("view", argc, argv); }
