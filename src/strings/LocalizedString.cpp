#include "strings/LocalizedString.h"

#include <cstring>

#include "talvoreader/QorApp.h"

namespace talvoreader {

std::string LocalizedStringFromBundle(const mira::platform::Bundle& bundle, const char* key) {
  // The platform answers the key itself when the table has no entry, and an empty text as it stands.
  std::string text = bundle.localizedStringForKey(key ? key : "");
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

std::string QorGetLocalizedString(const char* key) {
  return LocalizedStringFromBundle(mira::platform::Bundle::main(), key);
}

std::string PVGetLocalizedString(const char* key) {
  const mira::platform::Bundle* bundle = QorApp::Get().getResourceBundle();
  // The bundle is part of the application package; without it every key shows as itself.
  if (!bundle) return key ? key : "";
  return LocalizedStringFromBundle(*bundle, key);
}

std::string localizedStringWithFormat(const std::string& format, const std::string& argument) {
  std::string text = format;
  const size_t at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

}  // namespace talvoreader
