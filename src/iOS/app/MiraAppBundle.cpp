/*
 * Locates the application's bundles and reads the version from the main bundle's info dictionary.
 */
#include "app/MiraAppBundle.h"

#include <cstdlib>

namespace app {

const std::string& BuiltBundlePath() {
  static const std::string path = MIRA_APP_BUNDLE_DIR;
  return path;
}

// The final 0 makes setenv keep a value already in the environment.
void UseBuiltBundleUnlessSet() { ::setenv("MIRA_RESOURCES_DIR", BuiltBundlePath().c_str(), 0); }

mira::platform::Ref<mira::platform::Bundle> ViewerResourceBundle() {
  return mira::platform::Bundle::bundleWithPath(mira::platform::Bundle::main().bundlePath() +
                                                "/RODEduravResources.bundle");
}

std::string ShortVersionString() {
  const mira::platform::Value v = mira::platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
  // A missing or non-string entry gives a null pointer here, hence the empty result.
  const std::string* s = v.asString();
  return s ? *s : std::string();
}

}  // namespace app
