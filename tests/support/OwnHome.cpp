// Every test program runs in a home folder of its own, made fresh when it starts and removed when
// it ends: the preferences, keychain, documents and caches that a test reaches through the home
// folder never come from the machine's earlier runs, nor reach the next program. Its runtime folder
// (the pasteboards, the reader's hand-over channel) lies in that home too: programs run at once
// never see each other's clipboard. A test or a `mira`
// run that names its own places keeps them. The first-document hints start as already shown, as
// for the fresh homes of `mira` runs (SeedFreshDefaults).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "testkit/Process.h"

namespace {

const bool kOwnHome = [] {
  namespace fs = std::filesystem;
  static fs::path home;
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::error_code ec;
  home = fs::path(tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path(ec)) / ("home-" + std::to_string(::getpid()));
  fs::remove_all(home, ec);
  fs::create_directories(home / ".config" / "mira", ec);
  fs::create_directories(home / "run", ec);
  fs::permissions(home / "run", fs::perms::owner_all, ec);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  mira::testkit::SeedFreshDefaults((home / ".config" / "mira" / "defaults.json").string());
  std::atexit([] {
    std::error_code e;
    fs::remove_all(home, e);
  });
  return true;
}();

}  // namespace
