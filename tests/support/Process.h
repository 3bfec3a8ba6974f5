// Runs reference tools (qpdf, pdftoppm, mutool, ...) for differential tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mira::testkit {

struct ProcessResult {
  int exit_code = -1;  // -1 when the program could not start; 128+N when killed by signal N
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The argument or environment vector of a program that a forked child is to exec, made before the
// fork: a child of a process with other threads must not allocate (a lock another thread held at the
// fork, as the sanitizers' allocator has, stays taken in the child, which then waits forever). It
// points into `words`, which must outlive it.
class ExecVector {
 public:
  explicit ExecVector(const std::vector<std::string>& words);
  char* const* data() const { return pointers_.data(); }

 private:
  std::vector<char*> pointers_;
};

// This process's environment with each NAME=VALUE of `overrides` set (replacing the same name); a
// bare NAME takes the name out, as putenv does.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// Runs argv[0] with the arguments (no shell), capturing output; kills it after `timeout_s`.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeout_s = 60);

// True when `tool` is found on PATH.
bool HaveTool(const std::string& tool);

// The built `mira` driver.
std::string MiraPath();

// A test's fresh home is a reader's home past its first documents: the hints a document screen
// points at its buttons the first times (each shown a few times and then never) are counted out,
// so that a script's first tap reaches the page. `defaults` is the preferences file the program
// reads (its MIRA_DEFAULTS_FILE, or HOME/.config/mira/defaults.json); counts the file already
// holds stay, so a test that wants the hints writes its own. RunProcess does this for `mira` from
// the HOME or MIRA_DEFAULTS_FILE its `env` arguments give.
void SeedFreshDefaults(const std::string& defaults);

// A folder of this process's own for the temporary folders of the children it starts (their
// TMPDIR): what a child killed part way leaves there goes with the folder at this process's exit.
std::string ChildTemporaryDirectory();

// The environment for a child process that runs tests of this very program: this process's
// environment without the test framework's settings (the child runs the tests it is given, whatever
// shard the parent is) and without the variables whose names begin with one of `leftOut`, then
// `extra`. Its TMPDIR is ChildTemporaryDirectory() unless `extra` sets one.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra = {},
                                          std::initializer_list<std::string_view> leftOut = {});

// Starts this very program in a child process running the tests `filter` selects, with
// `environment` as its whole environment. `reportFd`, when given, becomes the child's descriptor
// `childReportFd` (the child writes there what the parent waits for, as a kill test's child reports
// each finished step); a quiet child's standard output goes to /dev/null. Answers the child's id,
// -1 when it could not start.
pid_t SpawnSelf(const std::string& filter, const std::vector<std::string>& environment, int reportFd = -1,
                int childReportFd = 3, bool quiet = true);

// Waits for a child: its exit status, or 128 + the signal that ended it.
int WaitForExit(pid_t pid);

// Runs `argv` (argv[0] looked for on PATH, no shell) with its output thrown away, and kills it with
// SIGKILL after `delay` unless it ended before, for tests that a file survives a kill part way:
// how long it ran when it ended by itself, nothing when it was killed.
std::optional<std::chrono::microseconds> RunAndKill(const std::vector<std::string>& argv,
                                                   std::chrono::microseconds delay);

}  // namespace mira::testkit
