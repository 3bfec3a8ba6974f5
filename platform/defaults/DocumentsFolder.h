// The user's Documents folder: $MIRA_DOCUMENTS_DIR, else $HOME/Documents, else a folder in the temp
// directory. The folder is not created here.
#pragma once

#include <string>

namespace mira::platform {

std::string DocumentsDirectory();

}  // namespace mira::platform
