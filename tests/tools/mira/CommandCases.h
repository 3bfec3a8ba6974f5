// What the tests of one `mira` command on small files share: the file written for the test, and a
// table of runs of the command on it with what each must answer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/Process.h"

namespace mira::testkit {

// Writes the bytes to PREFIX-PID-NAME in the temporary folder; its path (the test removes it).
inline std::string WriteTempFile(const std::string& prefix, const std::string& name, const std::string& bytes) {
  auto path = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// One run of `mira COMMAND FILE ARGS...`: its exit code, its whole standard output (null: not
// looked at) and a piece of its standard error ("" for anything).
struct CommandCase {
  std::vector<std::string> args;
  int exit;
  const char* out;
  const char* err;
};

// Runs each case and checks its answers; a failure names the case's arguments.
inline void ExpectCommandCases(const std::string& command, const std::string& file,
                               const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    std::string words;
    for (const std::string& a : c.args) words += " " + a;
    SCOPED_TRACE("mira " + command + " FILE" + words);
    std::vector<std::string> argv{MiraPath(), command, file};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    if (c.out) {
      EXPECT_EQ(r.out, c.out) << r.err;
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace mira::testkit
