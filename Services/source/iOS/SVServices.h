// The local layout of the cloud store and the attributes that tie a local file to its cloud copy.
//
// Layout: the cloud root "Skelderhub" in the Application Support folder, one folder per asset id
// holding the asset's copy under its cloud name, the automatic-upload folder ".auto_upload" in the
// root, and the Outbox folder "Outbox" in the temporary folder (a name only, never made).
//
// Asset ids and cloud names come from the store and are not trusted: an id that is not one plain
// path component (empty, ".", "..", holding "/" or NUL, longer than 255 bytes) is refused, and a
// name is reduced to a safe file name; every path built from them is checked to lie in the cloud
// root. A refused id or name builds no path (nullopt).
//
// The file-kind checks and the client identity are the application's (its services classes
// define them).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "Services/SVServicesConstants.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

class SVCobaltfenFileMetadata;

struct SVServices {
  static std::string pathToCobaltfenRootFolder();
  // Made, with its parents, when nothing is at the path.
  static std::string pathToCobaltfenClass3Folder();
  static std::string pathToCobaltfenOutboxFolder();
  // With `createIntermediateDirectories`, the asset folder is made when nothing is at its path; the
  // file itself never is.
  static std::optional<std::string> cobaltFenFolderPathForAssetID(const std::string& assetID,
                                                                  bool createIntermediateDirectories);
  static std::optional<std::string> cobaltFenFilePathForAssetID(const std::string& assetID, const std::string& filename,
                                                                bool createIntermediateDirectories);
  // The folder's listing file: the folder path with one component appended, not standardized.
  static std::string cobaltFenMetadataPlistForFolderPath(const std::string& folderPath);

  // An asset id from the store names one entry of the cloud root.
  static bool isSafeAssetID(const std::string& assetID);
  // The store's name as a file name: separators, NUL and control characters become "_", the text
  // is cut to 255 bytes (never inside a character); nullopt for "", "." and "..".
  static std::optional<std::string> safeCloudFileName(const std::string& name);
  // The standardized path lies in the cloud root (or is it).
  static bool liesInCloudRoot(const std::string& path);

  // "cloudModifiedDate": written only while a user is signed in and a file is at the path.
  static void setCloudModifiedDate(const std::optional<mira::platform::Date>& date, const std::string& path);
  // The same without the sign-in condition, for the workflows that run signed in.
  static void writeCloudModifiedDate(const std::optional<mira::platform::Date>& date, const std::string& path);
  static std::optional<mira::platform::Date> cloudModifiedDateForFile(const std::string& path);
  // "cloudName": written when a file is at the path; read as nullopt unless valid UTF-8.
  static void setCloudName(const std::optional<std::string>& name, const std::string& path);
  static std::optional<std::string> cloudNameForFile(const std::string& path);
  // Removes "cloudName"; "cloudModifiedDate" stays. A failure is ignored. With `followLinks` NO a
  // symbolic link at the path is not followed.
  static void removeCloudXAttrsForFile(const std::string& path, bool followLinks = true);

  // File classes (defined by the application): a cloud file lies in the cloud root, a class 3 file
  // in the automatic-upload folder, a class 1 file is any other.
  static bool isCobaltfenFile(const std::optional<std::string>& path);
  static bool isCobaltfenClass3File(const std::optional<std::string>& path);
  static bool isClass1File(const std::optional<std::string>& path);

  // The identity-service client of a new sign-in (defined by the application); nullopt for none.
  static std::optional<std::string> latestKYSClientID();
  static std::optional<std::string> latestClientSecret();
};

// The services server option of the user defaults as an environment: 0 production, 1 stage, 2 test.
// Another stored value names none; it is read as 0, with one warning per process.
int SVServicesEnvironment();

// The master address of a service: its replacement address when one is stored (not empty), else
// "https://" + the environment's host + `pathBelowHost`.
std::string SVServicesMasterBaseURI(const std::string& serverName, const std::string& host0, const std::string& host1,
                                    const std::string& host2, const std::string& pathBelowHost);

#include "Services/SVMKFLServicesManager.h"

#include "Services/SVServicesManager.h"
