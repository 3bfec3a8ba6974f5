// The crash client's texts, read from its own resource bundle "CrashClient.bundle" in the main
// bundle's resource folder (the main bundle's table when the bundle is absent).
#pragma once

#include <string>

class KVTLocalization {
 public:
  // The language table: "en", "es", "fr".
  static int supportedLanguageCount() { return 3; }
  static std::string languageCode(int index);

  // The text of `key`: index -1 reads the client's bundle for the user's preferred language; another
  // index reads the main bundle's table of that language. Empty when there is none.
  static std::string localizedString(const std::string& key, int languageIndex);

  static std::string newDefaultAlertTitleText(int index) { return localizedString("DefaultAlertTitleText", index); }
  static std::string newDefaultAlertInfoText(int index) { return localizedString("DefaultAlertInfoText", index); }
  static std::string newDefaultSendButtonText(int index) { return localizedString("DefaultSendButtonText", index); }
  static std::string newDefaultDontSendButtonText(int index) {
    return localizedString("DefaultDontSendButtonText", index);
  }
  static std::string newSettingsShowCrashDialogText(int index) {
    return localizedString("SettingsShowCrashDialogText", index);
  }
  static std::string newOnText(int index) { return localizedString("On", index); }
  static std::string newOffText(int index) { return localizedString("Off", index); }
};
