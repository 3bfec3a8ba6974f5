// The application bundle: the main bundle (resources, Info.json, localizations and images) and the
// viewer's resource bundle inside it.
#pragma once

#include <string>

#include "platform/foundation/Bundle.h"

namespace app {

// The bundle the build made (<build>/app-bundle), for runs from the build tree: made the main bundle
// by pointing $MIRA_RESOURCES_DIR at it unless that is set already.
const std::string& BuiltBundlePath();
void UseBuiltBundleUnlessSet();

// "RODEduravResources.bundle" inside the main bundle; nullptr when it is missing.
mira::platform::Ref<mira::platform::Bundle> ViewerResourceBundle();

// CFBundleShortVersionString of the main bundle (empty when missing).
std::string ShortVersionString();

}  // namespace app
