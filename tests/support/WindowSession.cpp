/*
 * Starts mira under an X display, finds its window with xdotool, and turns points on the device's
 * screen into pointer and key events sent to that window. The display comes first, because the
 * program's environment and the tool calls carry its name. start() then fills in the window id and
 * the points-to-pixels scale on which the input methods rely. Input, window geometry, frames and
 * the clipboard go through short-lived command-line tools, while the program and a private Xvfb
 * are child processes held by pid. A pid is reset to -1 once its program has been waited for, so
 * that it is not signalled again.
 */
#include "testkit/WindowSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace mira::testkit {

namespace fs = std::filesystem;

namespace {

// Starts argv with `env` added to the environment, in `dir`, its output to the given files.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& dir,
            const fs::path& out, const fs::path& err, int keepFd = -1) {
  // Everything the child needs is made before the fork (see ExecVector).
  const std::vector<std::string> environment = mira::testkit::EnvironmentWith(env);
  // The child of a fork in a threaded process may only make async-signal-safe calls, and building
  // strings or vectors there could hang on a heap lock held by another thread.
  const mira::testkit::ExecVector args(argv), envp(environment);
  const pid_t pid = fork();
  // The parent gets the pid, or -1 when fork failed. A failed chdir or exec shows only later, as
  // exit status 127 from WaitFor.
  if (pid != 0) return pid;
  const int in = open("/dev/null", O_RDONLY);
  const int o = out.empty() ? open("/dev/null", O_WRONLY) : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int e = err.empty() ? open("/dev/null", O_WRONLY) : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in >= 0) dup2(in, 0);
  if (o >= 0) dup2(o, 1);
  if (e >= 0) dup2(e, 2);
  // Clears close-on-exec on this one descriptor, so that it outlives execvpe under the same number
  // the caller put into argv.
  if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
  // Its own process group: ending the session ends whatever it started.
  setpgid(0, 0);
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
  execvpe(args.data()[0], args.data(), envp.data());
  _exit(127);
}

// Waits up to `ms` for `pid` to end: its exit status, or nothing while it runs.
std::optional<int> WaitFor(pid_t pid, int ms) {
  // The status is looked at before the deadline, so `ms` of 0 still checks once, which start()
  // uses to ask whether the program has ended. An answer means the pid has been reaped and must
  // not be used again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // A death by signal is reported as a shell does: SIGSEGV (11) gives 128 + 11 = 139. An exit
    // status of 0 still makes a filled optional, so callers test the optional and not the number.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Ends `pid`: TERM, then KILL after `graceMs`. The exit status, -1 when it had to be killed.
int End(pid_t pid, int graceMs) {
  // A pid of -1 passed to kill() would signal every process the user may signal, and 0 the test's
  // own group.
  if (pid <= 0) return -1;
  kill(pid, SIGTERM);
  if (auto status = WaitFor(pid, graceMs)) return *status;
  // The negative pid addresses the whole process group made in Spawn, so helpers the program
  // started go too. The second kill reaches the program itself should it not lead a group yet.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  WaitFor(pid, 5000);
  return -1;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

// xwd and xclip are not asked for here: without them frame() and clipboard() return nothing, while
// the rest of the session works. An empty DISPLAY counts as none.
std::optional<std::string> WindowSession::unavailable() {
  if (!HaveTool("xdotool")) return "xdotool is not installed";
  const char* display = std::getenv("DISPLAY");
  if (!HaveTool("Xvfb") && !(display && *display)) return "no X display (no Xvfb, no DISPLAY)";
  return std::nullopt;
}

// `shots_` is built from `home_`, not from the moved-from parameter, which relies on `home_` being
// declared first.
WindowSession::WindowSession(fs::path home) : home_(std::move(home)), shots_(home_ / "frames") {
  fs::create_directories(home_ / "Documents");
  fs::create_directories(shots_);
  // A person who answered the usage-figures question before (refused): the consent screen stays
  // away unless a test writes preferences of its own.
  if (!fs::exists(home_ / "defaults.json")) std::ofstream(home_ / "defaults.json") << kAnsweredConsentDefaults;
}

// The program goes before the display, so that it can shut down while its X connection still
// works.
WindowSession::~WindowSession() {
  if (program_ > 0) End(program_, 10000);
  if (xvfb_ > 0) End(xvfb_, 5000);
}

std::vector<std::string> WindowSession::environment() const {
  const std::string h = home_.string();
  std::vector<std::string> env = {"HOME=" + h, "MIRA_DEFAULTS_FILE=" + h + "/defaults.json",
                                  "MIRA_DOCUMENTS_DIR=" + h + "/Documents", "XDG_RUNTIME_DIR=" + h,
                                  "XDG_DATA_HOME=" + h + "/data", "XDG_CACHE_HOME=" + h + "/cache",
                                  "XDG_CONFIG_HOME=" + h + "/config", "TMPDIR=" + h, "DISPLAY=" + display_};
  // The X and D-Bus modules the window loads keep allocations a leak check cannot tell from ours.
  if (SanitizerBuild()) env.push_back("ASAN_OPTIONS=detect_leaks=0");
  // The test's own settings come last. In runToEnd(), where `env` applies assignments in order,
  // they override a default of the same name.
  env.insert(env.end(), extraEnvironment_.begin(), extraEnvironment_.end());
  return env;
}

bool WindowSession::startDisplay() {
  if (!HaveTool("Xvfb")) {
    const char* display = std::getenv("DISPLAY");
    display_ = display ? display : "";
    return !display_.empty();
  }
  int fds[2];
  // Both ends are close-on-exec, so other programs started meanwhile do not inherit them; Spawn
  // lifts that for the write end in Xvfb alone.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"}, {},
                {}, {}, {}, fds[1]);
  // With the parent's copy closed, Xvfb holds the write end, so its early death shows as end of
  // file in the read below instead of using up the 30 seconds.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Xvfb picks a free display number and writes it with a newline once it is ready. A read may
  // bring only part of it, so "1" is not taken for the number while "12\n" is still arriving; that
  // one ends as display ":12".
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 500) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, size_t(n));
  }
  close(fds[0]);
  number = Trim(number);
  if (number.empty()) {
    error_ = "Xvfb did not start";
    return false;
  }
  display_ = ":" + number;
  return true;
}

// Only the tool's standard output comes back. Its exit status is dropped, so the input methods
// built on this do not report a failed xdotool call.
std::string WindowSession::run(std::vector<std::string> argv, int timeoutSeconds) {
  std::vector<std::string> full = {"env", "DISPLAY=" + display_};
  full.insert(full.end(), argv.begin(), argv.end());
  return RunProcess(full, timeoutSeconds).out;
}

// Gives an empty result when no display can be had. `program_` and `window_` are left alone, and
// the output comes back in the result instead of going to the files errors() reads.
ProcessResult WindowSession::runToEnd(const std::vector<std::string>& args, int timeoutSeconds) {
  if (display_.empty() && !startDisplay()) return {};
  std::vector<std::string> argv = {"env"};
  for (const std::string& kv : environment()) argv.push_back(kv);
  argv.push_back(MiraPath());
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, timeoutSeconds);
}

// On success `window_`, `scale_` and the screen's size in points are set, and the input methods
// need them. `title` goes into a regular expression after "^", so special characters in it act as
// a pattern.
bool WindowSession::start(const std::vector<std::string>& args, const std::string& title, double pointsWide) {
  if (display_.empty() && !startDisplay()) {
    if (error_.empty()) error_ = "no X display";
    return false;
  }
  std::vector<std::string> argv = {MiraPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  SeedFreshDefaults((home_ / "defaults.json").string());
  program_ = Spawn(argv, environment(), shots_, home_ / "stdout.txt", home_ / "stderr.txt");
  if (program_ < 0) {
    error_ = "cannot start mira";
    return false;
  }
  // With --sync the search blocks until a matching window is visible, for up to 120 seconds. The
  // id it prints is not kept; the one used comes from the searches in the loop.
  auto r = RunProcess({"env", "DISPLAY=" + display_, "xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title}, 120);
  // The window that stays (SDL may replace the first one it maps while it sets up, later on a loaded
  // machine): asked again until one is there.
  pause(1500);
  for (int tries = 0; window_.empty() && tries < 60; ++tries) {
    if (tries > 0) pause(500);
    r = RunProcess({"env", "DISPLAY=" + display_, "xdotool", "search", "--onlyvisible", "--name", "^" + title}, 20);
    std::istringstream ids(r.out);
    // Of several matching windows the last one listed is kept.
    for (std::string id; ids >> id;) window_ = id;
    // WaitFor has reaped the program when it answers, so `program_` is cleared to keep the
    // destructor from signalling a pid that may by now belong to another process.
    if (window_.empty() && WaitFor(program_, 0)) {
      error_ = "mira ended: " + errors();
      program_ = -1;
      return false;
    }
  }
  if (window_.empty()) {
    error_ = "no window titled " + title + ": " + errors();
    return false;
  }
  std::istringstream geometry(run({"xdotool", "getwindowgeometry", "--shell", window_}));
  double height = 0;
  for (std::string line; std::getline(geometry, line);) {
    // The 6 and 7 skip "WIDTH=" and "HEIGHT=". With `pointsWide` 768, WIDTH=1536 gives a scale of
    // 2, and HEIGHT=2048 then makes the screen 1024 points high.
    if (line.rfind("WIDTH=", 0) == 0) scale_ = std::atof(line.c_str() + 6) / pointsWide;
    if (line.rfind("HEIGHT=", 0) == 0) height = std::atof(line.c_str() + 7);
  }
  // Written as a negation so that NaN is caught along with zero. It has to come before the height
  // is divided by the scale.
  if (!(scale_ > 0)) scale_ = 1;
  pointsWide_ = pointsWide;
  pointsHigh_ = height > 0 ? height / scale_ : 0;
  // The window shows its first frames and takes the keyboard.
  run({"xdotool", "windowfocus", window_});
  pause(1500);
  // A program may show its window and still end while setting up, so it is checked once more
  // before the session counts as started.
  if (WaitFor(program_, 0)) {
    error_ = "mira ended: " + errors();
    program_ = -1;
    return false;
  }
  return true;
}

void WindowSession::resize(int width, int height) {
  run({"xdotool", "windowsize", window_, std::to_string(width), std::to_string(height)});
  // The smaller ratio is the scale at which the whole screen fits: 768 × 1024 points in a window
  // of 768 × 1536 pixels give min(1, 1.5) = 1. The size in points stays as start() measured it.
  if (pointsWide_ > 0 && pointsHigh_ > 0) scale_ = std::min(width / pointsWide_, height / pointsHigh_);
  pause(500);
}

void WindowSession::pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Points times `scale_` are pixels from the window's top left corner: x = 100 at scale 1.5 is
// pixel 150.
void WindowSession::moveTo(double x, double y) {
  run({"xdotool", "mousemove", "--window", window_, std::to_string(std::lround(x * scale_)),
       std::to_string(std::lround(y * scale_))});
}

void WindowSession::click(double x, double y, int holdMs) {
  // One run of the input tool: a loaded machine slow to start a program for the release would turn
  // a click into a long press.
  clicks({{x, y}}, 0, holdMs > 0 ? holdMs : 60);
}

// The tool sleeps in seconds, so 150 ms becomes "0.150". Every click also rests 0.05 s between
// move and press, which adds to the gap. The whole sequence runs under run()'s default limit of 20
// seconds.
void WindowSession::clicks(const std::vector<std::pair<double, double>>& points, int gapMs, int holdMs) {
  std::vector<std::string> argv = {"xdotool"};
  char gap[32], hold[32];
  std::snprintf(gap, sizeof gap, "%.3f", gapMs / 1000.0);
  std::snprintf(hold, sizeof hold, "%.3f", holdMs / 1000.0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) argv.insert(argv.end(), {"sleep", gap});
    argv.insert(argv.end(), {"mousemove", "--window", window_, std::to_string(std::lround(points[i].first * scale_)),
                             std::to_string(std::lround(points[i].second * scale_)), "sleep", "0.05", "mousedown",
                             "1", "sleep", hold, "mouseup", "1"});
  }
  run(argv);
  pause(100);
}

void WindowSession::drag(double fromX, double fromY, double toX, double toY, int ms, bool flick) {
  // One xdotool run for the whole stroke: its moves keep their pace.
  const int steps = 10;
  auto at = [&](double x, double y) {
    return std::vector<std::string>{"mousemove", "--window", window_, std::to_string(std::lround(x * scale_)),
                                    std::to_string(std::lround(y * scale_))};
  };
  std::vector<std::string> argv = {"xdotool"};
  auto add = [&](std::vector<std::string> part) { argv.insert(argv.end(), part.begin(), part.end()); };
  add(at(fromX, fromY));
  add({"sleep", "0.05", "mousedown", "1"});
  char pace[32];
  // The stroke's time is shared among the ten moves: 400 ms gives "0.040" before each. The last
  // move, at i == steps, lands exactly on the end point.
  std::snprintf(pace, sizeof pace, "%.3f", ms / 1000.0 / steps);
  for (int i = 1; i <= steps; ++i) {
    add({"sleep", pace});
    add(at(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps));
  }
  // The rest lets the pointer's speed fall to nothing before the release, so the stroke ends as a
  // plain drag. A flick lifts right after its last move.
  if (!flick) add({"sleep", "0.1"});
  add({"mouseup", "1"});
  run(argv);
  pause(100);
}

// X reports the wheel as buttons, 4 for up and 5 for down, one click a notch, and sends them to
// the window under the pointer, hence the move first.
void WindowSession::wheel(double x, double y, int notches) {
  moveTo(x, y);
  pause(50);
  for (int i = 0; i < std::abs(notches); ++i) {
    run({"xdotool", "click", notches > 0 ? "4" : "5"});
    pause(30);
  }
}

// Focus is set before each call, since X delivers synthetic keys to whichever window has it.
// --clearmodifiers keeps a modifier still held down from changing the key.
void WindowSession::key(const std::string& keys) {
  run({"xdotool", "windowfocus", window_});
  run({"xdotool", "key", "--clearmodifiers", keys});
  pause(100);
}

void WindowSession::type(const std::string& text) {
  run({"xdotool", "windowfocus", window_});
  // At 40 ms a character, about 500 characters fill run()'s 20 seconds.
  run({"xdotool", "type", "--delay", "40", text});
  pause(100);
}

std::optional<WindowSession::Frame> WindowSession::frame(int afterMs) {
  if (afterMs > 0) pause(afterMs);
  if (!HaveTool("xwd")) return std::nullopt;
  // The window's own contents (an SDL window without a frame: its pixels are the frame).
  const auto r = RunProcess({"env", "DISPLAY=" + display_, "xwd", "-id", window_, "-silent"}, 30);
  const std::string& d = r.out;
  // 100 bytes are the 25 header words, so word() stays within the dump for each index used below.
  if (r.exit_code != 0 || d.size() < 100) return std::nullopt;
  // The dump's header: 25 big-endian words, then the colour map, then the rows.
  auto word = [&](size_t i) {
    // Put together byte by byte, so the result depends neither on the host's byte order nor on
    // alignment.
    const auto* b = reinterpret_cast<const unsigned char*>(d.data()) + 4 * i;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  };
  const uint32_t headerSize = word(0), screenW = word(4), screenH = word(5), byteOrder = word(7), bitsPerPixel = word(11),
                 bytesPerLine = word(12), colours = word(19);
  // The header size in word 0 also covers the window's name stored after the fixed words, and each
  // colour entry takes 12 bytes: a header of 108 with 256 colours puts the first row at 108 + 3072
  // = 3180.
  const size_t start = size_t(headerSize) + size_t(colours) * 12;
  const int w = int(screenW), h = int(screenH);
  // Depth 24 is kept in 32-bit words (the dump may name 24 or 32 bits per pixel).
  if ((bitsPerPixel != 24 && bitsPerPixel != 32) || bytesPerLine < screenW * 4 || w <= 0 || h <= 0 ||
      start + size_t(bytesPerLine) * screenH > d.size())
    return std::nullopt;
  Frame f;
  f.width = w;
  f.height = h;
  f.bgrx.resize(size_t(w) * h * 4);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      // Source rows are `bytesPerLine` apart, which may be more than four bytes a pixel, whereas
      // the frame's rows are packed.
      const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + start + size_t(row) * bytesPerLine + size_t(col) * 4;
      uint8_t* q = &f.bgrx[(size_t(row) * w + col) * 4];
      if (byteOrder == 0) {  // least significant byte first: B, G, R, X
        q[0] = p[0], q[1] = p[1], q[2] = p[2];
      } else {
        // Most significant byte first the pixel lies as X, R, G, B, so it is read backwards to
        // give the same B, G, R.
        q[0] = p[3], q[1] = p[2], q[2] = p[1];
      }
      // The unused byte gets a fixed value, so that frames can be compared byte for byte.
      q[3] = 255;
    }
  return f;
}

// Nothing means xclip is missing or failed, as it does when no program owns the selection; an
// empty string is a successful read.
std::optional<std::string> WindowSession::clipboard() {
  if (!HaveTool("xclip")) return std::nullopt;
  auto r = RunProcess({"env", "DISPLAY=" + display_, "xclip", "-o", "-selection", "clipboard"}, 20);
  if (r.exit_code != 0) return std::nullopt;
  return r.out;
}

std::optional<std::string> WindowSession::clipboardOnceItHolds(const std::string& text) {
  std::optional<std::string> held;
  // Looks up to 21 times, each after half a second's wait. A clipboard that could not be read
  // compares unequal to `text`, so it is tried again.
  for (int waited = 0; waited <= 10000 && held != text; waited += 500) {
    pause(500);
    held = clipboard();
  }
  return held;
}

// Allows 60 seconds for a clean end where the destructor allows 10. Clearing `program_` makes a
// second call return -1 without signalling anything.
int WindowSession::finish() {
  const int status = End(program_, 60000);
  program_ = -1;
  return status;
}

// Reads the file anew at each call, so it can be used while the program runs. The file is emptied
// at each start(), and a missing one gives an empty string.
std::string WindowSession::errors() const {
  std::ifstream in(home_ / "stderr.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace mira::testkit
