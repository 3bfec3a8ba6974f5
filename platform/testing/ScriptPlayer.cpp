/*
 * Turns script text into a list of checked commands and then carries them out one by one on the
 * test driver. Parsing stops at the first fault and hands back no commands, so a faulty script has
 * no effect at all. Running trusts what parsing established, above all how many numbers each kind
 * holds, and indexes them without further checks; commands built by hand must keep the same
 * layout. What depends on the live interface, such as finding a label or writing a screenshot, can
 * fail only while running.
 */
#include "platform/testing/ScriptPlayer.h"

#include <charconv>
#include <cmath>
#include <map>

namespace mira::platform {

using K = ScriptCommand::Kind;

std::string ScriptError::describe() const { return "line " + std::to_string(line) + ": " + message; }

namespace {

// The arguments of a command that takes numbers alone, in the fixed order points, scale,
// milliseconds. Commands with words, free text or a variable count of points are handled by their
// own branches in parse.
struct Shape {
  K kind;
  size_t points;      // (x, y) pairs
  bool scale;
  bool optionalMs;    // a trailing [MS]
  bool requiredMs;
};

// Built on first use and shared afterwards. A new command made only of numbers needs a row here
// and a case in run.
const std::map<std::string_view, Shape>& Shapes() {
  static const std::map<std::string_view, Shape> shapes = {
      {"tap", {K::Tap, 1, false, false, false}},
      {"double-tap", {K::DoubleTap, 1, false, false, false}},
      {"long-press", {K::LongPress, 1, false, true, false}},
      {"drag", {K::Drag, 2, false, true, false}},
      {"flick", {K::Flick, 2, false, false, false}},
      {"pinch", {K::Pinch, 1, true, true, false}},
      {"memory-warning", {K::MemoryWarning, 0, false, false, false}},
      {"background", {K::Background, 0, false, false, false}},
      {"foreground", {K::Foreground, 0, false, false, false}},
      {"wait", {K::Wait, 0, false, false, true}},
      {"settle", {K::Settle, 0, false, false, false}},
  };
  return shapes;
}

// Splits at runs of blanks and tabs. The pieces are views into `s`, so they are valid only as long
// as the script text itself.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

std::optional<double> Number(std::string_view w) {
  double v = 0;
  const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  // The whole word must be used up, so "12px" is refused. from_chars also reads "inf" and "nan",
  // which the finite test turns away before they reach a range check.
  if (ec != std::errc() || p != w.data() + w.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// `prefix` "word" `suffix`, the word cut to 40 bytes.
std::string Quoted(const char* prefix, std::string_view word, const char* suffix) {
  std::string s(prefix);
  s.append(1, '"').append(word.substr(0, 40)).append(1, '"').append(suffix);
  return s;
}

bool PlainName(std::string_view n) {
  // Refusing a leading dot rules out "." and ".."; with no slash among the permitted characters,
  // the name cannot lead to another folder.
  if (n.empty() || n.size() > 64 || n.front() == '.') return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
  return true;
}

}  // namespace

std::vector<ScriptCommand> ScriptPlayer::parse(std::string_view script, Size window, std::optional<ScriptError>& error) {
  std::vector<ScriptCommand> out;
  error.reset();
  // Records the error and gives the empty list to return, so no partly parsed script gets out.
  auto fail = [&](size_t line, std::string message) {
    error = ScriptError{line, std::move(message)};
    return std::vector<ScriptCommand>{};
  };
  if (script.size() > kMaxScriptBytes) return fail(0, "the script is larger than 1 MiB");
  size_t lineNo = 0;
  size_t start = 0;
  // `<=` lets the last line through when no newline ends it. A script that does end in a newline
  // yields one more, empty line, which is skipped like other blank lines.
  while (start <= script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    // Scripts with CRLF line ends would otherwise carry the '\r' into the last word or the typed
    // text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLineBytes) return fail(lineNo, "the line is longer than 4096 bytes");
    // Leading blanks, then a comment or a command.
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') {
      if (end == script.size()) break;
      continue;
    }
    line = line.substr(first);
    const std::vector<std::string_view> words = Words(line);
    // There is at least one word, because lines without a visible character were skipped above.
    const std::string_view name = words.front();
    // Settle is only a placeholder, since the kind has no default; each branch below sets the real
    // one or fails.
    ScriptCommand cmd{K::Settle, lineNo, {}, std::nullopt, {}, false, {}};

    if (name == "type") {
      // The text is the rest of the line, as typed.
      const size_t at = line.find_first_not_of(" \t", 4);
      if (line.size() > 4 && line[4] != ' ' && line[4] != '\t') return fail(lineNo, Quoted("unknown command ", name, ""));
      if (at == std::string_view::npos) return fail(lineNo, "type needs the text to type");
      cmd.kind = K::Type;
      cmd.text = std::string(line.substr(at));
    } else if (name == "tap-label") {
      // Nine is the length of "tap-label"; as with type, blanks inside and after the label are
      // kept.
      const size_t at = line.find_first_not_of(" \t", 9);
      if (at == std::string_view::npos) return fail(lineNo, "tap-label needs the label to tap");
      cmd.kind = K::TapLabel;
      cmd.text = std::string(line.substr(at));
    } else if (name == "key") {
      if (words.size() != 2) return fail(lineNo, "key takes one key name");
      const auto key = ui::KeyPress::fromName(words[1]);
      if (!key) return fail(lineNo, Quoted("", words[1], " is not a key"));
      cmd.kind = K::Key;
      cmd.key = *key;
    } else if (name == "wheel" || name == "ctrl+wheel" || name == "shift+wheel") {
      if (words.size() != 4) return fail(lineNo, std::string(name) + " takes 3 numbers");
      std::vector<double> values;
      for (size_t i = 1; i < words.size(); ++i) {
        auto v = Number(words[i]);
        if (!v) return fail(lineNo, Quoted("", words[i], " is not a number"));
        values.push_back(*v);
      }
      // The far edges lie outside: in a window 400 wide, x may be 399.5 but not 400.
      if (values[0] < 0 || values[1] < 0 || values[0] >= window.width || values[1] >= window.height)
        return fail(lineNo, "the point is outside the window");
      if (values[2] == 0 || std::abs(values[2]) > kMaxNotches)
        return fail(lineNo, "the notches must be non-zero and lie between -50 and 50");
      cmd.kind = K::Wheel;
      // A wheel turn has no key of its own; the key field only carries its modifiers to run.
      cmd.key.modifiers = name == "ctrl+wheel"    ? unsigned(ui::KeyModifierControl)
                          : name == "shift+wheel" ? unsigned(ui::KeyModifierShift)
                                                  : 0u;
      cmd.numbers = std::move(values);
    } else if (name == "rotate") {
      if (words.size() != 2 || (words[1] != "portrait" && words[1] != "landscape"))
        return fail(lineNo, "rotate takes portrait or landscape");
      cmd.kind = K::Rotate;
      cmd.portrait = words[1] == "portrait";
      const bool isPortrait = window.width < window.height;
      // `window` is the parser's own copy and follows the rotations, so later points are checked
      // against the turned size. After "rotate landscape" a 400x800 window counts as 800x400, and
      // "tap 700 100" is accepted.
      if (cmd.portrait != isPortrait) window = {window.height, window.width};
    } else if (name == "path") {
      // Two points or more, then an optional duration: an odd count of numbers ends with it.
      const size_t given = words.size() - 1;
      if (given < 4) return fail(lineNo, "path takes two points or more and an optional MS");
      std::vector<double> values;
      for (size_t i = 1; i < words.size(); ++i) {
        auto v = Number(words[i]);
        if (!v) return fail(lineNo, Quoted("", words[i], " is not a number"));
        values.push_back(*v);
      }
      // "path 0 0 50 50 300" has five numbers, so 300 is the duration and two points remain. It is
      // taken off the list before the points are checked in pairs.
      if (given % 2 == 1) {
        const double ms = values.back();
        if (ms < 0 || ms > kMaxMilliseconds) return fail(lineNo, "milliseconds must lie between 0 and 600000");
        cmd.ms = ms;
        values.pop_back();
      }
      for (size_t p = 0; p + 1 < values.size(); p += 2) {
        if (values[p] < 0 || values[p + 1] < 0 || values[p] >= window.width || values[p + 1] >= window.height)
          return fail(lineNo, "the point is outside the window");
      }
      cmd.kind = K::Path;
      cmd.numbers = std::move(values);
    } else if (name == "screenshot") {
      if (words.size() != 2 || !PlainName(words[1]))
        return fail(lineNo, "screenshot takes one name of letters, digits, '-', '_' and '.'");
      cmd.kind = K::Screenshot;
      cmd.text = std::string(words[1]);
    } else {
      auto it = Shapes().find(name);
      if (it == Shapes().end()) return fail(lineNo, Quoted("unknown command ", name, ""));
      const Shape& s = it->second;
      cmd.kind = s.kind;
      // Pinch gives 2 * 1 + 1 = 3 fixed numbers and accepts a fourth as its duration; wait has no
      // points and needs exactly one number.
      const size_t fixed = 2 * s.points + (s.scale ? 1 : 0) + (s.requiredMs ? 1 : 0);
      const size_t given = words.size() - 1;
      if (given < fixed || given > fixed + (s.optionalMs ? 1 : 0))
        return fail(lineNo, std::string(name) + " takes " + std::to_string(fixed) +
                                (s.optionalMs ? " or " + std::to_string(fixed + 1) : std::string()) + " numbers");
      std::vector<double> values;
      for (size_t i = 1; i < words.size(); ++i) {
        auto v = Number(words[i]);
        if (!v) return fail(lineNo, Quoted("", words[i], " is not a number"));
        values.push_back(*v);
      }
      for (size_t p = 0; p < s.points; ++p) {
        const double x = values[2 * p], y = values[2 * p + 1];
        if (x < 0 || y < 0 || x >= window.width || y >= window.height)
          return fail(lineNo, "the point is outside the window");
      }
      size_t next = 2 * s.points;
      if (s.scale) {
        const double sc = values[next++];
        // Written as a negated comparison, so 0.05 itself is refused while 20 is accepted.
        if (!(sc > 0.05) || sc > kMaxScale) return fail(lineNo, "the scale must lie between 0.05 and 20");
      }
      // Whatever follows the points and the scale is the duration, optional or required; the count
      // check above leaves room for one at most.
      if (next < values.size()) {
        const double ms = values[next];
        if (ms < 0 || ms > kMaxMilliseconds) return fail(lineNo, "milliseconds must lie between 0 and 600000");
        cmd.ms = ms;
      }
      // Drops the duration, which now lives in `ms`, so that numbers holds only the points and the
      // scale.
      values.resize(2 * s.points + (s.scale ? 1 : 0));
      cmd.numbers = std::move(values);
    }
    out.push_back(std::move(cmd));
    if (end == script.size()) break;
  }
  return out;
}

// Stops at the first command that fails; those before it have already taken effect. `after`
// follows each completed command except a screenshot, where it comes first.
std::optional<ScriptError> ScriptPlayer::run(const std::vector<ScriptCommand>& commands, const std::function<void()>& after) {
  for (const ScriptCommand& c : commands) {
    const auto& n = c.numbers;
    switch (c.kind) {
      case K::Tap: driver_.tap({n[0], n[1]}); break;
      case K::DoubleTap: driver_.doubleTap({n[0], n[1]}); break;
      // Durations left out of the script get their defaults here: 800 ms for a long press, 500 ms
      // for the other gestures that take one.
      case K::LongPress: driver_.longPress({n[0], n[1]}, c.ms.value_or(800)); break;
      case K::Drag: driver_.drag({n[0], n[1]}, {n[2], n[3]}, c.ms.value_or(500)); break;
      case K::Flick: driver_.flick({n[0], n[1]}, {n[2], n[3]}); break;
      case K::Path: {
        std::vector<Point> points;
        for (size_t i = 0; i + 1 < n.size(); i += 2) points.push_back({n[i], n[i + 1]});
        driver_.path(points, c.ms.value_or(500));
        break;
      }
      case K::Pinch: driver_.pinch({n[0], n[1]}, n[2], c.ms.value_or(500)); break;
      case K::Type: driver_.type(c.text); break;
      case K::Key: driver_.key(c.key); break;
      case K::Wheel: driver_.wheel({n[0], n[1]}, {0, n[2]}, c.key.modifiers); break;
      case K::Rotate: driver_.rotate(c.portrait); break;
      case K::MemoryWarning: driver_.memoryWarning(); break;
      case K::Background: driver_.background(); break;
      case K::Foreground: driver_.foreground(); break;
      // Dereferenced without a test because parse refuses a wait without milliseconds.
      case K::Wait: driver_.wait(*c.ms); break;
      case K::Settle: driver_.settle(); break;
      case K::TapLabel: {
        // Looked up only now, since earlier commands may have changed which views are on show.
        const std::optional<Point> at = driver_.centreOfLabel(c.text);
        if (!at) return ScriptError{c.line, "no visible view is labelled \"" + c.text.substr(0, 40) + "\""};
        driver_.tap(*at);
        break;
      }
      case K::Screenshot:
        // The frame is presented before the picture is taken, so it shows the result of the
        // preceding commands; `continue` then skips the common call below. A player without a
        // screenshot function reports an error here.
        if (after) after();
        if (!screenshot_ || !screenshot_(c.text)) return ScriptError{c.line, "cannot write screenshot " + c.text};
        continue;
    }
    if (after) after();
  }
  return std::nullopt;
}

}  // namespace mira::platform
