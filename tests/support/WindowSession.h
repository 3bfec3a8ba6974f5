// A person at the window: `mira app` or `mira view` in its SDL window on an X display, driven with
// real X input (XTest through xdotool) and read back as the frames the window shows.
//   The display is a private Xvfb of the session's own when Xvfb is installed (tests that run at
//   once do not share a pointer or a keyboard focus), else the DISPLAY the test was given.
//   The program runs with a library, preferences and temporary folder under `home`; the preferences
//   hold a refusal of usage figures unless the test writes its own.
//   Coordinates are the screen's points; the session divides by the window's share of them.
//   A frame is what the X server shows in the window's place (read with xwd).
// Window tests skip with unavailable()'s reason where there is no display or no xdotool.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/Process.h"

namespace mira::testkit {

// Preferences in which the user has answered the usage-figures question (refused).
inline constexpr const char* kAnsweredConsentDefaults = "{\"org.mira.reader.analytics.optin\": 0}\n";

class WindowSession {
 public:
  // Why window tests cannot run here; nothing when they can.
  static std::optional<std::string> unavailable();

  explicit WindowSession(std::filesystem::path home);
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  // Starts `mira ARGS` (e.g. {"app", "--device", "tablet"}) and waits for its window, whose title
  // begins with `title`, to be shown; `pointsWide` is the width of the device's screen in points.
  // False, with the reason in error(), when the program or its window does not come up.
  bool start(const std::vector<std::string>& args, const std::string& title, double pointsWide);

  // Runs `mira ARGS` to its end in a window on the session's display (a script's run, say).
  ProcessResult runToEnd(const std::vector<std::string>& args, int timeoutSeconds = 300);

  // A click at a point; held for `holdMs` before it lifts (a long press when long enough), in one
  // run of the input tool, so that the hold keeps its length however loaded the machine is.
  void click(double x, double y, int holdMs = 0);
  // Clicks at each point in turn, `gapMs` apart, in one run of the input tool: as quick as a
  // person's hand, however loaded the machine is. Each click is held for `holdMs`.
  void clicks(const std::vector<std::pair<double, double>>& points, int gapMs = 150, int holdMs = 60);
  // Presses at `from`, moves to `to` in steps over `ms`, and lifts: after a moment's rest, or while
  // still moving for a flick.
  void drag(double fromX, double fromY, double toX, double toY, int ms = 400, bool flick = false);
  // Wheel notches at a point: positive away from the person (scrolls up), negative towards.
  void wheel(double x, double y, int notches);
  // Keys as xdotool names them ("Return", "ctrl+c").
  void key(const std::string& keys);
  // Types text as a person does.
  void type(const std::string& text);
  // Gives the window another size, `width` × `height` pixels, as a person dragging its corner does.
  // The window shows the screen whole at the largest scale that fits, and the points clicked from
  // then on follow that scale.
  void resize(int width, int height);
  // Lets the program run for a while (real time: the window runs on the real clock).
  static void pause(int ms);
  // Asks `check` five times a second until it holds or `seconds` have passed; whether it held.
  template <class Check>
  static bool waitFor(Check check, int seconds = 30) {
    for (int i = 0; i < seconds * 5; ++i) {
      if (check()) return true;
      pause(200);
    }
    return false;
  }

  // What the window shows now, read from the X server: rows of B, G, R, X bytes.
  struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> bgrx;
  };
  // Nothing when the screen could not be read (xwd missing or failing). Read after `afterMs` (the
  // program shows what the last input did meanwhile); at once for a frame of something in motion.
  std::optional<Frame> frame(int afterMs = 300);
  // The text on the display's clipboard (the CLIPBOARD selection), through xclip.
  std::optional<std::string> clipboard();
  // The clipboard once it holds `text`, looked at every half second for up to ten; what it last
  // held when it never does.
  std::optional<std::string> clipboardOnceItHolds(const std::string& text);

  // Closes the window as a person does and waits for the program: its exit status (-1 when it
  // had to be killed).
  int finish();
  // What the program printed on its standard error so far.
  std::string errors() const;
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& screenshots() const { return shots_; }
  // The environment the program runs with (HOME, DISPLAY and the private folders, then what
  // setEnvironment added).
  std::vector<std::string> environment() const;
  // Adds NAME=VALUE to the environment of the programs started from now on.
  void setEnvironment(const std::string& nameValue) { extraEnvironment_.push_back(nameValue); }

 private:
  bool startDisplay();
  std::string run(std::vector<std::string> argv, int timeoutSeconds = 20);
  void moveTo(double x, double y);

  std::filesystem::path home_, shots_;
  std::string display_, window_, error_;
  std::vector<std::string> extraEnvironment_;
  pid_t xvfb_ = -1, program_ = -1;
  double scale_ = 1;
  double pointsWide_ = 0, pointsHigh_ = 0;  // the screen's size in points
};

}  // namespace mira::testkit
