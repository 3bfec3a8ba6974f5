// mira: command-line driver over the PDF engine.
#include "Command.h"
#include "ImageFilters.h"
#include "LeakCheckAtReturn.h"
#include "OpenDocument.h"
#include "velloria/runtime/Error.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Prints to `out` so that one text serves both cases: stdout when help was asked for, stderr when
// the command is missing. The command list comes from the Commands() table, so a newly registered
// command appears here with its own summary. Names are padded to 12 columns, and a longer one
// pushes its summary to the right.
void PrintHelp(FILE* out) {
  std::fprintf(out,
               "usage: mira COMMAND [OPTIONS] FILE ...\n"
               "\n"
               "A PDF reader's engine on the command line.\n"
               "\n"
               "Commands:\n");
  for (const auto& [name, c] : mira::Commands()) std::fprintf(out, "  %-12s %s\n", name.c_str(), c.summary.c_str());
  std::fprintf(out,
               "\n"
               "Every command that opens a file takes --password PW, --password-file F or\n"
               "$MIRA_PASSWORD.\n"
               "Run 'mira COMMAND --help' for a command's options.\n"
               "Exit status: 0 success, 1 the file could not be processed, 2 usage error,\n"
               "3 a password is needed or wrong.\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Declared before every other local, so it is destroyed after them, whichever return is taken.
  const mira::LeakCheckAtReturn leakCheck;
  if (argc < 2) {
    PrintHelp(stderr);
    return mira::kExitUsage;
  }
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    PrintHelp(stdout);
    return mira::kExitOk;
  }
  auto it = mira::Commands().find(cmd);
  if (it == mira::Commands().end()) {
    std::fprintf(stderr, "mira: unknown command '%s'\nTry 'mira --help'.\n", cmd.c_str());
    return mira::kExitUsage;
  }
  // A file-size limit makes writes fail (reported as such) instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  mira::InstallImageFilters();
  // argc is at least 2 here, so the range is valid; for `mira view` alone it is empty.
  std::vector<std::string> args(argv + 2, argv + argc);
  // The scan stops at `--`, so that `mira view -- --help` hands `--help` to the command as an
  // operand.
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::printf("usage: %s\n", it->second.usage.c_str());
      return mira::kExitOk;
    }
    if (a == "--") break;
  }
  try {
    return it->second.run(args);
  } catch (const velloria::error& e) {
    // An engine error no command caught: still an answer about the file, never an abort.
    return mira::Fail(cmd, mira::kExitFailed, mira::DescribeEngineError(e));
  } catch (const std::exception& e) {
    return mira::Fail(cmd, mira::kExitFailed, std::string("internal error: ") + e.what());
  }
}
