// Runs reference tools (qpdf, pdftoppm, mutool, ...) for differential tests.
#pragma once

#include <string>
#include <vector>

namespace mira::testkit {

struct ProcessResult {
  int exit_code = -1;  // -1 when the program could not start; 128+N when killed by signal N
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs argv[0] with the arguments (no shell), capturing output; kills it after `timeout_s`.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeout_s = 60);

// True when `tool` is found on PATH.
bool HaveTool(const std::string& tool);

// The built `mira` driver.
std::string MiraPath();

}  // namespace mira::testkit
