// mira: the program people run. It links nothing but the C library and replaces itself at once with
// the program that carries the command: `mira view` and `mira app` go straight to the reader
// programs beside it (mira-view, mira-app), every other command to the command-line driver
// (mira-driver). The reader's start then does not wait for the dynamic loader to map and bind the
// driver's own libraries (the engine's image and text stack) before mapping its own.
//
// Only the C library is used here (no C++ library), so that a build may link the program statically.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <climits>

namespace {

// The reader commands and their programs; the driver keeps its own entries for them (its help lists
// them, and `mira-driver view` runs mira-view as this does).
struct Reader {
  const char* command;
  const char* program;
};
constexpr Reader kReaders[] = {{"view", "mira-view"}, {"app", "mira-app"}};
constexpr char kDriver[] = "mira-driver";

// PROGRAM beside this executable, into `path`; false when it cannot be found or does not fit.
bool Beside(const char* program, char (&path)[PATH_MAX]) {
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  char* slash = strrchr(path, '/');
  if (!slash) return false;
  const size_t folder = static_cast<size_t>(slash + 1 - path);
  if (folder + strlen(program) + 1 > sizeof path) return false;
  memcpy(path + folder, program, strlen(program) + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Reader* reader = nullptr;
  if (argc >= 2) {
    for (const Reader& r : kReaders) {
      if (strcmp(argv[1], r.command) == 0) reader = &r;
    }
  }
  const char* program = reader ? reader->program : kDriver;
  // Failures read as the driver's own did: "mira view: ..." for a reader command.
  char prefix[16] = "mira";
  if (reader) snprintf(prefix, sizeof prefix, "mira %s", reader->command);
  char path[PATH_MAX];
  if (!Beside(program, path)) {
    fprintf(stderr, "%s: cannot find the program %s\n", prefix, program);
    return 1;
  }
  if (reader) {
    // The reader runs as the driver ran it: its arguments after the command, argv[0] the program's
    // path, and with SIGXFSZ ignored (set by the driver for every command, and kept across exec), so
    // that a write over a file-size limit fails as such instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
    argv[1] = path;
    execv(path, argv + 1);
  } else {
    execv(path, argv);
  }
  fprintf(stderr, "%s: cannot start %s: %s\n", prefix, path, strerror(errno));
  return 1;
}
