#include "Services/SVServices.h"

#include "platform/foundation/FileManager.h"

void SVServices::removeCloudXAttrsForFile(const std::string& path) {
  mira::platform::FileManager::removeExtendedAttribute(path, "cloudName");
}
