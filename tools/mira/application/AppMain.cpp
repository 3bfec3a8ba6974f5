// mira-app: the application program `mira app` runs, kept apart so that the driver's other commands
// start without the windowing, text and GL libraries the application needs.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"

int main(int argc, char** argv) {
  const auto it = mira::Commands().find("app");
  if (it == mira::Commands().end()) return mira::kExitUsage;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::printf("usage: %s\n", it->second.usage.c_str());
      return mira::kExitOk;
    }
    if (a == "--") break;
  }
  return it->second.run(args);
}
