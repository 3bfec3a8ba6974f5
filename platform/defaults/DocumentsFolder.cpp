/*
 * Asks FileManager for the path and holds no rule of its own.
 */
#include "platform/defaults/DocumentsFolder.h"

#include "platform/foundation/FileManager.h"

namespace mira::platform {

std::string DocumentsDirectory() { return FileManager::documentsDirectory(); }

}  // namespace mira::platform
