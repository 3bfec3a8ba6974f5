// File-info factories (from a path, from a recent-files record) and the icon table of the file
// lists: by password-register entry, extension and MIME kind, for list rows (kind 0) and for the
// download page (kind 1). Class operations only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "reader_ios_src/QorRecentFilesManager.h"

class MiraFileInfo;
class MiraLocalFileInfo;

enum MiraFileIconType : int { MiraFileIconTypeFileBrowser = 0, MiraFileIconTypeProgressView = 1 };

struct MiraFileInfoUtils {
  // The item's modification date unless a date is given, its size (0 when unreadable).
  static mira::platform::Ref<MiraLocalFileInfo> fileInfoForPath(const std::string& path,
                                                                std::optional<mira::platform::Date> displayDate,
                                                                bool isMutable,
                                                                std::optional<std::string> parentNameOverride,
                                                                bool isRecentFileInfo);
  // A local entry dated by the record's last access, or, for a record without a file path, the
  // cloud entry the cloud client makes (never mutable); nullptr while no cloud client is registered.
  static mira::platform::Ref<MiraFileInfo> fileInfoForRecentFileObject(const QorRecentFileObject& record, bool isMutable,
                                                                       std::optional<std::string> parentNameOverride);
  // The cloud client's factory of entries for cloud records (record, parent name override).
  using CloudFileInfoFactory = std::function<mira::platform::Ref<MiraFileInfo>(
      const QorRecentFileObject& record, const std::optional<std::string>& parentNameOverride)>;
  static void setCloudFileInfoFactory(CloudFileInfoFactory factory);

  // The image name the table picks ("" for an unknown kind), and the image itself.
  static std::string imageNameForFileWithName(const std::string& name, int iconType);
  static mira::platform::Ref<mira::platform::Image> imageForFileWithName(const std::string& name, int iconType);
  static mira::platform::Ref<mira::platform::Image> fileBrowserImageForFileWithName(const std::string& name) {
    return imageForFileWithName(name, MiraFileIconTypeFileBrowser);
  }
  static mira::platform::Ref<mira::platform::Image> progressViewImageForFileWithName(const std::string& name) {
    return imageForFileWithName(name, MiraFileIconTypeProgressView);
  }
};
