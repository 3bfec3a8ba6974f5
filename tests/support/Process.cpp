/*
 * Starts child programs for tests and turns what becomes of them into plain values. RunProcess
 * writes the preferences a driver run would read, starts the program, drains both of its output
 * pipes against one deadline and then reaps it. SpawnSelf instead returns at once with a pid,
 * which WaitForExit reaps; its environment can come from ChildEnvironment or EnvironmentWith,
 * which both build on this process's own. RunAndKill polls a child until it ends or its time is
 * up. ExecVector gives these calls their null-terminated argument arrays.
 */
#include "testkit/Process.h"

#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace mira::testkit {

// Edits the file as text rather than parsing it, so other entries keep their form. With both keys
// absent, {"a": 1} becomes {"sendFolioCoachmarkCount": 3, "makeFolioCoachmarkCount": 3, "a": 1}. A
// key counts as present wherever its quoted name occurs in the text.
void SeedFreshDefaults(const std::string& defaults) {
  if (defaults.empty()) return;
  std::error_code ec;
  std::string text;
  if (std::filesystem::exists(defaults, ec)) {
    std::ifstream in(defaults, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    std::filesystem::create_directories(std::filesystem::path(defaults).parent_path(), ec);
    text = "{}\n";
  }
  // Counts the test's preferences already give are theirs.
  std::string seeded;
  for (const char* key : {"sendFolioCoachmarkCount", "makeFolioCoachmarkCount"})
    if (text.find(std::string("\"") + key + "\"") == std::string::npos) seeded += std::string("\"") + key + "\": 3, ";
  const size_t open = text.find('{');
  // With both counts present the file is not rewritten, so a second run on the same home leaves it
  // as the first run left it.
  if (seeded.empty() || open == std::string::npos) return;
  const size_t next = text.find_first_not_of(" \t\r\n", open + 1);
  // In an empty object nothing follows the new entries, so the last ", " is cut: a comma before
  // the closing brace is not valid JSON.
  if (next != std::string::npos && text[next] == '}') seeded.resize(seeded.size() - 2);
  text.insert(open + 1, seeded);
  std::ofstream(defaults, std::ios::binary | std::ios::trunc) << text;
}

namespace {

// The preferences file of a `mira` run given as "[wrapper ...] env NAME=VALUE ... mira ...": its
// MIRA_DEFAULTS_FILE, else its HOME's; none when the run gives neither.
std::string DefaultsOfMiraRun(const std::vector<std::string>& argv) {
  std::string file, home;
  bool mira = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // The search stops at the driver's path, so a HOME= among the driver's own arguments is not
    // taken for an assignment. Before it, the last of several assignments wins.
    if (a == MiraPath()) {
      mira = true;
      break;
    }
    if (a.rfind("MIRA_DEFAULTS_FILE=", 0) == 0) file = a.substr(19);
    if (a.rfind("HOME=", 0) == 0) home = a.substr(5);
  }
  // A run of another program, such as {"env", "HOME=/x", "qpdf"}, gives an empty name, on which
  // SeedFreshDefaults does nothing.
  if (!mira) return {};
  if (!file.empty()) return file;
  return home.empty() ? std::string() : home + "/.config/mira/defaults.json";
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, int timeout_s) {
  ProcessResult r;
  if (argv.empty()) return r;
  SeedFreshDefaults(DefaultsOfMiraRun(argv));
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of programs other threads start meanwhile; a write
  // end held there would delay end of file here. The copies dup2 makes on 1 and 2 do not carry the
  // flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return r;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return r;
  }
  // The PDF reference tools get a bounded address space: some loop on damaged files (mutool takes
  // gigabytes on a Type 3 font that draws itself), and several tests run at once. Other programs
  // are left alone: wrappers such as xvfb-run start our own binaries, which may run under a
  // sanitizer that reserves far more.
  static const char* const kBounded[] = {"mutool", "gs", "qpdf", "pdftoppm", "pdftocairo", "pdftotext",
                                         "pdfinfo", "pdffonts", "pdfimages", "pdfdetach", "pdfattach",
                                         "opj_decompress", "jbig2dec", "djpeg"};
  // The cast comes before the shift because 4 << 30 is 4294967296, too large for a 32-bit int.
  constexpr rlim_t kBound = rlim_t(4) << 30;
  // The whole of argv[0] is compared: "qpdf" is bounded, while a full path to it or a wrapper in
  // front of it is not.
  const bool bounded = std::any_of(std::begin(kBounded), std::end(kBounded),
                                   [&](const char* tool) { return argv[0] == tool; });
  // The child is started with posix_spawn (a child sharing this process's memory until it execs)
  // rather than a fork: a fork copies the page tables of this process, which in a sanitizer build
  // that has opened many documents costs about 20 ms of system time for each program run. A bounded
  // tool is started through prlimit, which sets the bound and execs it; without prlimit it is
  // forked as before.
  static const bool havePrlimit = HaveTool("prlimit");
  pid_t pid = -1;
  if (!bounded || havePrlimit) {
    std::vector<std::string> words;
    // The "--" ends prlimit's own options, so that those of the tool after it are passed on
    // untouched.
    if (bounded) words = {"prlimit", "--as=" + std::to_string(kBound) + ":" + std::to_string(kBound), "--"};
    words.insert(words.end(), argv.begin(), argv.end());
    const ExecVector args(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int spawned = posix_spawnp(&pid, args.data()[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      // As a forked child that cannot exec: exit status 127, no output.
      close(out_pipe[0]);
      close(out_pipe[1]);
      close(err_pipe[0]);
      close(err_pipe[1]);
      r.exit_code = 127;
      return r;
    }
  } else {
    const ExecVector args(argv);
    pid = fork();
    if (pid == 0) {
      dup2(out_pipe[1], 1);
      dup2(err_pipe[1], 2);
      int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0) dup2(devnull, 0);
      const struct rlimit bound = {kBound, kBound};
      setrlimit(RLIMIT_AS, &bound);
      execvp(args.data()[0], args.data());
      // Not exit(), which would run the parent's exit handlers and flush its copied stdio buffers
      // a second time.
      _exit(127);
    }
  }
  // The parent gives up its write ends, or the reads below would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  // Both pipes are watched together: a child blocked on a full error pipe would never finish the
  // output being waited for.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    // The time left is worked out anew each round, so a child that keeps writing does not extend
    // its limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writers are gone may report POLLHUP without POLLIN; the read then returns 0
      // and the pipe is closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips a negative descriptor, and the clean-up after the loop does not close it
        // twice.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // After a timeout kill the code is 128 + 9 = 137, with timed_out set as well.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.exit_code = 128 + WTERMSIG(status);
  return r;
}

bool HaveTool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t start = 0;
  // The bound is inclusive so that an empty last entry is tried too: for "/usr/bin:" start reaches
  // 9, the string's size. An empty entry leaves the bare tool name, looked up in the current
  // directory.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::filesystem::path candidate = std::filesystem::path(p.substr(start, end - start)) / tool;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// DefaultsOfMiraRun compares words with this exact string, so a run has to name the driver by it
// to have its preferences seeded.
std::string MiraPath() { return (BinaryDir() / "tools" / "mira" / "mira").string(); }

// The folder is made on the first call and shared by later ones. RemoveAtExit ties it to the
// calling process, so a forked child that exits does not remove it.
std::string ChildTemporaryDirectory() {
  static const std::string dir = [] {
    const std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("mira-children-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    RemoveAtExit(d);
    return d.string();
  }();
  return dir;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra,
                                          std::initializer_list<std::string_view> leftOut) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    // The inherited TMPDIR is dropped in every case, since one is added below or comes with extra.
    bool keep = entry.rfind("GTEST_", 0) != 0 && entry.rfind("TMPDIR=", 0) != 0;
    // These are prefixes, not names: "HOME" would also drop HOMEPAGE=x, while "HOME=" drops just
    // the one variable.
    for (std::string_view prefix : leftOut) keep = keep && entry.rfind(prefix, 0) != 0;
    if (keep) env.emplace_back(entry);
  }
  const bool ownTemporary =
      std::any_of(extra.begin(), extra.end(), [](const std::string& e) { return e.rfind("TMPDIR=", 0) == 0; });
  if (!ownTemporary) env.push_back("TMPDIR=" + ChildTemporaryDirectory());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The exec functions take char* but leave the strings unchanged, hence the const_cast. The closing
// null marks the end of the array for them.
ExecVector::ExecVector(const std::vector<std::string>& words) {
  pointers_.reserve(words.size() + 1);
  for (const auto& w : words) pointers_.push_back(const_cast<char*>(w.c_str()));
  pointers_.push_back(nullptr);
}

// With A=1, B=1 and C=1 in the environment, the overrides {"A=2", "B"} give C=1, A=2: both names
// are filtered out, and only the override with a '=' is added back.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  auto nameOf = [](const std::string& kv) { return kv.substr(0, kv.find('=')); };
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || nameOf(o) == nameOf(kv);
    if (!replaced) env.push_back(std::move(kv));
  }
  for (const auto& o : overrides)
    if (o.find('=') != std::string::npos) env.push_back(o);
  return env;
}

pid_t SpawnSelf(const std::string& filter, const std::vector<std::string>& environment, int reportFd,
                int childReportFd, bool quiet) {
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  // The pointers lead into env, which must not change from here until the spawn.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (reportFd >= 0) posix_spawn_file_actions_adddup2(&actions, reportFd, childReportFd);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // This link leads to the running executable itself, whatever the current directory or the name
  // it was started by.
  std::string self = "/proc/self/exe", filterArg = "--gtest_filter=" + filter;
  char* argv[] = {self.data(), filterArg.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The clock starts before the fork, so both the delay and the returned time include starting the
// child.
std::optional<std::chrono::microseconds> RunAndKill(const std::vector<std::string>& argv,
                                                   std::chrono::microseconds delay) {
  const auto start = std::chrono::steady_clock::now();
  const ExecVector args(argv);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull < 0 || ::dup2(devnull, 1) < 0 || ::dup2(devnull, 2) < 0) ::_exit(126);
    ::execvp(args.data()[0], args.data());
    ::_exit(127);
  }
  const auto ran = [&] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  };
  int status = 0;
  while (std::chrono::steady_clock::now() - start < delay) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return ran();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // The child may have ended between the last check and the kill. Its status then shows its own
  // ending, and it counts as having finished by itself.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return std::nullopt;
  return ran();
}

}  // namespace mira::testkit
