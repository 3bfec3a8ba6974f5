/*
 * Converts absolute file paths to trimmed paths and back, sorts files into classes by their
 * trimmed paths, and picks the client id and secret for a sign-in. Trimming tries the Documents
 * form first and the Application Support form only when the first changed nothing; the way back
 * tells the two forms apart by their first component. The id and the secret are both drawn from
 * one choice, made again from the preferences and the environment at each call, so nothing is kept
 * here between calls.
 */
#include "services_app/QorServices.h"

#include <cstdio>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "Services/SVServices.h"
#include "services_app/QorServicesContants.h"

namespace {
using Paths = NSString_NSPathUtilities_BuildingBlocks;

// Empty for a path without components. Callers test for that before searching, because a search
// for an empty name would match at once.
std::string LastComponent(const std::string& path) {
  const auto components = Paths::pathComponents(path);
  return components.empty() ? std::string() : components.back();
}
}  // namespace

std::string QorServices::documentsFilePathFromTrimmedPath(const std::string& trimmed) {
  return Paths::stringByStandardizingPath(Paths::stringByAppendingPathComponent(BBDocumentsDirectoryPath(), trimmed));
}

std::string QorServices::trimmedPathFromDocumentsFilePath(const std::string& path) {
  if (Paths::pathComponents(path).size() < 2) return Paths::stringByStandardizingPath(path);
  const std::string name = LastComponent(BBDocumentsDirectoryPath());
  const size_t at = name.empty() ? std::string::npos : path.find(name);
  if (at == std::string::npos) return Paths::stringByStandardizingPath(path);
  // With the folder "/var/app/Documents", "/var/app/Documents/a/b.pdf" gives "/a/b.pdf", and the
  // folder itself gives an empty text.
  return path.substr(at + name.size());
}

std::optional<std::string> QorServices::fullPathFromTrimmedPath(const std::string& trimmed) {
  const auto components = Paths::pathComponents(trimmed);
  if (components.empty()) return std::nullopt;
  std::string full;
  if (components.front() == LastComponent(BBApplicationSupportDirectoryPath())) {
    // The trimmed text already starts with the folder's name, so it takes the place of the last
    // component: "Application Support/x.pdf" does not get that name twice.
    full = Paths::stringByReplacingLastPathComponentWithComponent(BBApplicationSupportDirectoryPath(), trimmed);
  } else {
    full = documentsFilePathFromTrimmedPath(trimmed);
  }
  return Paths::stringByStandardizingPath(full);
}

std::string QorServices::trimmedPathFromFullPath(const std::string& path) {
  const std::string s = Paths::stringByStandardizingPath(path);
  const std::string t = trimmedPathFromDocumentsFilePath(s);
  // A difference means that the Documents name was found. The comparison works because the path
  // was standardized first: the Documents step answers a path it cannot trim in standardized form,
  // which is then the same text.
  if (t != s) return t;
  if (Paths::pathComponents(s).size() < 2) return t;
  const std::string name = LastComponent(BBApplicationSupportDirectoryPath());
  const size_t at = name.empty() ? std::string::npos : s.rfind(name);
  if (at == std::string::npos) return t;
  // Cut at the name and not after it, so the result starts with the folder's name, which
  // fullPathFromTrimmedPath looks for.
  return s.substr(at);
}

// --- file classes ---

bool SVServices::isCobaltfenFile(const std::optional<std::string>& path) {
  if (!path) return false;
  // Both sides are trimmed, so the comparison leaves out whatever stands before the Documents or
  // Application Support folder.
  return Paths::pathStartsWithPath(QorServices::trimmedPathFromFullPath(*path),
                                   QorServices::trimmedPathFromFullPath(SVServices::pathToCobaltfenRootFolder()));
}

bool SVServices::isCobaltfenClass3File(const std::optional<std::string>& path) {
  if (!path) return false;
  return Paths::pathStartsWithPath(QorServices::trimmedPathFromFullPath(*path),
                                   QorServices::trimmedPathFromFullPath(SVServices::pathToCobaltfenClass3Folder()));
}

bool SVServices::isClass1File(const std::optional<std::string>& path) { return path && !isCobaltfenFile(path); }

// --- client identity ---

namespace {

struct ClientIdentity {
  std::string (*clientID)();
  std::string (*secret)();
  const char* secretName;
};

// The identity of a new sign-in: the generation the two signed-out-after-update preferences
// record, then the server.
ClientIdentity LatestIdentity() {
  using C = QorServicesContants;
  BBPrefs& prefs = BBPrefs::shared();
  // The order matters: with both preferences off, the 11_2 identity wins and the second preference
  // is not read.
  if (!prefs.get_servicesUserSignedOutAfterUpdate11_2())
    return {&C::kysClientID_Pre11_2, &C::kysClientSecret_Pre11_2, "kysClientSecret_Pre11_2"};
  if (!prefs.get_servicesUserSignedOutAfterUpdate11_2_5())
    return {&C::kysClientID_Pre11_2_5, &C::kysClientSecret_Pre11_2_5, "kysClientSecret_Pre11_2_5"};
  // Stage and production share one client id and differ only in the secret. Any environment other
  // than 1 or 2 counts as production.
  switch (SVServicesEnvironment()) {
    case 1:
      return {&C::kysClientID_Latest_StageProduction, &C::kysClientSecret_Latest_Stage, "kysClientSecret_Latest_Stage"};
    case 2:
      return {&C::kysClientID_Latest_Test, &C::kysClientSecret_Latest_Test, "kysClientSecret_Latest_Test"};
    default:
      return {&C::kysClientID_Latest_StageProduction, &C::kysClientSecret_Latest_Production,
              "kysClientSecret_Latest_Production"};
  }
}

}  // namespace

std::optional<std::string> SVServices::latestKYSClientID() { return LatestIdentity().clientID(); }

std::optional<std::string> SVServices::latestClientSecret() {
  // Secret and setting name come from the same identity, so the message names the setting that was
  // really read.
  const ClientIdentity identity = LatestIdentity();
  std::string secret = identity.secret();
  if (secret.empty()) {
    // Named, never shown: the secret itself is not written anywhere.
    std::fprintf(stderr, "mira: no client secret is configured: set %s%s in the application's defaults\n",
                 QorServicesContants::constantsClass().className().c_str(), identity.secretName);
    return std::nullopt;
  }
  return secret;
}
