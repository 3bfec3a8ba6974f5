// mira-app: the application program `mira app` runs, kept apart so that the driver's other commands
// start without the windowing, text and GL libraries the application needs.
#include "LeakCheckAtReturn.h"
#include "hosting/ScriptedScreens.h"
#include "platform/net/Session.h"

int main(int argc, char** argv) {
  const mira::LeakCheckAtReturn leakCheck;
  // The transfer library (and its TLS library) is initialised here, before any other thread starts.
  mira::net::Session::prepare();
  return mira::hosting::RunProgramCommand("app", argc, argv);
}
