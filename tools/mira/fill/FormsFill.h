// `mira fill` through the forms model: the reader core opens the document on its document thread
// (no display), each check box, radio group, combo box and list box NAME gets a field object from
// the widget handler's factory that commits VALUE (a list box NAME given several times selects
// every option named), the other kinds are written on the document layer as the driver writes
// them, and the document is saved as an incremental update into OUT.
#pragma once

#include <string>
#include <vector>

namespace mira::fill {

// The whole command (arguments after the program name); the exit code.
int RunThroughFormsModel(const std::vector<std::string>& argv);

}  // namespace mira::fill
