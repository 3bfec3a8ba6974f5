// Starts a program that lies beside the driver (mira-view, mira-app) in the driver's place, with the
// command's arguments, so the driver itself stays free of the libraries those programs link.
#pragma once

#include <string>
#include <vector>

namespace mira {

// Replaces the process with PROGRAM beside this executable; returns only when that fails (the
// failure reported for `command`, status 1).
int RunSiblingProgram(const std::string& command, const std::string& program, const std::vector<std::string>& argv);

}  // namespace mira
