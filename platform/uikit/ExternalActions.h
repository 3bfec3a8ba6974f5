// What the sharing screens hand to the world outside the program: opening a file or a URL with the
// desktop's default application and printing a file. Every action is recorded (tests and headless
// runs read the record). Headless runs, the default, only record; the window build turns them on:
// files and URLs then go to `xdg-open` and print jobs to `lp` when those programs are installed
// (as separate arguments, never through a shell), and a print job without `lp` is written as a
// copy into the Printed folder.
#pragma once

#include <string>
#include <vector>

namespace mira::ui {

struct ExternalAction {
  enum class Kind : uint8_t { OpenFile, OpenURL, Print };
  Kind kind = Kind::OpenFile;
  std::string target;  // the file path or URL
  std::string detail;  // for a print job: the page range ("1-3"), empty for all pages
  bool operator==(const ExternalAction&) const = default;
};

class ExternalActions {
 public:
  static bool headless();
  static void setHeadless(bool headless);
  static const std::vector<ExternalAction>& recorded();
  static void clearRecorded();
  // The folder print jobs are copied into without `lp` (default: Documents/Printed).
  static std::string printedFolder();
  static void setPrintedFolder(std::string folder);
  // Records the action and, outside headless runs, carries it out; false (with `error`) when it
  // could not be carried out.
  static bool perform(const ExternalAction& action, std::string* error = nullptr);
  // Whether a program is found on PATH.
  static bool haveProgram(const std::string& name);
};

}  // namespace mira::ui
