// The application's Documents folder: $MIRA_DOCUMENTS_DIR, else $XDG_DATA_HOME/mira/Documents, else
// ~/.local/share/mira/Documents (never the person's own ~/Documents). The folder is not created here.
#pragma once

#include <string>

namespace mira::platform {

std::string DocumentsDirectory();

}  // namespace mira::platform
